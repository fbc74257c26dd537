#pragma once

// A native function that owns a callable object of the embedder's (and its
// name buffer), released when the function dies.
//
// Stand-in: the class record and the realm's structure only; creation, the
// call through the owned callable and its release are not built yet.

#include "runtime/function/JSFunction.h"

namespace ZVN {

class JSNativeStdFunction final : public JSFunction {
public:
    DECLARE_INFO;
    // Over `prototype` (Function.prototype), marked as one.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
};

} // namespace ZVN
