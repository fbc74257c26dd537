#pragma once

// The wrapper through which a callable crosses into another realm (a
// ShadowRealm and the realm that made it): it lives in the receiving realm
// and forwards calls to the wrapped callable, wrapping arguments and result
// for the realm they enter. Only primitives and callables cross.
//
//   0 header   8 butterfly   16 scope (the receiving realm)   24 executable
//   32 targetFunction (never itself a wrapper)   40 nameMayBeNull
//   48 length (a double, 0 or more, +Infinity kept)
//
// Stand-in until function objects and host calls exist: the function part
// (scope and executable) is laid out here at the offsets of the function
// class and the class derives from the object class; the executable stays
// null, so calls through the wrapper, the ShadowRealm's private functions and
// the marking cell operations come with them. Wrapping is complete.

#include "runtime/object/JSObject.h"

namespace ZVN {

class CallFrame;
class JSString;

class JSRemoteFunction final : public JSObject {
public:
    DECLARE_INFO;

    // Wraps a callable for the receiving realm. When reading the target's
    // "length" or "name" threw, the wrapper is still returned and the
    // TypeError "wrapping returned function throws an error" is pending.
    static JSRemoteFunction* create(JSGlobalObject*, VM&, JSObject* target);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);

    JSObject* scope() const { return m_scope; }
    JSObject* targetFunction() const { return m_targetFunction; }
    JSString* nameMayBeNull() const { return m_nameMayBeNull; }
    double length() const { return m_length; }
    // The name "name" reports: the kept string, else the empty string.
    JSString* name(VM&) const;

    // The function part, the target and the name.
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static constexpr ptrdiff_t offsetOfScope() { return 16; }
    static constexpr ptrdiff_t offsetOfExecutableOrRareData() { return 24; }
    static constexpr ptrdiff_t offsetOfTargetFunction() { return 32; }
    static constexpr ptrdiff_t offsetOfNameMayBeNull() { return 40; }
    static constexpr ptrdiff_t offsetOfLength() { return 48; }

private:
    friend struct JSRemoteFunctionLayoutChecks;
    JSRemoteFunction(VM&, Structure*, JSGlobalObject* scope, JSObject* target);
    void copyNameAndLength(JSGlobalObject*, VM&);

    JSObject* m_scope;
    uintptr_t m_executableOrRareData { 0 };
    JSObject* m_targetFunction;
    JSString* m_nameMayBeNull { nullptr };
    double m_length { 0 };
};

// The host functions behind the wrappers: for JSFunction targets and for any
// other callable.
//
// Stand-ins until host calls exist: both throw the TypeError "not
// implemented yet".
EncodedJSValue callRemoteFunctionFastTarget(JSGlobalObject*, CallFrame*);
EncodedJSValue callRemoteFunctionGenericTarget(JSGlobalObject*, CallFrame*);

// Whether a value is a remote-function wrapper.
bool isRemoteFunction(JSValue);
// Callable in the sense of crossing realms: a function cell, or an object
// whose class gives call data for it.
bool isCallableForRealmCrossing(JSObject*);
// A value entering a realm: primitives as they are, callables wrapped, and
// anything else the TypeError "value passing between realms must be callable
// or primitive" (the empty value returned, unless an exception was pending
// already).
JSValue wrapValueForRealm(JSGlobalObject* realm, JSGlobalObject* callerRealm, JSValue);

template<typename Visitor>
void JSRemoteFunction::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* function = static_cast<JSRemoteFunction*>(cell);
    visitor.appendUnbarriered(reinterpret_cast<JSCell*>(function->structure()));
    visitor.markAuxiliary(function->butterfly());
    visitor.appendUnbarriered(static_cast<JSCell*>(function->m_scope));
    visitor.appendUnbarriered(reinterpret_cast<JSCell*>(function->m_executableOrRareData & ~uintptr_t(1)));
    visitor.appendUnbarriered(static_cast<JSCell*>(function->m_targetFunction));
    visitor.appendUnbarriered(reinterpret_cast<JSCell*>(function->m_nameMayBeNull));
}

} // namespace ZVN
