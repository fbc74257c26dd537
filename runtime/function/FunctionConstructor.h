#pragma once

// The realm's Function constructor: an internal function ("Function",
// length 1) whose "prototype" is the realm's Function.prototype. Called or
// constructed it turns strings into a script function; that needs the
// parser behind dynamic functions, and until it exists both entries throw
// "Function is not implemented yet".

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class FunctionConstructor final : public InternalFunction {
public:
    // Record "Function", a child of the internal-function record.
    DECLARE_INFO;

    // Over Function.prototype: InternalFunctionType.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // The cell with FunctionConstructor::call and ::construct, finished with
    // "length", "name" and "prototype" (fixed).
    static FunctionConstructor* create(VM&, Structure*, JSObject* functionPrototype);
    void finishCreation(VM&, JSObject* functionPrototype);

    static EncodedJSValue call(JSGlobalObject*, CallFrame*);
    static EncodedJSValue construct(JSGlobalObject*, CallFrame*);

private:
    using InternalFunction::InternalFunction;
};

} // namespace ZVN
