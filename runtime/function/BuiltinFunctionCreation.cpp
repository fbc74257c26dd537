#include "runtime/function/BuiltinFunctionCreation.h"

#include "builtins/BuiltinExecutables.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

namespace ZVN {

JSFunction* createBuiltinFunction(VM& vm, JSGlobalObject* globalObject, BuiltinFunction builtin)
{
    BuiltinExecutables& builtins = vm.builtinExecutables();
    UnlinkedFunctionExecutable* unlinked = builtins.executable(builtin);
    FunctionExecutable* executable = unlinked->link(vm, nullptr, builtins.source(builtin), -1, NoIntrinsic, false);
    return JSFunction::create(vm, executable, globalObject, JSFunction::selectStructure(globalObject, executable));
}

JSFunction* putDirectBuiltinFunction(VM& vm, JSGlobalObject* globalObject, JSObject* object, PropertyName key, BuiltinFunction builtin, unsigned attributes)
{
    JSFunction* function = createBuiltinFunction(vm, globalObject, builtin);
    object->putDirectWithoutTransition(vm, key, JSValue(function), attributes);
    return function;
}

} // namespace ZVN
