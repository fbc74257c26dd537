#include "runtime/function/BuiltinFunctionObjects.h"

#include "builtins/BuiltinExecutables.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSType.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

namespace ZVN {

FunctionExecutable* linkBuiltinExecutable(VM& vm, BuiltinFunction builtin)
{
    BuiltinExecutables& builtins = vm.builtinExecutables();
    return builtins.executable(builtin)->link(vm, nullptr, builtins.source(builtin), -1, 0, false);
}

JSFunction* createBuiltinFunction(VM& vm, JSGlobalObject* globalObject, BuiltinFunction builtin)
{
    FunctionExecutable* executable = linkBuiltinExecutable(vm, builtin);
    return JSFunction::create(vm, executable, globalObject, JSFunction::selectStructure(globalObject, executable));
}

JSFunction* putDirectBuiltinFunction(VM& vm, JSGlobalObject* globalObject, JSObject* object, PropertyName key, BuiltinFunction builtin, unsigned attributes)
{
    return object->putDirectBuiltinFunctionWithoutTransition(vm, globalObject, key, linkBuiltinExecutable(vm, builtin), attributes);
}

JSValue strictThisValue(JSValue thisValue)
{
    if (thisValue.isCell()) {
        JSType type = thisValue.asCell()->type();
        if (type >= GlobalObjectType && type <= WithScopeType)
            return jsUndefined();
    }
    return thisValue;
}

} // namespace ZVN
