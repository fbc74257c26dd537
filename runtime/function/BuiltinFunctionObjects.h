#pragma once

// Function objects of the builtins written in script, made for a realm:
// the VM's unlinked executable of the builtin, linked without a parent
// executable, in a function cell of the realm's structure for its kind.

#include "builtins/BuiltinFunctions.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

class FunctionExecutable;
class JSFunction;
class JSGlobalObject;
class JSObject;
class PropertyName;
class VM;

FunctionExecutable* linkBuiltinExecutable(VM&, BuiltinFunction);
JSFunction* createBuiltinFunction(VM&, JSGlobalObject*, BuiltinFunction);
// Adds it to an object not yet seen by script, without a transition.
JSFunction* putDirectBuiltinFunction(VM&, JSGlobalObject*, JSObject*, PropertyName, BuiltinFunction, unsigned attributes);

// The generator of a static property table's builtin entry.
template<BuiltinFunction builtin>
FunctionExecutable* builtinExecutableGenerator(VM& vm)
{
    return linkBuiltinExecutable(vm, builtin);
}

// The this value of a strict builtin: unchanged, except that an environment
// object (the global object, the lexical, module and strict-eval
// environments and with scopes) counts as undefined.
JSValue strictThisValue(JSValue);

} // namespace ZVN
