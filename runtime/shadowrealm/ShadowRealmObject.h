#pragma once

// The ShadowRealm class: the instance cell that holds a realm of its own,
// the prototype (Symbol.toStringTag, and "evaluate" and "importValue" from
// the class's static table: builtins written in script) and the
// constructor ("ShadowRealm", length 0; calling it throws, constructing it
// makes a new realm).
//
//   instance: 0 header   8 butterfly   16 the realm's global object
//
// Not yet: the realm's host functions evalInRealm, importInRealm and
// moveFunctionToRealm come with evaluation and module loading.

#include "runtime/function/InternalFunction.h"
#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class AbstractSlotVisitor;
class CallFrame;
class SlotVisitor;

class ShadowRealmObject final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Cell type ShadowRealmType over the given prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // An instance of a new structure of its own, with its own
    // Symbol.toStringTag and the realm given.
    static ShadowRealmObject* create(VM&, Structure*, JSGlobalObject* realm);

    JSGlobalObject* globalObject() const { return m_globalObject; }

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    // Through create only.
    ShadowRealmObject(VM& vm, Structure* structure)
        : JSNonFinalObject(vm, structure)
    {
    }

private:
    JSGlobalObject* m_globalObject { nullptr };
};

class ShadowRealmPrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;
    // Cell type 33 over Object.prototype, no inline slots.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Allocates the prototype and gives it Symbol.toStringTag "ShadowRealm".
    static ShadowRealmPrototype* create(VM&, JSGlobalObject*, Structure*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

class ShadowRealmConstructor final : public InternalFunction {
public:
    DECLARE_INFO;
    // The internal-function type over Function.prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // "length" 0, "name" "ShadowRealm", "prototype" (read-only, not
    // enumerable, not deletable).
    static ShadowRealmConstructor* create(VM&, Structure*, ShadowRealmPrototype*);

    // "calling ShadowRealm constructor without new is invalid".
    static EncodedJSValue call(JSGlobalObject*, CallFrame*);
    // Ignores its arguments and new.target: a new instance over the
    // constructor's own prototype, holding the realm that the constructing
    // realm's hook derives.
    static EncodedJSValue construct(JSGlobalObject*, CallFrame*);
};

} // namespace ZVN
