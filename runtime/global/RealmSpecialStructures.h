#pragma once

// The makers of the realm's special structures, which the realm set-up
// registers in its lazy slots: the structures of functions of special kinds,
// of scopes, of the embedding interface's objects and of module records.

#include "runtime/global/LazyCellProperty.h"

namespace ZVN {

// Custom-getter functions, custom-setter functions, native functions that
// own a callable, wrapped functions of another realm.
extern const LazyCellProperty::Constant functionStructureConstants[4];
// The debugger scope, the with scope, the strict-eval activation, the module
// environment, callback constructors, callback functions, callback objects,
// raw-JSON objects.
extern const LazyCellProperty::Constant scopeAndCallbackStructureConstants[8];
// Records of modules written in script, synthetic module records.
extern const LazyCellProperty::Constant moduleRecordStructureConstants[2];
extern const LazyCellProperty::Constant moduleNamespaceObjectStructureConstant;

} // namespace ZVN
