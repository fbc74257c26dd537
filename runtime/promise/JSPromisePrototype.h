#pragma once

// Promise.prototype: "then" (the realm's intrinsic then function), "catch",
// Symbol.toStringTag "Promise", the builtins' private "then" (the same
// function) and, from the class's static table, "finally".
//
// Skeleton until the promise machinery exists: then and catch check their
// receiver and then throw "Promise.prototype.<name> is not implemented yet".

#include "runtime/object/JSFinalObject.h"

namespace ZVN {

class CallFrame;
class JSFunction;

class JSPromisePrototype final : public JSNonFinalObject {
public:
    DECLARE_INFO;

    // Cell type 33, no inline slots, over Object.prototype.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The prototype with its properties. "then" is the realm's link-time
    // "then" function, made here when the realm has none yet.
    static JSPromisePrototype* create(VM&, JSGlobalObject*, Structure*);
    // The native "then" of length 2 with its intrinsic: the function the
    // realm keeps as its link-time "then".
    static JSFunction* createIntrinsicThenFunction(VM&, JSGlobalObject*);

private:
    using JSNonFinalObject::JSNonFinalObject;
};

EncodedJSValue promiseProtoFuncThen(JSGlobalObject*, CallFrame*);
EncodedJSValue promiseProtoFuncCatch(JSGlobalObject*, CallFrame*);

} // namespace ZVN
