#pragma once

// The embedding interface's objects: callback objects (whose behaviour an
// embedder's class chain supplies), callback constructors and callback
// functions.
//
// Stand-ins: the class records and the realm's structures only; the
// embedder's classes, creation, the property protocol, calls and
// constructions are not built yet.

#include "runtime/function/InternalFunction.h"

namespace ZVN {

class JSCallbackObject final : public JSObject {
public:
    DECLARE_INFO;
    // Over `prototype` (Object.prototype), marked as one.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
};

class JSCallbackConstructor final : public JSObject {
public:
    DECLARE_INFO;
    // Over `prototype` (Object.prototype), marked as one.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
};

class JSCallbackFunction final : public InternalFunction {
public:
    DECLARE_INFO;
    // Over `prototype` (Function.prototype), marked as one.
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
};

} // namespace ZVN
