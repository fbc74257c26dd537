#pragma once

// The DisposableStack and AsyncDisposableStack classes of a realm: their
// constructors (length 0, a read-only, non-enumerable, non-deletable
// "prototype"), their prototypes' property tables and the "disposed"
// getters. The stack objects themselves are JSDisposableStack and
// JSAsyncDisposableStack; the methods adopt, defer, use, move and dispose /
// disposeAsync are builtins written in script that work on their fields.

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class DisposableStackPrototype final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;
    // A plain object structure over `prototype` (Object.prototype).
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // A fresh prototype with its whole property table.
    static JSObject* create(VM&, JSGlobalObject*, Structure*);
};

class AsyncDisposableStackPrototype final : public JSObject {
public:
    using Base = JSObject;
    DECLARE_INFO;
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSObject* create(VM&, JSGlobalObject*, Structure*);
};

class DisposableStackConstructor final : public InternalFunction {
public:
    using Base = InternalFunction;
    DECLARE_INFO;
    // The built-in function structure over `prototype` (Function.prototype).
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static InternalFunction* create(VM&, Structure*, JSObject* prototype);
};

class AsyncDisposableStackConstructor final : public InternalFunction {
public:
    using Base = InternalFunction;
    DECLARE_INFO;
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static InternalFunction* create(VM&, Structure*, JSObject* prototype);
};

EncodedJSValue disposableStackPrototypeGetterDisposed(JSGlobalObject*, CallFrame*);
EncodedJSValue asyncDisposableStackPrototypeGetterDisposed(JSGlobalObject*, CallFrame*);

} // namespace ZVN
