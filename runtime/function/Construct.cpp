#include "runtime/function/Construct.h"

#include "interpreter/Interpreter.h"
#include "runtime/error/Error.h"
#include "runtime/function/CallData.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

// A function object answers through the function class's construct target,
// which resolves and caches a bound function's ability; any other cell
// through its class.
CallData getConstructData(JSValue value)
{
    CallData data;
    if (!value.isCell())
        return data;
    JSCell* cell = value.asCell();
    if (cell->type() == JSFunctionType)
        JSFunction::constructTargetFor(cell, data);
    else
        cell->methodTable()->constructTargetFor(cell, data);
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
