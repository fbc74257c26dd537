#pragma once

// A function object whose [[Call]] and [[Construct]] are host functions:
// the base of most builtin constructors.
//
//   0 header   8 butterfly   16 callEntry   24 constructEntry
//   32 nameString (null until finished)   40 globalObject (the structure's realm)
//
// Stand-in until internal functions are built in full: construction,
// finishing, the name and the call targets only; no own marking of the name
// cell, no subclass structures, function realm or display name, and no
// debugger is told of new functions.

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
    JSString* nameString() const { return m_nameString; }
    JSGlobalObject* globalObject() const { return m_globalObject; }
    NativeFunction callEntry() const { return m_callEntry; }
    NativeFunction constructEntry() const { return m_constructEntry; }

    static void callTargetFor(JSCell*, CallData&);
    static void constructTargetFor(JSCell*, CallData&);

protected:
    InternalFunction(VM&, Structure*, NativeFunction call, NativeFunction construct);

private:
    friend struct InternalFunctionLayoutChecks;
    NativeFunction m_callEntry;
    NativeFunction m_constructEntry;
    JSString* m_nameString { nullptr };
    JSGlobalObject* m_globalObject;
};

} // namespace ZVN
