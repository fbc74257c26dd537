// The traps on the object as a whole: getPrototypeOf, setPrototypeOf,
// isExtensible and preventExtensions; and the apply and construct traps,
// the host entries of callable and constructible proxies.

#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "runtime/array/JSArray.h"
#include "runtime/error/Error.h"
#include "runtime/function/Construct.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Structure.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/proxy/ProxyTrapSupport.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <span>

namespace ZVN {

// The common start of the four traps and of the apply and construct
// entries: the stack check, the revoked check and the uncached lookup. Null
// with no exception pending: no trap.
static JSObject* wholeObjectTrap(JSGlobalObject* globalObject, ProxyObject* proxy, CallData& callData, PropertyName name, ASCIILiteral message)
{
    ThrowScope scope(globalObject->vm());
    if (proxyStackExhausted(globalObject, scope))
        return nullptr;
    if (proxy->isRevoked()) {
        throwProxyRevoked(globalObject, scope);
        return nullptr;
    }
    return getCallableMethod(globalObject, asObject(proxy->handler()), callData, name, message);
}

static JSObject* wholeObjectTrap(JSGlobalObject* globalObject, ProxyObject* proxy, CallData& callData, ASCIILiteral name, ASCIILiteral message)
{
    return wholeObjectTrap(globalObject, proxy, callData, Identifier::fromLiteral(globalObject->vm(), name), message);
}

// The start of isExtensible and preventExtensions, whose traps are asked
// about the target alone. True with the trap's answer, still to be checked
// against the target; false with the final result in answer: the target's
// own operation when there is no trap, false with an exception pending.
template<auto targetOperation>
static bool askTargetOnlyTrap(JSGlobalObject* globalObject, ProxyObject* proxy, ASCIILiteral name, ASCIILiteral message, bool& answer)
{
    ThrowScope scope(globalObject->vm());
    answer = false;
    CallData callData;
    JSObject* trap = wholeObjectTrap(globalObject, proxy, callData, name, message);
    RETURN_IF_EXCEPTION(scope, false);
    JSObject* target = asObject(proxy->target());
    if (!trap) {
        answer = (target->methodTable()->*targetOperation)(target, globalObject);
        return false;
    }
    if (!callProxyTrapForBoolean(globalObject, trap, callData, asObject(proxy->handler()), { JSValue(target) }, answer)) {
        answer = false;
        return false;
    }
    return true;
}

// The check that ends getPrototypeOf and setPrototypeOf: a non-extensible
// target's prototype must be the trap's. Prototypes are objects or null:
// SameValue is identity. False with the error thrown (or the target's
// exception pending) when the check fails.
static bool prototypeAgreesWithTarget(JSGlobalObject* globalObject, JSObject* target, JSValue prototype, ASCIILiteral message)
{
    ThrowScope scope(globalObject->vm());
    bool extensible = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    if (extensible)
        return true;
    JSValue targetPrototype = target->getPrototype(globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    if (prototype != targetPrototype) {
        throwTypeError(globalObject, scope, message);
        return false;
    }
    return true;
}

JSValue ProxyObject::getPrototypeOf(JSObject* object, JSGlobalObject* globalObject)
{
    auto* proxy = static_cast<ProxyObject*>(object);
    ThrowScope scope(globalObject->vm());
    CallData callData;
    JSObject* trap = wholeObjectTrap(globalObject, proxy, callData, "getPrototypeOf"_s, "'getPrototypeOf' property of a Proxy's handler should be callable"_s);
    RETURN_IF_EXCEPTION(scope, JSValue());
    JSObject* target = asObject(proxy->m_target);
    if (!trap)
        return target->getPrototype(globalObject);

    JSValue result = callProxyTrap(globalObject, trap, callData, asObject(proxy->m_handler), { JSValue(target) });
    RETURN_IF_EXCEPTION(scope, JSValue());
    if (!result.isObject() && !result.isNull()) {
        throwTypeError(globalObject, scope, "Proxy handler's 'getPrototypeOf' trap should either return an object or null"_s);
        return JSValue();
    }
    if (!prototypeAgreesWithTarget(globalObject, target, result, "Proxy's 'getPrototypeOf' trap for a non-extensible target should return the same value as the target's prototype"_s))
        return JSValue();
    return result;
}

bool ProxyObject::setPrototypeOf(JSObject* object, JSGlobalObject* globalObject, JSValue prototype, bool shouldThrowIfCantSet)
{
    auto* proxy = static_cast<ProxyObject*>(object);
    ThrowScope scope(globalObject->vm());
    CallData callData;
    JSObject* trap = wholeObjectTrap(globalObject, proxy, callData, "setPrototypeOf"_s, "'setPrototypeOf' property of a Proxy's handler should be callable"_s);
    RETURN_IF_EXCEPTION(scope, false);
    JSObject* target = asObject(proxy->m_target);
    if (!trap)
        return target->methodTable()->setPrototypeOf(target, globalObject, prototype, shouldThrowIfCantSet);

    bool succeeded;
    if (!callProxyTrapForBoolean(globalObject, trap, callData, asObject(proxy->m_handler), { JSValue(target), prototype }, succeeded))
        return false;
    if (!succeeded) {
        if (shouldThrowIfCantSet)
            throwTypeError(globalObject, scope, "Proxy 'setPrototypeOf' returned false indicating it could not set the prototype value. The operation was expected to succeed"_s);
        return false;
    }
    return prototypeAgreesWithTarget(globalObject, target, prototype, "Proxy 'setPrototypeOf' trap returned true when its target is non-extensible and the new prototype value is not the same as the current prototype value. It should have returned false"_s);
}

bool ProxyObject::isExtensible(JSObject* object, JSGlobalObject* globalObject)
{
    auto* proxy = static_cast<ProxyObject*>(object);
    bool answer;
    if (!askTargetOnlyTrap<&CellOperations::isExtensible>(globalObject, proxy, "isExtensible"_s, "'isExtensible' property of a Proxy's handler should be callable"_s, answer))
        return answer;
    ThrowScope scope(globalObject->vm());
    JSObject* target = asObject(proxy->m_target);
    bool targetAnswer = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    if (answer != targetAnswer) {
        if (targetAnswer)
            throwTypeError(globalObject, scope, "Proxy object's 'isExtensible' trap returned false when the target is extensible. It should have returned true"_s);
        else
            throwTypeError(globalObject, scope, "Proxy object's 'isExtensible' trap returned true when the target is non-extensible. It should have returned false"_s);
    }
    return answer;
}

bool ProxyObject::preventExtensions(JSObject* object, JSGlobalObject* globalObject)
{
    auto* proxy = static_cast<ProxyObject*>(object);
    bool prevented;
    if (!askTargetOnlyTrap<&CellOperations::preventExtensions>(globalObject, proxy, "preventExtensions"_s, "'preventExtensions' property of a Proxy's handler should be callable"_s, prevented))
        return prevented;
    ThrowScope scope(globalObject->vm());
    JSObject* target = asObject(proxy->m_target);
    // A false answer is the caller's to judge.
    if (!prevented)
        return false;
    bool extensible = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    if (extensible) {
        throwTypeError(globalObject, scope, "Proxy's 'preventExtensions' trap returned true even though its target is extensible. It should have returned false"_s);
        return false;
    }
    return true;
}

// The apply and construct traps.

static JSArray* argumentArray(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    MarkedArgumentBuffer arguments;
    for (unsigned i = 0; i < callFrame->argumentCount(); ++i)
        arguments.append(callFrame->argument(i));
    return constructArray(globalObject, globalObject->arrayStructureForIndexingType(IsArray | ContiguousShape), arguments);
}

static std::span<const JSValue> frameArguments(CallFrame* callFrame, MarkedArgumentBuffer& buffer)
{
    for (unsigned i = 0; i < callFrame->argumentCount(); ++i)
        buffer.append(callFrame->argument(i));
    return std::span<const JSValue>(buffer.data(), buffer.size());
}

EncodedJSValue proxyCallEntry(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* proxy = static_cast<ProxyObject*>(callFrame->jsCallee());
    CallData callData;
    JSObject* trap = wholeObjectTrap(globalObject, proxy, callData, "apply"_s, "'apply' property of a Proxy's handler should be callable"_s);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    JSObject* handler = asObject(proxy->handler());
    JSObject* target = asObject(proxy->target());
    if (!trap) {
        CallData targetCallData = getCallData(JSValue(target));
        RELEASE_ASSERT(targetCallData.type != CallData::Type::None);
        MarkedArgumentBuffer arguments;
        return JSValue::encode(Interpreter::executeCall(target, targetCallData, callFrame->thisValue(), 0, frameArguments(callFrame, arguments)));
    }
    JSArray* arguments = argumentArray(globalObject, callFrame);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    JSValue thisValue = proxyReceiverToValue(callFrame->thisValue());
    return JSValue::encode(callProxyTrap(globalObject, trap, callData, handler, { JSValue(target), thisValue, JSValue(arguments) }));
}

EncodedJSValue proxyConstructEntry(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    auto* proxy = static_cast<ProxyObject*>(callFrame->jsCallee());
    CallData callData;
    JSObject* trap = wholeObjectTrap(globalObject, proxy, callData, vm.propertyNames->construct, "'construct' property of a Proxy's handler should be callable"_s);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    JSObject* handler = asObject(proxy->handler());
    JSObject* target = asObject(proxy->target());
    JSValue newTarget = callFrame->thisValue();
    if (!trap) {
        CallData constructData = getConstructData(JSValue(target));
        RELEASE_ASSERT(constructData.type != CallData::Type::None);
        MarkedArgumentBuffer arguments;
        return JSValue::encode(Interpreter::executeConstruct(target, constructData, frameArguments(callFrame, arguments), newTarget));
    }
    JSArray* arguments = argumentArray(globalObject, callFrame);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    JSValue result = callProxyTrap(globalObject, trap, callData, handler, { JSValue(target), JSValue(arguments), newTarget });
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    if (!result.isObject()) {
        throwTypeError(globalObject, scope, "Result from Proxy handler's 'construct' method should be an object"_s);
        return JSValue::encode(JSValue());
    }
    return JSValue::encode(result);
}

} // namespace ZVN
