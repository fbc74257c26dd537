#pragma once

// A function object whose [[Call]] and [[Construct]] are host functions:
// the base of most builtin constructors.
//
//   0 header   8 butterfly   16 callEntry   24 constructEntry
//   32 nameString (null until finished)   40 globalObject (the structure's realm)
//
// Finishing tells no debugger of the new function yet: the VM has no
// debugger list until the debugger exists.

#include "runtime/function/CallData.h"
#include "runtime/object/JSObject.h"

namespace ZVN {

class JSString;

class InternalFunction : public JSObject {
public:
    DECLARE_INFO;

    // Allocates an internal function cell of the structure; a null construct
    // entry means "not a constructor".
    static InternalFunction* create(VM&, Structure*, NativeFunction call, NativeFunction construct);

    // "length" (an int32 below 2^31, else a double) then "name", both
    // read-only and not enumerable, without structure transitions when
    // asked (realm set-up) or by ordinary addition.
    void finishCreation(VM&, unsigned length, const String& name, bool addWithoutTransitions);

    String name() const;
    // An own "displayName" data property that is a non-empty string, else
    // the name.
    String displayName(VM&);
    // The name diagnostics show, running no script: an own "displayName"
    // data string, else the function's own name.
    String calculatedDisplayName(VM&);
    JSString* nameString() const { return m_nameString; }
    JSGlobalObject* globalObject() const { return m_globalObject; }
    NativeFunction callEntry() const { return m_callEntry; }
    NativeFunction constructEntry() const { return m_constructEntry; }
    // Read by the JIT's native call trampolines.
    static constexpr ptrdiff_t offsetOfCallEntry() { return 16; }
    static constexpr ptrdiff_t offsetOfConstructEntry() { return 24; }
    static constexpr ptrdiff_t offsetOfGlobalObject() { return 40; }

    static void callTargetFor(JSCell*, CallData&);
    static void constructTargetFor(JSCell*, CallData&);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    // The structure of an instance that a builtin constructor makes when
    // new.target (an object other than the constructor) asks for another
    // prototype; the base structure comes from new.target's realm. Null with
    // an exception pending on failure.
    static Structure* createSubclassStructure(JSGlobalObject*, JSObject* newTarget, Structure* baseClass);

protected:
    InternalFunction(VM&, Structure*, NativeFunction call, NativeFunction construct);

private:
    friend struct InternalFunctionLayoutChecks;
    NativeFunction m_callEntry;
    NativeFunction m_constructEntry;
    JSString* m_nameString { nullptr };
    JSGlobalObject* m_globalObject;
};

// The realm of a function object: bound functions and realm-crossing
// wrappers answer for their targets. The throwing form reports a revoked
// proxy as a TypeError and returns null; the other form returns null.
JSGlobalObject* getFunctionRealm(JSGlobalObject*, JSObject*);
JSGlobalObject* getFunctionRealm(JSObject*);

} // namespace ZVN
