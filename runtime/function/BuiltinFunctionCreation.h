#pragma once

// Function objects of the builtins written in script, for the set-ups that
// install them as methods: the VM's unlinked executable of the builtin,
// linked to the realm with no top-level executable and no intrinsic, closed
// over the global object with the realm's structure for its kind.

#include "builtins/BuiltinFunctions.h"

namespace ZVN {

class Identifier;
class JSFunction;
class JSGlobalObject;
class JSObject;
class PropertyName;
class VM;

JSFunction* createBuiltinFunction(VM&, JSGlobalObject*, BuiltinFunction);
// Adds it to an object not yet seen by script, without a transition.
JSFunction* putDirectBuiltinFunction(VM&, JSGlobalObject*, JSObject*, PropertyName, BuiltinFunction, unsigned attributes);

} // namespace ZVN
