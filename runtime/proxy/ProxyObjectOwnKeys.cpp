// The ownKeys trap: the trap's array-like result becomes the proxy's keys,
// checked for duplicates and, when the target may hold non-configurable
// properties or is not extensible, against the target's own keys.

#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/text/StringConcatenate.h"
#include "runtime/array/JSArray.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertyNameArray.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/proxy/ProxyObject.h"
#include "runtime/proxy/ProxyTrapSupport.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

void ProxyObject::ownKeys(JSObject* object, JSGlobalObject* globalObject, PropertyNameArray& names, DontEnumPropertiesMode mode)
{
    auto* proxy = static_cast<ProxyObject*>(object);
    if (mode == DontEnumPropertiesMode::Include) {
        proxy->runOwnKeysTrap(globalObject, names);
        return;
    }
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    PropertyNameArray keys(vm, names.includeSymbolProperties() ? (names.includeStringProperties() ? PropertyNameMode::StringsAndSymbols : PropertyNameMode::Symbols) : PropertyNameMode::Strings, names.privateSymbolMode());
    proxy->runOwnKeysTrap(globalObject, keys);
    RETURN_IF_EXCEPTION(scope, void());
    // Only the enumerable ones: the proxy's own getOwnPropertyDescriptor
    // answers for each.
    for (size_t i = 0; i < keys.size(); ++i) {
        PropertyName name(keys[i]);
        PropertySlot slot(JSValue(proxy), PropertySlot::InternalMethodType::GetOwnProperty);
        bool found = proxy->getOwnPropertyCommon(globalObject, name, slot);
        RETURN_IF_EXCEPTION(scope, void());
        if (found && !(slot.attributes() & PropertyAttribute::DontEnum))
            names.add(keys[i]);
    }
}

void ProxyObject::runOwnKeysTrap(JSGlobalObject* globalObject, PropertyNameArray& names)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    if (proxyStackExhausted(globalObject, scope))
        return;
    if (isRevoked()) {
        throwProxyRevoked(globalObject, scope);
        return;
    }
    JSObject* handler = asObject(m_handler);
    CallData callData;
    JSObject* trap = lookUpHandlerTrap(globalObject, handler, callData, vm.propertyNames->ownKeys, HandlerTrapKind::OwnKeys);
    RETURN_IF_EXCEPTION(scope, void());
    JSObject* target = asObject(m_target);
    if (!trap) {
        target->methodTable()->ownKeys(target, globalObject, names, DontEnumPropertiesMode::Include);
        return;
    }

    JSValue result = callProxyTrap(globalObject, trap, callData, handler, { JSValue(target) });
    RETURN_IF_EXCEPTION(scope, void());
    if (!result.isObject()) {
        throwTypeError(globalObject, scope, "Proxy handler's 'ownKeys' method must return an object"_s);
        return;
    }
    JSObject* list = asObject(result);
    uint64_t length;
    if (list->type() == ArrayType)
        length = static_cast<JSArray*>(list)->length();
    else {
        JSValue lengthValue = list->get(globalObject, vm.propertyNames->length);
        RETURN_IF_EXCEPTION(scope, void());
        length = lengthValue.toLength(globalObject);
    }
    RETURN_IF_EXCEPTION(scope, void());

    // The identifiers keep the keys' bodies alive while the sets hold them.
    Vector<Identifier> keys;
    HashSet<StringImpl*> seenKeys;
    for (uint64_t i = 0; i < length; ++i) {
        JSValue element = list->get(globalObject, i);
        RETURN_IF_EXCEPTION(scope, void());
        Identifier key;
        if (element.isString()) {
            String text = asString(element)->value(globalObject);
            RETURN_IF_EXCEPTION(scope, void());
            key = Identifier::fromString(vm, text);
        } else if (element.isSymbol())
            key = Identifier::fromUid(static_cast<Symbol*>(element.asCell())->uid());
        else {
            throwTypeError(globalObject, scope, "Proxy handler's 'ownKeys' method must return an array-like object containing only Strings and Symbols"_s);
            return;
        }
        if (!seenKeys.add(key.impl()).isNewEntry) {
            throwTypeError(globalObject, scope, "Proxy handler's 'ownKeys' trap result must not contain any duplicate names"_s);
            return;
        }
        names.add(key);
        keys.append(std::move(key));
    }

    if (!targetMayHaveNonConfigurableOrPreventedExtensions(target))
        return;
    bool extensible = target->methodTable()->isExtensible(target, globalObject);
    RETURN_IF_EXCEPTION(scope, void());

    PropertyNameArray targetKeys(vm, PropertyNameMode::StringsAndSymbols, PrivateSymbolMode::Exclude);
    target->methodTable()->ownKeys(target, globalObject, targetKeys, DontEnumPropertiesMode::Include);
    RETURN_IF_EXCEPTION(scope, void());

    HashSet<StringImpl*> nonConfigurableKeys;
    HashSet<StringImpl*> configurableKeys;
    for (size_t i = 0; i < targetKeys.size(); ++i) {
        PropertyName name(targetKeys[i]);
        PropertyDescriptor descriptor;
        bool exists = false;
        if (!getOwnPropertyDescriptorOf(globalObject, target, name, descriptor, exists))
            return;
        if (exists && !descriptor.configurable())
            nonConfigurableKeys.add(targetKeys[i]);
        else if (!extensible)
            configurableKeys.add(targetKeys[i]);
    }

    for (StringImpl* key : nonConfigurableKeys) {
        if (!seenKeys.remove(key)) {
            throwTypeError(globalObject, scope, makeString("Proxy object's 'target' has the non-configurable property '"_s, String(key), "' that was not in the result from the 'ownKeys' trap"_s));
            return;
        }
    }
    if (extensible)
        return;
    for (StringImpl* key : configurableKeys) {
        if (!seenKeys.remove(key)) {
            throwTypeError(globalObject, scope, makeString("Proxy object's non-extensible 'target' has configurable property '"_s, String(key), "' that was not in the result from the 'ownKeys' trap"_s));
            return;
        }
    }
    if (!seenKeys.isEmpty())
        throwTypeError(globalObject, scope, "Proxy handler's 'ownKeys' method returned a key that was not present in its non-extensible target"_s);
}

} // namespace ZVN
