#pragma once

// The host functions that exist only for the realm's link-time constants and
// shared builtin functions, and the hook through which the FFI library makes
// the realm's FFI structures.

#include "runtime/function/CallData.h"

namespace ZVN {

class JSGlobalObject;
class Structure;
class VM;

// A new private symbol described by the string of argument 0; a new symbol
// at every call.
EncodedJSValue createPrivateSymbolHostFunction(JSGlobalObject*, CallFrame*);
// Throws the TypeError of reading or writing "callee" (or "arguments" and
// "caller") where the function does not expose it.
EncodedJSValue throwArgumentsCalleeAndCallerTypeError(JSGlobalObject*, CallFrame*);

// The FFI library lies above the runtime: it installs the creators of its
// two structures when it initializes. Until then a realm that is asked for
// them ends the process.
struct FFIStructureCreators {
    // The structure of FFI function cells over the realm's Function.prototype.
    Structure* (*createFunctionStructure)(VM&, JSGlobalObject*);
    // A new FFICallback prototype, then the structure of callback cells over it.
    Structure* (*createCallbackStructure)(VM&, JSGlobalObject*);
};
void setFFIStructureCreators(const FFIStructureCreators*);

} // namespace ZVN
