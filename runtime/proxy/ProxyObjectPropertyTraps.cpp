// The get, has, getOwnPropertyDescriptor and set traps, and the checks of
// their results against the target's invariants.

#include "ktl/text/StringConcatenate.h"
#include "runtime/error/Error.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/ToPropertyDescriptor.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/proxy/ProxyTrapSupport.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// The get and set checks: against a non-configurable target property, a
// read-only data property must keep its value (SameValue), and an accessor
// fails when accessorFails says so.
static void checkAgainstNonConfigurableProperty(JSGlobalObject* globalObject, JSObject* target, PropertyName name, JSValue value, ASCIILiteral readOnlyMessage,
    bool (*accessorFails)(const PropertyDescriptor&, JSValue), ASCIILiteral accessorMessage)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    PropertyDescriptor descriptor;
    bool exists = false;
    // A failed read of the target's property (a throwing custom value) ends
    // the check: there is no descriptor to compare against.
    if (!getOwnPropertyDescriptorOf(globalObject, target, name, descriptor, exists) || !exists || descriptor.configurable())
        return;
    if (descriptor.isDataDescriptor() && !descriptor.writable()) {
        bool same = sameValue(globalObject, value, descriptor.value());
        RETURN_IF_EXCEPTION(scope, void());
        if (!same)
            throwTypeError(globalObject, scope, readOnlyMessage);
        return;
    }
    if (descriptor.isAccessorDescriptor() && accessorFails(descriptor, value))
        throwTypeError(globalObject, scope, accessorMessage);
}

void checkGetTrapResult(JSGlobalObject* globalObject, JSValue trapResult, JSObject* target, PropertyName name)
{
    checkAgainstNonConfigurableProperty(
        globalObject, target, name, trapResult,
        "Proxy handler's 'get' result of a non-configurable and non-writable property should be the same value as the target's property"_s,
        [](const PropertyDescriptor& descriptor, JSValue result) { return descriptor.getter().isUndefined() && !result.isUndefined(); },
        "Proxy handler's 'get' result of a non-configurable accessor property without a getter should be undefined"_s);
}

void checkNegativeHasTrapResult(JSGlobalObject* globalObject, JSObject* target, PropertyName name)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    PropertyDescriptor descriptor;
    bool exists = false;
    if (!getOwnPropertyDescriptorOf(globalObject, target, name, descriptor, exists) || !exists)
        return;
    if (!descriptor.configurable()) {
        throwTypeError(globalObject, scope, "Proxy 'has' must return 'true' for non-configurable properties"_s);
        return;
    }
    bool extensible = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, void());
    if (!extensible)
        throwTypeError(globalObject, scope, "Proxy 'has' must return 'true' for a non-extensible 'target' object with a configurable property"_s);
}

void checkPositiveSetTrapResult(JSGlobalObject* globalObject, JSObject* target, PropertyName name, JSValue value)
{
    checkAgainstNonConfigurableProperty(
        globalObject, target, name, value,
        "Proxy handler's 'set' on a non-configurable and non-writable property on 'target' should either return false or be the same value already on the 'target'"_s,
        [](const PropertyDescriptor& descriptor, JSValue) { return descriptor.setter().isUndefined(); },
        "Proxy handler's 'set' method on a non-configurable accessor property without a setter should return false"_s);
}

// A keyed trap as looked up: the handler as it was before the lookup (a
// getter on it may revoke the proxy), the trap (null when the handler has
// none) and how to call it.
struct KeyedTrap {
    JSObject* handler { nullptr };
    JSObject* trap { nullptr };
    CallData callData;
};

// The start of getOwnPropertyDescriptor, has and set: mayRunKeyedTrap, then
// the lookup through the offset cache. False when the path ends here (a
// private name, or an exception pending).
static bool lookUpKeyedTrap(JSGlobalObject* globalObject, ProxyObject* proxy, PropertyName name, PropertyName trapName, HandlerTrapKind kind, KeyedTrap& found)
{
    ThrowScope scope(globalObject->vm());
    if (!proxy->mayRunKeyedTrap(globalObject, name))
        return false;
    found.handler = asObject(proxy->handler());
    found.trap = proxy->lookUpHandlerTrap(globalObject, found.handler, found.callData, trapName, kind);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

bool ProxyObject::getOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    return static_cast<ProxyObject*>(object)->getOwnPropertyCommon(globalObject, name, slot);
}

bool ProxyObject::getOwnIndex(JSObject* object, JSGlobalObject* globalObject, uint32_t index, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    Identifier name = Identifier::from(vm, index);
    return static_cast<ProxyObject*>(object)->getOwnPropertyCommon(globalObject, name, slot);
}

