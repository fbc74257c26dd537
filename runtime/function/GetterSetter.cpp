#include "runtime/function/GetterSetter.h"

#include "interpreter/Interpreter.h"
#include "runtime/error/Error.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo GetterSetter::s_info = ZVN_CLASS_INFO("GetterSetter", nullptr, nullptr, cellTypeRange(GetterSetterType, GetterSetterType), GetterSetter);

ZVN_DEFINE_MARK_CHILDREN(GetterSetter, JSCell)

struct GetterSetterLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(GetterSetter, m_getter) == GetterSetter::offsetOfGetter()); // "GetterSetter_getter"
    static_assert(ZVN_FIELD_OFFSET(GetterSetter, m_setter) == GetterSetter::offsetOfSetter()); // "GetterSetter_setter"
    static_assert(sizeof(GetterSetter) == 24);
};

GetterSetter::GetterSetter(VM& vm, Structure* structure, JSObject* getter, JSObject* setter)
    : JSCell(vm, structure)
    , m_getter(getter)
    , m_setter(setter)
{
}

Structure* GetterSetter::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(GetterSetterType), info());
}

GetterSetter* GetterSetter::create(VM& vm, JSGlobalObject* globalObject, JSObject* getter, JSObject* setter)
{
    if (!vm.getterSetterStructure)
        vm.getterSetterStructure = createStructure(vm);
    if (!getter && globalObject)
        getter = globalObject->nullGetterFunction();
    if (!setter && globalObject)
        setter = globalObject->nullSetterFunction();
    void* memory = vm.heapClient.allocateCell<ClassSpace::GetterSetter, GetterSetter>();
    return new (memory) GetterSetter(vm, vm.getterSetterStructure, getter, setter);
}

JSValue GetterSetter::callGetter(JSGlobalObject* globalObject, JSValue base)
{
    VM& vm = globalObject->vm();
    if (Exception* pending = vm.exception())
        return pending->value();
    // A pair made before the realm had its null getter reads as undefined.
    if (!m_getter)
        return jsUndefined();
    MarkedArgumentBuffer arguments;
    return Interpreter::executeCall(globalObject, m_getter, getCallData(m_getter), base, arguments);
}

bool GetterSetter::callSetter(JSGlobalObject* globalObject, JSValue base, JSValue value, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!m_setter || m_setter->type() == NullSetterFunctionType) {
        if (shouldThrow)
            throwTypeError(globalObject, scope, "Attempted to assign to readonly property."_s);
        return false;
    }
    MarkedArgumentBuffer arguments;
    arguments.append(value);
    Interpreter::executeCall(globalObject, m_setter, getCallData(m_setter), base, arguments);
    return true;
}

// A pair is never an object; reaching one of these is an engine fault.
bool GetterSetter::put(JSCell*, JSGlobalObject*, PropertyName, JSValue, PutPropertySlot&) { RELEASE_ASSERT_NOT_REACHED(); }
bool GetterSetter::putIndex(JSCell*, JSGlobalObject*, uint32_t, JSValue, bool) { RELEASE_ASSERT_NOT_REACHED(); }
bool GetterSetter::deleteProperty(JSCell*, JSGlobalObject*, PropertyName, DeletePropertySlot&) { RELEASE_ASSERT_NOT_REACHED(); }
bool GetterSetter::getOwnProperty(JSObject*, JSGlobalObject*, PropertyName, PropertySlot&) { RELEASE_ASSERT_NOT_REACHED(); }
bool GetterSetter::defineOwnProperty(JSObject*, JSGlobalObject*, PropertyName, const PropertyDescriptor&, bool) { RELEASE_ASSERT_NOT_REACHED(); }
bool GetterSetter::setPrototypeOf(JSObject*, JSGlobalObject*, JSValue, bool) { RELEASE_ASSERT_NOT_REACHED(); }

EncodedJSValue nullGetterCall(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

} // namespace ZVN
