// The deleteProperty and defineProperty traps, and FromPropertyDescriptor,
// which makes the descriptor object the defineProperty trap receives.

#include "ktl/text/StringConcatenate.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/DeletePropertySlot.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Structure.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/proxy/ProxyTrapSupport.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

JSObject* fromPropertyDescriptorGeneral(JSGlobalObject* globalObject, const PropertyDescriptor& descriptor)
{
    VM& vm = globalObject->vm();
    JSObject* result = JSObject::create(vm, globalObject->plainObjectStructure());
    if (descriptor.value())
        result->putDirect(vm, vm.propertyNames->value, descriptor.value());
    if (descriptor.writablePresent())
        result->putDirect(vm, vm.propertyNames->writable, jsBoolean(descriptor.writable()));
    if (descriptor.getter())
        result->putDirect(vm, vm.propertyNames->get, descriptor.getter());
    if (descriptor.setter())
        result->putDirect(vm, vm.propertyNames->set, descriptor.setter());
    if (descriptor.enumerablePresent())
        result->putDirect(vm, vm.propertyNames->enumerable, jsBoolean(descriptor.enumerable()));
    if (descriptor.configurablePresent())
        result->putDirect(vm, vm.propertyNames->configurable, jsBoolean(descriptor.configurable()));
    return result;
}

JSObject* fromPropertyDescriptor(JSGlobalObject* globalObject, const PropertyDescriptor& descriptor)
{
    VM& vm = globalObject->vm();
    if (descriptor.enumerablePresent() && descriptor.configurablePresent()) {
        // The complete descriptors fill a fixed shape with one allocation.
        Structure* structure = nullptr;
        JSValue first;
        JSValue second;
        if (descriptor.writablePresent() && descriptor.value()) {
            structure = globalObject->dataDescriptorObjectStructure();
            first = descriptor.value();
            second = jsBoolean(descriptor.writable());
        } else if (descriptor.getter() && descriptor.setter()) {
            structure = globalObject->accessorDescriptorObjectStructure();
            first = descriptor.getter();
            second = descriptor.setter();
        }
        if (structure) {
            JSObject* result = JSObject::create(vm, structure);
            result->putDirectOffset(vm, 0, first);
            result->putDirectOffset(vm, 1, second);
            result->putDirectOffset(vm, 2, jsBoolean(descriptor.enumerable()));
            result->putDirectOffset(vm, 3, jsBoolean(descriptor.configurable()));
            return result;
        }
    }
    return fromPropertyDescriptorGeneral(globalObject, descriptor);
}

bool ProxyObject::runDeletePropertyTrap(JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot* slot, const uint32_t* index)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!mayRunKeyedTrap(globalObject, name))
        return false;
    JSObject* handler = asObject(m_handler);
    CallData callData;
    JSObject* trap = getCallableMethod(globalObject, handler, callData, Identifier::fromLiteral(vm, "deleteProperty"_s), "'deleteProperty' property of a Proxy's handler should be callable"_s);
    RETURN_IF_EXCEPTION(scope, false);
    JSObject* target = asObject(m_target);
    if (!trap) {
        if (index)
            return target->methodTable()->deleteIndex(target, globalObject, *index);
        return target->methodTable()->deleteProperty(target, globalObject, name, *slot);
    }

    bool deleted;
    if (!callProxyTrapForBoolean(globalObject, trap, callData, handler, { JSValue(target), proxyKeyToValue(vm, name) }, deleted))
        return false;
    if (!deleted)
        return false;
    if (!targetMayHaveNonConfigurableOrPreventedExtensions(target))
        return true;
    PropertyDescriptor descriptor;
    bool exists = false;
    if (!getOwnPropertyDescriptorOf(globalObject, target, name, descriptor, exists))
        return false;
    if (!exists)
        return true;
    if (!descriptor.configurable()) {
        throwTypeError(globalObject, scope, "Proxy handler's 'deleteProperty' method should return false when the target's property is not configurable"_s);
        return false;
    }
    bool extensible = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, false);
    if (!extensible) {
        throwTypeError(globalObject, scope, "Proxy handler's 'deleteProperty' method should return false when the target has property and is not extensible"_s);
        return false;
    }
    return true;
}