bool ProxyObject::getOwnPropertyCommon(JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    slot.disableCaching();
    slot.setIsOpaque();
    if (slot.isVMInquiry()) {
        // The engine asking on its own behalf runs no trap.
        slot.setValue(this, 0, jsUndefined(), invalidOffset);
        slot.disableCaching();
        return false;
    }
    ThrowScope scope(globalObject->vm());
    if (proxyStackExhausted(globalObject, scope))
        return false;
    switch (slot.internalMethodType()) {
    case PropertySlot::InternalMethodType::GetOwnProperty:
        return runGetOwnPropertyDescriptorTrap(globalObject, name, slot);
    case PropertySlot::InternalMethodType::HasProperty:
        return runHasTrap(globalObject, name, slot);
    case PropertySlot::InternalMethodType::Get:
        return runGetTrap(globalObject, name, slot);
    case PropertySlot::InternalMethodType::VMInquiry:
        break;
    }
    RELEASE_ASSERT_NOT_REACHED();
}

bool ProxyObject::runGetOwnPropertyDescriptorTrap(JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    KeyedTrap found;
    if (!lookUpKeyedTrap(globalObject, this, name, vm.propertyNames->getOwnPropertyDescriptor, HandlerTrapKind::GetOwnPropertyDescriptor, found))
        return false;
    JSObject* target = asObject(m_target);
    if (!found.trap)
        return target->methodTable()->getOwnProperty(target, globalObject, name, slot);

    JSValue result = callProxyTrap(globalObject, found.trap, found.callData, found.handler, { JSValue(target), proxyKeyToValue(vm, name) });
    RETURN_IF_EXCEPTION(scope, false);
    if (result.isUndefined()) {
        if (!targetMayHaveNonConfigurableOrPreventedExtensions(target))
            return false;
    } else if (!result.isObject()) {
        throwTypeError(globalObject, scope, "result of 'getOwnPropertyDescriptor' call should either be an Object or undefined"_s);
        return false;
    }

    PropertyDescriptor targetDescriptor;
    bool targetHasProperty = false;
    getOwnPropertyDescriptorOf(globalObject, target, name, targetDescriptor, targetHasProperty);
    RETURN_IF_EXCEPTION(scope, false);

    if (result.isUndefined()) {
        if (!targetHasProperty)
            return false;
        if (!targetDescriptor.configurable()) {
            throwTypeError(globalObject, scope, "When the result of 'getOwnPropertyDescriptor' is undefined the target must be configurable"_s);
            return false;
        }
        bool extensible = target->methodTable()->isExtensible(target, globalObject);
        RETURN_IF_EXCEPTION(scope, false);
        if (!extensible)
            throwTypeError(globalObject, scope, "When 'getOwnPropertyDescriptor' returns undefined, the 'target' of a Proxy should be extensible"_s);
        return false;
    }

    bool extensible = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    PropertyDescriptor descriptor;
    bool usedFastPath = false;
    toPropertyDescriptor(globalObject, result, descriptor, usedFastPath);
    RETURN_IF_EXCEPTION(scope, false);

    // CompletePropertyDescriptor.
    if (descriptor.isAccessorDescriptor()) {
        if (!descriptor.getter())
            descriptor.setGetter(jsUndefined());
        if (!descriptor.setter())
            descriptor.setSetter(jsUndefined());
    } else {
        if (!descriptor.value())
            descriptor.setValue(jsUndefined());
        if (!descriptor.writablePresent())
            descriptor.setWritable(false);
    }
    if (!descriptor.enumerablePresent())
        descriptor.setEnumerable(false);
    if (!descriptor.configurablePresent())
        descriptor.setConfigurable(false);

    bool valid = validateAndApplyPropertyDescriptor(globalObject, nullptr, name, extensible, descriptor, targetHasProperty, targetDescriptor, false);
    RETURN_IF_EXCEPTION(scope, false);
    if (!valid) {
        throwTypeError(globalObject, scope, "Result from 'getOwnPropertyDescriptor' fails the IsCompatiblePropertyDescriptor test"_s);
        return false;
    }
    if (!descriptor.configurable()) {
        if (!targetHasProperty || targetDescriptor.configurable()) {
            throwTypeError(globalObject, scope, "Result from 'getOwnPropertyDescriptor' can't be non-configurable when the 'target' doesn't have it as an own property or if it is a configurable own property on 'target'"_s);
            return false;
        }
        if (descriptor.writablePresent() && !descriptor.writable() && targetDescriptor.writable()) {
            throwTypeError(globalObject, scope, "Result from 'getOwnPropertyDescriptor' can't be non-configurable and non-writable when the target's property is writable"_s);
            return false;
        }
    }

    if (descriptor.isAccessorDescriptor())
        slot.setGetterSlot(this, descriptor.attributes(), descriptor.makeGetterSetter(globalObject), invalidOffset);
    else
        slot.setValue(this, descriptor.attributes(), descriptor.value(), invalidOffset);
    slot.disableCaching();
    return true;
}

