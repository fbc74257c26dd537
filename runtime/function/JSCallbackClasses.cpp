#include "runtime/function/JSCallbackClasses.h"

#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"

namespace ZVN {

const ClassInfo JSCallbackObject::s_info = ZVN_CLASS_INFO("CallbackObject", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSCallbackObject);
const ClassInfo JSCallbackConstructor::s_info = ZVN_CLASS_INFO("CallbackConstructor", &JSNonFinalObject::s_info, nullptr, noCellTypeRange(), JSCallbackConstructor);
const ClassInfo JSCallbackFunction::s_info = ZVN_CLASS_INFO("CallbackFunction", InternalFunction::info(), nullptr, noCellTypeRange(), JSCallbackFunction);

Structure* JSCallbackObject::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType, 0x0c, 0x150d), info());
}

Structure* JSCallbackConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType, 0x02, 0x0001), info());
}

Structure* JSCallbackFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(InternalFunctionType, 0x06, 0x0001), info());
}

} // namespace ZVN
