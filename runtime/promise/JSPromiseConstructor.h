#pragma once

// The Promise constructor: a script function whose code is the builtin
// "Promise" constructor, with "prototype", Symbol.species, "try",
// "isPromise" (with usePromiseIsPromise), "resolve" and "reject" defined at
// creation and "race", "all", "allSettled", "any" and "withResolvers" in the
// class's static table.
//
// Skeleton until the promise machinery exists: resolve and reject check
// their receiver and then throw "Promise.<name> is not implemented yet", as
// the combinators do; isPromise is complete.

#include "runtime/function/JSFunction.h"

namespace ZVN {

class JSPromisePrototype;

class JSPromiseConstructor final : public JSFunction {
public:
    DECLARE_INFO;

    // The function type, over the given prototype (Function.prototype).
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSPromiseConstructor* create(VM&, Structure*, JSPromisePrototype*);
};

EncodedJSValue promiseConstructorFuncResolve(JSGlobalObject*, CallFrame*);
EncodedJSValue promiseConstructorFuncReject(JSGlobalObject*, CallFrame*);
EncodedJSValue promiseConstructorFuncIsPromise(JSGlobalObject*, CallFrame*);

} // namespace ZVN
