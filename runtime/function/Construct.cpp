#include "runtime/function/Construct.h"

#include "interpreter/Interpreter.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// Bound functions are function objects with a native executable whose
// class answers through its cached construct ability; that class is not
// built yet, so a function object answers from its executable alone.
CallData getConstructData(JSValue value)
{
    CallData data;
    if (!value.isCell())
        return data;
    JSCell* cell = value.asCell();
    if (cell->type() != JSFunctionType) {
        cell->methodTable()->constructTargetFor(cell, data);
        return data;
    }
    auto* function = static_cast<JSFunction*>(cell);
    if (!function->isHostFunction()) {
        FunctionExecutable* executable = function->jsExecutable();
        if (!executable->unlinkedExecutable()->isConstructible())
            return data;
        data.type = CallData::Type::JS;
        data.js.functionExecutable = executable;
        data.js.scope = function->scope();
        return data;
    }
    NativeExecutable* executable = function->nativeExecutable();
    if (executable->constructor() == notAConstructorHostFunction)
        return data;
    data.type = CallData::Type::Native;
    data.native.function = executable->constructor();
    data.native.isBoundFunction = false;
    data.native.isWasm = false;
    return data;
}

JSObject* construct(JSGlobalObject* globalObject, const JSValue& constructor, const JSValue& newTarget, const MarkedArgumentBuffer& arguments,
    ASCIILiteral errorMessage)
{
    CallData data = getConstructData(constructor);
    if (data.type == CallData::Type::None) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, errorMessage);
        return nullptr;
    }
    return Interpreter::executeConstruct(asObject(constructor), data, arguments, newTarget);
}

} // namespace ZVN