bool ProxyObject::runHasTrap(JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    slot.setValue(this, 0, jsUndefined(), invalidOffset);
    slot.disableCaching();
    KeyedTrap found;
    if (!lookUpKeyedTrap(globalObject, this, name, vm.propertyNames->has, HandlerTrapKind::Has, found))
        return false;
    JSObject* target = asObject(m_target);
    if (!found.trap)
        return target->getPropertySlot(globalObject, name, slot);

    bool present;
    if (!callProxyTrapForBoolean(globalObject, found.trap, found.callData, found.handler, { JSValue(target), proxyKeyToValue(vm, name) }, present))
        return false;
    if (present)
        return true;
    if (targetMayHaveNonConfigurableOrPreventedExtensions(target))
        checkNegativeHasTrapResult(globalObject, target, name);
    return false;
}

bool ProxyObject::runGetTrap(JSGlobalObject* globalObject, PropertyName name, PropertySlot& slot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue receiver = slot.thisValue();
    if (proxyStackExhausted(globalObject, scope))
        return false;
    JSValue result = jsUndefined();
    if (!name.isPrivateName()) {
        if (isRevoked()) {
            throwProxyRevoked(globalObject, scope);
            return false;
        }
        JSObject* handler = asObject(m_handler);
        CallData callData;
        JSObject* trap = lookUpHandlerTrap(globalObject, handler, callData, vm.propertyNames->get, HandlerTrapKind::Get);
        RETURN_IF_EXCEPTION(scope, false);
        JSObject* target = asObject(m_target);
        if (!trap) {
            PropertySlot targetSlot(receiver, PropertySlot::InternalMethodType::Get);
            bool found = target->getPropertySlot(globalObject, name, targetSlot);
            RETURN_IF_EXCEPTION(scope, false);
            if (found)
                result = targetSlot.getValue(globalObject, name);
        } else {
            result = callProxyTrap(globalObject, trap, callData, handler, { JSValue(target), proxyKeyToValue(vm, name), proxyReceiverToValue(receiver) });
            RETURN_IF_EXCEPTION(scope, false);
            if (targetMayHaveNonConfigurableReadOnlyOrAccessor(target))
                checkGetTrapResult(globalObject, result, target, name);
        }
        RETURN_IF_EXCEPTION(scope, false);
    }
    slot.setValue(this, 0, result, invalidOffset);
    slot.disableCaching();
    return true;
}

// The set trap, for both the named and the indexed put. The put slot, when
// there is one, is handed to the target when the handler has no trap.
bool ProxyObject::runSetTrap(JSGlobalObject* globalObject, PropertyName name, JSValue value, JSValue receiver, bool shouldThrow, PutPropertySlot* putSlot)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    KeyedTrap found;
    if (!lookUpKeyedTrap(globalObject, this, name, vm.propertyNames->set, HandlerTrapKind::Set, found))
        return false;
    JSObject* target = asObject(m_target);
    if (!found.trap) {
        if (putSlot)
            return target->methodTable()->put(target, globalObject, name, value, *putSlot);
        PutPropertySlot slot(receiver, shouldThrow);
        return target->methodTable()->put(target, globalObject, name, value, slot);
    }

    bool succeeded;
    if (!callProxyTrapForBoolean(globalObject, found.trap, found.callData, found.handler, { JSValue(target), proxyKeyToValue(vm, name), value, proxyReceiverToValue(receiver) }, succeeded))
        return false;
    if (succeeded) {
        if (targetMayHaveNonConfigurableReadOnlyOrAccessor(target)) {
            checkPositiveSetTrapResult(globalObject, target, name, value);
            RETURN_IF_EXCEPTION(scope, false);
        }
        return true;
    }
    if (shouldThrow)
        throwTypeError(globalObject, scope, makeString("Proxy object's 'set' trap returned falsy value for property '"_s, proxyKeyText(name), "'"_s));
    return false;
}

bool ProxyObject::put(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, JSValue value, PutPropertySlot& slot)
{
    // A put slot is never cacheable through a proxy: it is left uncachable.
    auto* proxy = static_cast<ProxyObject*>(cell);
    return proxy->runSetTrap(globalObject, name, value, slot.thisValue(), slot.isStrictMode(), &slot);
}

bool ProxyObject::putIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index, JSValue value, bool shouldThrow)
{
    auto* proxy = static_cast<ProxyObject*>(cell);
    return proxy->putIndexCommon(globalObject, JSValue(proxy), index, value, shouldThrow);
}

bool ProxyObject::putIndexCommon(JSGlobalObject* globalObject, JSValue receiver, uint32_t index, JSValue value, bool shouldThrow)
{
    VM& vm = globalObject->vm();
    Identifier name = Identifier::from(vm, index);
    return runSetTrap(globalObject, name, value, receiver, shouldThrow, nullptr);
}

} // namespace ZVN
