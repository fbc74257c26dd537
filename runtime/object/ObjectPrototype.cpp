#include "runtime/object/ObjectPrototype.h"

#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/HasOwnPropertyCache.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

const ClassInfo ObjectPrototypeObject::s_info = ZVN_CLASS_INFO("Object", &JSNonFinalObject::s_info, nullptr, cellTypeRange(ObjectType, ObjectType), ObjectPrototypeObject);

Structure* ObjectPrototypeObject::createStructure(VM& vm, JSGlobalObject* globalObject)
{
    return Structure::create(vm, globalObject, jsNull(), TypeInfo(ObjectType, 0, ImmutablePrototype), info(), NonArray, 0);
}

ObjectPrototypeObject* ObjectPrototypeObject::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    auto* object = static_cast<ObjectPrototypeObject*>(JSObject::create(vm, structure));
    object->finishCreation(vm, globalObject);
    return object;
}

void ObjectPrototypeObject::finishCreation(VM& vm, JSGlobalObject* globalObject)
{
    constexpr unsigned method = PropertyAttribute::DontEnum;
    CommonIdentifiers& names = *vm.propertyNames;
    putDirectWithoutTransition(vm, names.toString, JSValue(globalObject->objectProtoToStringFunction()), method);
    struct Row {
        const Identifier& key;
        unsigned length;
        NativeFunction function;
        Intrinsic intrinsic;
    } rows[] = {
        { names.toLocaleString, 0, objectProtoFuncToLocaleString, NoIntrinsic },
        { names.valueOf, 0, objectProtoFuncValueOf, NoIntrinsic },
        { names.hasOwnProperty, 1, objectProtoFuncHasOwnProperty, HasOwnPropertyIntrinsic },
        { names.propertyIsEnumerable, 1, objectProtoFuncPropertyIsEnumerable, NoIntrinsic },
        { names.isPrototypeOf, 1, objectProtoFuncIsPrototypeOf, NoIntrinsic },
        { names.dunderDefineGetter, 2, objectProtoFuncDefineGetter, NoIntrinsic },
        { names.dunderDefineSetter, 2, objectProtoFuncDefineSetter, NoIntrinsic },
        { names.dunderLookupGetter, 1, objectProtoFuncLookupGetter, NoIntrinsic },
        { names.dunderLookupSetter, 1, objectProtoFuncLookupSetter, NoIntrinsic },
    };
    for (const Row& row : rows)
        putDirectNativeFunction(vm, globalObject, row.key, row.length, row.function, row.intrinsic, method);
}

JSObject* thisValueToObject(JSGlobalObject* globalObject, JSValue thisValue)
{
    if (thisValue.isCell()) {
        JSType type = thisValue.asCell()->type();
        if (type >= GlobalObjectType && type <= WithScopeType)
            thisValue = jsUndefined();
    }
    return thisValue.toObject(globalObject);
}

Identifier toPropertyKey(JSGlobalObject* globalObject, JSValue value)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue primitive = value.isCell() && value.asCell()->isObject() ? value.toPrimitive(globalObject, PreferString) : value;
    RETURN_IF_EXCEPTION(scope, Identifier());
    if (primitive.isSymbol())
        return Identifier::fromUid(static_cast<Symbol*>(primitive.asCell())->uid());
    String text = primitive.toKTLString(globalObject);
    RETURN_IF_EXCEPTION(scope, Identifier());
    return Identifier::fromString(vm, text);
}

static bool isCallableValue(JSValue value)
{
    return getCallData(value).type != CallData::Type::None;
}

EncodedJSValue objectProtoFuncValueOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(thisValueToObject(globalObject, callFrame->thisValue()));
}

EncodedJSValue objectProtoFuncToLocaleString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    JSObject* object = thisValueToObject(globalObject, thisValue);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    // Invoke: a getter runs with the this value as passed.
    PropertySlot slot(thisValue, PropertySlot::InternalMethodType::Get);
    JSValue toString = JSValue(object).get(globalObject, vm.propertyNames->toString, slot);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    CallData callData = getCallData(toString);
    if (callData.type == CallData::Type::None)
        return JSValue::encode(throwTypeError(globalObject, scope));
    MarkedArgumentBuffer noArguments;
    JSValue result = Interpreter::executeCall(globalObject, asObject(toString), callData, thisValue, noArguments);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(result);
}

// The key first, then the this value: a throwing key conversion wins over
// the TypeError of an undefined this value. Null with an exception pending.
static JSObject* keyThenThisObject(JSGlobalObject* globalObject, CallFrame* callFrame, Identifier& key)
{
    ThrowScope scope(globalObject->vm());
    key = toPropertyKey(globalObject, callFrame->argument(0));
    RETURN_IF_EXCEPTION(scope, nullptr);
    return thisValueToObject(globalObject, callFrame->thisValue());
}

