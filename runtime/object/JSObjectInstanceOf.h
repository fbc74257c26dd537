#pragma once

#include "runtime/function/CallData.h"

namespace ZVN {

// The builtins' private "instanceOf": OrdinaryHasInstance's walk of argument
// 0 (the value) for argument 1 (the prototype), answered as a boolean. Only
// the engine's own builtins call it, always with both arguments, so the
// count is not checked.
EncodedJSValue instanceOfPrivateHostFunction(JSGlobalObject*, CallFrame*);

} // namespace ZVN
