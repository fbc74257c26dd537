// instanceof, once the right operand's Symbol.hasInstance has been read: the
// default method (or none) takes the ordinary prototype walk or the class's
// own hook; any other callable is called and its result made a boolean.

#include "runtime/object/JSObjectInstanceOf.h"

#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "runtime/error/Error.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

bool JSObject::hasInstance(JSGlobalObject* globalObject, JSValue value, JSValue hasInstanceValue)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (hasInstanceValue.isUndefinedOrNull() || hasInstanceValue == JSValue(globalObject->functionProtoHasInstanceSymbolFunction())) {
        Structure* structure = this->structure();
        if (structure->typeInfoInlineFlags() & ImplementsOrdinaryHasInstance) {
            if (!value.isObject())
                return false;
            JSValue prototype = get(globalObject, vm.propertyNames->prototype);
            RETURN_IF_EXCEPTION(scope, false);
            return defaultHasInstance(globalObject, value, prototype);
        }
        if (structure->outOfLineTypeFlags() & OverridesHasInstance) {
            int stackMarker;
            if (static_cast<void*>(&stackMarker) < vm.softStackLimit()) {
                throwStackOverflowError(globalObject, scope);
                return false;
            }
            return structure->classInfoForCells()->methodTable.instanceOfHook(this, globalObject, value, JSValue());
        }
        throwException(globalObject, scope, createNotAFunctionError(globalObject, JSValue(this)));
        return false;
    }

    CallData callData = getCallData(hasInstanceValue);
    if (callData.type == CallData::Type::None) {
        throwException(globalObject, scope, createInvalidHasInstanceError(globalObject, JSValue(this)));
        return false;
    }
    MarkedArgumentBuffer arguments;
    arguments.append(value);
    JSValue result = Interpreter::executeCall(globalObject, asObject(hasInstanceValue), callData, JSValue(this), arguments);
    RETURN_IF_EXCEPTION(scope, false);
    return result.toBoolean(globalObject);
}

bool JSObject::defaultHasInstance(JSGlobalObject* globalObject, JSValue value, JSValue prototype)
{
    if (!value.isObject())
        return false;
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!prototype.isObject()) {
        throwTypeError(globalObject, scope, "instanceof called on an object with an invalid prototype property."_s);
        return false;
    }
    JSObject* object = asObject(value);
    while (true) {
        JSValue next = object->getPrototype(globalObject);
        RETURN_IF_EXCEPTION(scope, false);
        if (!next.isObject())
            return false;
        if (next == prototype)
            return true;
        object = asObject(next);
    }
}

EncodedJSValue instanceOfPrivateHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue value = JSValue::decode(callFrame->r(CallFrame::firstArgumentSlot));
    JSValue prototype = JSValue::decode(callFrame->r(CallFrame::firstArgumentSlot + 1));
    return JSValue::encode(jsBoolean(JSObject::defaultHasInstance(globalObject, value, prototype)));
}

} // namespace ZVN
