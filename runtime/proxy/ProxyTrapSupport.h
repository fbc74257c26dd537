#pragma once

// What every proxy trap path shares: the stack check, the revoked error, the
// uncached trap lookup, the conversion of keys and receivers into trap
// arguments, the trap call and the read of a target's own descriptor.

#include "ktl/text/ASCIILiteral.h"
#include "runtime/function/CallData.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSValue.h"

#include <initializer_list>

namespace ZVN {

class JSGlobalObject;
class JSObject;
class PropertyDescriptor;
class ThrowScope;
class VM;

inline constexpr ASCIILiteral proxyRevokedMessage = "Proxy has already been revoked. No more operations are allowed to be performed on it"_s;

// True, with the stack-overflow RangeError thrown, when the native stack
// is below the VM's soft limit. Bounds chains of proxies over proxies.
bool proxyStackExhausted(JSGlobalObject*, ThrowScope&);
void throwProxyRevoked(JSGlobalObject*, ThrowScope&);

// GetMethod for a trap: the function, or null when the property is
// undefined or null or an exception is pending (a value that cannot be
// called throws errorMessage). callData says how to call the result.
JSObject* getCallableMethod(JSGlobalObject*, JSObject* handler, CallData&, PropertyName, ASCIILiteral errorMessage);

// The "'<trap>' property of a Proxy's handler should be callable" message.
String trapNotCallableMessage(PropertyName trapName);

// The key as a script value: a symbol's cell, or a string (the VM's shared
// cells for the empty and one-character Latin-1 strings).
JSValue proxyKeyToValue(VM&, PropertyName);
// A scope object (the global object, an environment record) never reaches
// a trap as receiver: it becomes undefined.
JSValue proxyReceiverToValue(JSValue);

// Calls the trap with the handler as this; the empty value with an
// exception pending on failure.
JSValue callProxyTrap(JSGlobalObject*, JSObject* trap, const CallData&, JSObject* handler, std::initializer_list<JSValue> arguments);

// Calls the trap and takes the truthiness of its result; false with an
// exception pending on failure.
bool callProxyTrapForBoolean(JSGlobalObject*, JSObject* trap, const CallData&, JSObject* handler, std::initializer_list<JSValue> arguments, bool& answer);

// The target's own property as a descriptor; false when an exception is
// pending, exists telling whether the property is there.
bool getOwnPropertyDescriptorOf(JSGlobalObject*, JSObject*, PropertyName, PropertyDescriptor&, bool& exists);

// The key's text for messages: a symbol gives its description.
String proxyKeyText(PropertyName);

// Whether the target's structure may hold a non-configurable property or
// has prevented extensions; and whether it may hold a non-configurable
// read-only or accessor property. The invariant checks are skipped when not.
bool targetMayHaveNonConfigurableOrPreventedExtensions(JSObject* target);
bool targetMayHaveNonConfigurableReadOnlyOrAccessor(JSObject* target);

} // namespace ZVN
