#include "runtime/function/InternalFunction.h"

#include "runtime/function/JSFunction.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo InternalFunction::s_info = ZVN_CLASS_INFO("Function", &JSObject::s_info, nullptr, cellTypeRange(InternalFunctionType, NullSetterFunctionType), InternalFunction);

struct InternalFunctionLayoutChecks {
    static_assert(sizeof(InternalFunction) == 48);
    static_assert(ZVN_FIELD_OFFSET(InternalFunction, m_callEntry) == 16);
    static_assert(ZVN_FIELD_OFFSET(InternalFunction, m_constructEntry) == 24);
    static_assert(ZVN_FIELD_OFFSET(InternalFunction, m_nameString) == 32);
    static_assert(ZVN_FIELD_OFFSET(InternalFunction, m_globalObject) == 40);
};

InternalFunction::InternalFunction(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
    : JSObject(vm, structure)
    , m_callEntry(call)
    , m_constructEntry(construct ? construct : notAConstructorHostFunction)
    , m_globalObject(structure->realm())
{
}

InternalFunction* InternalFunction::create(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
{
    void* memory = vm.heap.cellSpace.allocate(sizeof(InternalFunction), AllocationFailureMode::Assert);
    return new (memory) InternalFunction(vm, structure, call, construct);
}

void InternalFunction::finishCreation(VM& vm, unsigned length, const String& name, bool addWithoutTransitions)
{
    m_nameString = jsString(vm, name);
    vm.writeBarrier(this);
    JSValue lengthValue = length < 0x80000000u ? jsNumber(static_cast<int32_t>(length)) : jsNumber(static_cast<double>(length));
    unsigned attributes = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum;
    if (addWithoutTransitions) {
        putDirectWithoutTransition(vm, vm.propertyNames->length, lengthValue, attributes);
        putDirectWithoutTransition(vm, vm.propertyNames->name, JSValue(m_nameString), attributes);
        return;
    }
    putDirect(vm, vm.propertyNames->length, lengthValue, attributes);
    putDirect(vm, vm.propertyNames->name, JSValue(m_nameString), attributes);
}

String InternalFunction::name() const
{
    if (!m_nameString)
        return String();
    return m_nameString->value(m_globalObject);
}

void InternalFunction::callTargetFor(JSCell* cell, CallData& callData)
{
    callData.type = CallData::Type::Native;
    callData.native.function = static_cast<InternalFunction*>(cell)->m_callEntry;
    callData.native.isBoundFunction = false;
    callData.native.isWasm = false;
}

void InternalFunction::constructTargetFor(JSCell* cell, CallData& callData)
{
    NativeFunction construct = static_cast<InternalFunction*>(cell)->m_constructEntry;
    if (construct == notAConstructorHostFunction) {
        callData.type = CallData::Type::None;
        return;
    }
    callData.type = CallData::Type::Native;
    callData.native.function = construct;
    callData.native.isBoundFunction = false;
    callData.native.isWasm = false;
}

} // namespace ZVN