bool ProxyObject::deleteProperty(JSCell* cell, JSGlobalObject* globalObject, PropertyName name, DeletePropertySlot& slot)
{
    return static_cast<ProxyObject*>(cell)->runDeletePropertyTrap(globalObject, name, &slot, nullptr);
}

bool ProxyObject::deleteIndex(JSCell* cell, JSGlobalObject* globalObject, uint32_t index)
{
    Identifier name = Identifier::from(globalObject->vm(), index);
    return static_cast<ProxyObject*>(cell)->runDeletePropertyTrap(globalObject, name, nullptr, &index);
}

static bool setsConfigurableFalse(const PropertyDescriptor& descriptor)
{
    return descriptor.configurablePresent() && !descriptor.configurable();
}

bool ProxyObject::defineOwnProperty(JSObject* object, JSGlobalObject* globalObject, PropertyName name, const PropertyDescriptor& descriptor, bool shouldThrow)
{
    auto* proxy = static_cast<ProxyObject*>(object);
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (!proxy->mayRunKeyedTrap(globalObject, name))
        return false;
    JSObject* handler = asObject(proxy->m_handler);
    CallData callData;
    JSObject* trap = getCallableMethod(globalObject, handler, callData, vm.propertyNames->defineProperty, "'defineProperty' property of a Proxy's handler should be callable"_s);
    RETURN_IF_EXCEPTION(scope, false);
    JSObject* target = asObject(proxy->m_target);
    if (!trap)
        return target->methodTable()->defineOwnProperty(target, globalObject, name, descriptor, shouldThrow);

    JSObject* descriptorObject = fromPropertyDescriptor(globalObject, descriptor);
    JSValue key = proxyKeyToValue(vm, name);
    bool defined;
    if (!callProxyTrapForBoolean(globalObject, trap, callData, handler, { JSValue(target), key, JSValue(descriptorObject) }, defined))
        return false;
    if (!defined) {
        if (shouldThrow)
            throwTypeError(globalObject, scope, makeString("Proxy's 'defineProperty' trap returned falsy value for property '"_s, proxyKeyText(name), "'"_s));
        return false;
    }

    bool settingConfigurableToFalse = setsConfigurableFalse(descriptor);
    if (!settingConfigurableToFalse && !targetMayHaveNonConfigurableOrPreventedExtensions(target))
        return true;

    PropertyDescriptor targetDescriptor;
    bool targetHasProperty = false;
    if (!getOwnPropertyDescriptorOf(globalObject, target, name, targetDescriptor, targetHasProperty))
        return false;
    bool extensible = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, false);

    if (!targetHasProperty) {
        if (!extensible) {
            throwTypeError(globalObject, scope, "Proxy's 'defineProperty' trap returned true even though getOwnPropertyDescriptor of the Proxy's target returned undefined and the target is non-extensible"_s);
            return false;
        }
        if (settingConfigurableToFalse) {
            throwTypeError(globalObject, scope, "Proxy's 'defineProperty' trap returned true for a non-configurable field even though getOwnPropertyDescriptor of the Proxy's target returned undefined"_s);
            return false;
        }
        return true;
    }

    bool compatible = validateAndApplyPropertyDescriptor(globalObject, nullptr, name, extensible, descriptor, true, targetDescriptor, false);
    RETURN_IF_EXCEPTION(scope, false);
    if (!compatible) {
        throwTypeError(globalObject, scope, "Proxy's 'defineProperty' trap did not define a property on its target that is compatible with the trap's input descriptor"_s);
        return false;
    }
    if (settingConfigurableToFalse && targetDescriptor.configurable()) {
        throwTypeError(globalObject, scope, "Proxy's 'defineProperty' trap did not define a non-configurable property on its target even though the input descriptor to the trap said it must do so"_s);
        return false;
    }
    if (targetDescriptor.isDataDescriptor() && !targetDescriptor.configurable() && targetDescriptor.writable() && descriptor.writablePresent() && !descriptor.writable()) {
        throwTypeError(globalObject, scope, "Proxy's 'defineProperty' trap returned true for a non-writable input descriptor when the target's property is non-configurable and writable"_s);
        return false;
    }
    return true;
}

} // namespace ZVN
