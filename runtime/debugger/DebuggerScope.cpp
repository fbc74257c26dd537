#include "runtime/debugger/DebuggerScope.h"

#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

const ClassInfo DebuggerScope::s_info = ZVN_CLASS_INFO("DebuggerScope", JSObject::info(), nullptr, noCellTypeRange(), DebuggerScope);

Structure* DebuggerScope::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, jsNull(), TypeInfo(ObjectType, 0x08, 0x0402), info());
}

} // namespace ZVN
