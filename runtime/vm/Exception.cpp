#include "runtime/vm/Exception.h"

#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

struct ExceptionLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(Exception, m_value) == Exception::offsetOfValue());
};

const ClassInfo Exception::s_info = ZVN_CLASS_INFO("Exception", nullptr, nullptr, noCellTypeRange(), Exception);

Exception::Exception(VM& vm, JSValue value, StackCaptureAction action)
    : JSCell(vm, vm.exceptionStructure)
    , m_value(value)
    , m_stackCaptureAction(action)
{
}

Exception* Exception::create(VM& vm, JSValue value, StackCaptureAction action)
{
    void* memory = vm.heap.cellSpace.allocate(sizeof(Exception), AllocationFailureMode::Assert);
    return new (memory) Exception(vm, value, action);
}

Structure* Exception::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType), info());
}

} // namespace ZVN