EncodedJSValue objectProtoFuncHasOwnProperty(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    Identifier key;
    JSObject* object = keyThenThisObject(globalObject, callFrame, key);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    bool result = hasOwnPropertyThroughCache(globalObject, object, key);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsBoolean(result));
}

EncodedJSValue objectProtoFuncPropertyIsEnumerable(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    Identifier key;
    JSObject* object = keyThenThisObject(globalObject, callFrame, key);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = object->methodTable()->getOwnProperty(object, globalObject, key, slot);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    if (!found)
        return JSValue::encode(jsBoolean(false));
    PropertyDescriptor descriptor;
    bool filled = fillPropertyDescriptorFromSlot(descriptor, globalObject, key, slot);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsBoolean(filled && !(descriptor.attributes() & PropertyAttribute::DontEnum)));
}

EncodedJSValue objectProtoFuncIsPrototypeOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue argument = callFrame->argument(0);
    if (!argument.isObject())
        return JSValue::encode(jsBoolean(false));
    JSObject* thisObject = thisValueToObject(globalObject, callFrame->thisValue());
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    JSObject* current = asObject(argument);
    while (true) {
        JSValue prototype = current->getPrototype(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        if (!prototype.isObject())
            return JSValue::encode(jsBoolean(false));
        if (asObject(prototype) == thisObject)
            return JSValue::encode(jsBoolean(true));
        current = asObject(prototype);
    }
}

static EncodedJSValue defineAccessor(JSGlobalObject* globalObject, CallFrame* callFrame, bool isGetter)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSObject* object = thisValueToObject(globalObject, callFrame->thisValue());
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    JSValue function = callFrame->argument(1);
    if (callFrame->argumentCount() < 2 || !isCallableValue(function))
        return JSValue::encode(throwTypeError(globalObject, scope, isGetter ? "invalid getter usage"_s : "invalid setter usage"_s));
    Identifier key = toPropertyKey(globalObject, callFrame->argument(0));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    PropertyDescriptor descriptor;
    if (isGetter)
        descriptor.setGetter(function);
    else
        descriptor.setSetter(function);
    descriptor.setEnumerable(true);
    descriptor.setConfigurable(true);
    object->methodTable()->defineOwnProperty(object, globalObject, key, descriptor, true);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(jsUndefined());
}

EncodedJSValue objectProtoFuncDefineGetter(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return defineAccessor(globalObject, callFrame, true);
}

EncodedJSValue objectProtoFuncDefineSetter(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return defineAccessor(globalObject, callFrame, false);
}

// The shared null accessors stand for a missing half of a pair.
static JSValue accessorHalf(JSObject* function, bool isGetter)
{
    if (!function)
        return jsUndefined();
    if (isGetter) {
        CallData callData = getCallData(JSValue(function));
        if (callData.type == CallData::Type::Native && callData.native.function == nullGetterCall)
            return jsUndefined();
    } else if (function->type() == NullSetterFunctionType)
        return jsUndefined();
    return JSValue(function);
}

static EncodedJSValue lookupAccessor(JSGlobalObject* globalObject, CallFrame* callFrame, bool isGetter)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSObject* object = thisValueToObject(globalObject, callFrame->thisValue());
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    Identifier key = toPropertyKey(globalObject, callFrame->argument(0));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    PropertySlot slot(JSValue(object), PropertySlot::InternalMethodType::GetOwnProperty);
    bool found = object->getPropertySlot(globalObject, key, slot);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    if (!found)
        return JSValue::encode(jsUndefined());
    if (slot.isAccessor()) {
        GetterSetter* accessor = slot.getterSetter();
        return JSValue::encode(accessorHalf(isGetter ? accessor->getter() : accessor->setter(), isGetter));
    }
    if (!(slot.attributes() & PropertyAttribute::CustomAccessor) || !slot.slotBase())
        return JSValue::encode(jsUndefined());
    JSObject* base = slot.slotBase();
    PropertySlot ownSlot(JSValue(base), PropertySlot::InternalMethodType::GetOwnProperty);
    bool ownFound = base->methodTable()->getOwnProperty(base, globalObject, key, ownSlot);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    if (!ownFound)
        return JSValue::encode(jsUndefined());
    PropertyDescriptor descriptor;
    fillPropertyDescriptorFromSlot(descriptor, globalObject, key, ownSlot);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    JSValue half = isGetter ? descriptor.getter() : descriptor.setter();
    return JSValue::encode(half ? half : jsUndefined());
}

EncodedJSValue objectProtoFuncLookupGetter(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return lookupAccessor(globalObject, callFrame, true);
}

EncodedJSValue objectProtoFuncLookupSetter(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return lookupAccessor(globalObject, callFrame, false);
}

} // namespace ZVN
