#pragma once

// The realm's Function.prototype: a built-in function that accepts any
// arguments and returns undefined, cannot be constructed, has "length" 0
// and the empty "name", and carries toString, apply, call, bind, the legacy
// "arguments" and "caller" accessors and Symbol.hasInstance.

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class JSFunction;

class FunctionPrototypeObject final : public InternalFunction {
public:
    using Base = InternalFunction;
    DECLARE_INFO;

    // Internal-function kind; the prototype is null at first in the realm
    // set-up, which fills it in once Object.prototype exists.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Finished with "length" 0 and the empty name, without transitions.
    static FunctionPrototypeObject* create(VM&, Structure*);

    // Defines the methods in order and hands back the call, apply and
    // Symbol.hasInstance functions the realm keeps.
    void defineFunctionMethods(VM&, JSGlobalObject*, JSFunction** callFunction, JSFunction** applyFunction, JSFunction** hasInstanceFunction);

private:
    using InternalFunction::InternalFunction;
};

EncodedJSValue callFunctionPrototype(JSGlobalObject*, CallFrame*);
EncodedJSValue functionProtoFuncToString(JSGlobalObject*, CallFrame*);
EncodedJSValue functionProtoFuncBind(JSGlobalObject*, CallFrame*);
EncodedJSValue functionProtoFuncHasInstanceSymbol(JSGlobalObject*, CallFrame*);

// Whether script may read "arguments" and "caller" of the value: a sloppy,
// ordinary, public script function that is neither a builtin nor a class
// constructor.
bool isLegacyVisibleFunction(JSValue);

} // namespace ZVN
