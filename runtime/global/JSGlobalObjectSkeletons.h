#pragma once

// Helpers of the realm set-up for builtins made without a class of their
// own: plain native functions and built-in constructor structures.

#include "runtime/function/CallData.h"
#include "runtime/function/Intrinsic.h"

namespace KTL {
class String;
}

namespace ZVN {

class JSFunction;
class JSGlobalObject;
class JSObject;
class Structure;
class VM;

// A native function that is not a constructor.
JSFunction* createNativeFunction(VM&, JSGlobalObject*, unsigned length, const KTL::String& name, NativeFunction, Intrinsic = NoIntrinsic);
// The structure of a builtin constructor over `prototype` (marked as one).
Structure* createConstructorStructure(VM&, JSGlobalObject*, JSObject* prototype);

} // namespace ZVN
