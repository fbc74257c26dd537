#include "runtime/object/BooleanConstructor.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// The boolean a receiver stands for: a boolean or a Boolean object.
static bool thisBooleanValue(JSGlobalObject* globalObject, CallFrame* callFrame, bool& result)
{
    JSValue thisValue = callFrame->thisValue();
    if (thisValue.isBoolean()) {
        result = thisValue.asBoolean();
        return true;
    }
    if (thisValue.isObject() && asObject(thisValue)->type() == BooleanObjectType) {
        result = static_cast<BooleanObject*>(asObject(thisValue))->internalValue().asBoolean();
        return true;
    }
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    throwTypeError(globalObject, scope, "Boolean.prototype method called on a value that is not a boolean"_s);
    return false;
}

EncodedJSValue booleanConstructorCall(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(jsBoolean(callFrame->argument(0).toBoolean(globalObject)));
}

EncodedJSValue booleanConstructorConstruct(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    bool value = callFrame->argument(0).toBoolean(globalObject);
    return JSValue::encode(JSValue(BooleanObject::create(vm, globalObject->booleanObjectStructure(), jsBoolean(value))));
}

EncodedJSValue booleanProtoFuncToString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    bool value;
    if (!thisBooleanValue(globalObject, callFrame, value))
        return JSValue::encode(JSValue());
    VM& vm = globalObject->vm();
    return JSValue::encode(JSValue(JSString::create(vm, value ? String("true"_s) : String("false"_s))));
}

EncodedJSValue booleanProtoFuncValueOf(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    bool value;
    if (!thisBooleanValue(globalObject, callFrame, value))
        return JSValue::encode(JSValue());
    return JSValue::encode(jsBoolean(value));
}

void finishBooleanPrototype(JSObject* prototype, VM& vm, JSGlobalObject* globalObject)
{
    prototype->putDirectNativeFunction(vm, globalObject, vm.propertyNames->toString, 0, booleanProtoFuncToString, 0, PropertyAttribute::DontEnum);
    prototype->putDirectNativeFunction(vm, globalObject, vm.propertyNames->valueOf, 0, booleanProtoFuncValueOf, 0, PropertyAttribute::DontEnum);
}

JSObject* createBooleanConstructor(VM& vm, JSGlobalObject* globalObject, JSObject* prototype)
{
    JSFunction* constructor = JSFunction::create(vm, globalObject, 1, String("Boolean"_s), booleanConstructorCall, 0, 0, booleanConstructorConstruct);
    constructor->putDirect(vm, vm.propertyNames->prototype, JSValue(prototype), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    return constructor;
}

} // namespace ZVN
