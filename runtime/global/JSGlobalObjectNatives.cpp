// The realm's native functions that its set-up makes for every realm, its
// null setters and its function-structure tables.

#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/global/NullSetterFunction.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

// The job kind of a task queued by "enqueueJob".
static constexpr uint8_t enqueuedJobKind = 0x2f;

// Scope objects (the global object, the global lexical environment, lexical
// and module environments, strict eval activations and with scopes) are
// never seen as `this`.
static bool isScopeCell(JSValue value)
{
    if (!value.isCell())
        return false;
    JSType type = value.asCell()->type();
    return type >= GlobalObjectType && type <= WithScopeType;
}

static_assert(GlobalLexicalEnvironmentType == GlobalObjectType + 1 && WithScopeType == GlobalObjectType + 5);

EncodedJSValue globalFuncProtoSetter(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    if (thisValue.isUndefinedOrNull() || isScopeCell(thisValue)) {
        throwTypeError(globalObject, scope, "Object.prototype.__proto__ called on null or undefined"_s);
        return JSValue::encode(JSValue());
    }
    if (!thisValue.isObject())
        return JSValue::encode(jsUndefined());
    JSValue value = callFrame->argument(0);
    if (!value.isObject() && !value.isNull())
        return JSValue::encode(jsUndefined());
    JSObject* object = asObject(thisValue);
    scope.release();
    object->methodTable()->setPrototypeOf(object, globalObject, value, true);
    return JSValue::encode(jsUndefined());
}

EncodedJSValue globalFuncProtoGetter(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    if (isScopeCell(thisValue))
        thisValue = jsUndefined();
    if (thisValue.isObject()) {
        JSObject* object = asObject(thisValue);
        Structure* structure = object->structure();
        if (structure->typeInfoInlineFlags() & HasCustomGetPrototype) {
            scope.release();
            return JSValue::encode(object->methodTable()->getPrototypeOf(object, globalObject));
        }
        return JSValue::encode(structure->prototypeForObject(object));
    }
    JSObject* prototype = thisValue.synthesizePrototype(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(JSValue(prototype));
}

EncodedJSValue globalFuncSpeciesGetter(JSGlobalObject*, CallFrame* callFrame)
{
    JSValue thisValue = callFrame->thisValue();
    if (isScopeCell(thisValue))
        return JSValue::encode(jsUndefined());
    return JSValue::encode(thisValue);
}

EncodedJSValue globalFuncThrowTypeError(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "Type error"_s);
    return JSValue::encode(JSValue());
}

EncodedJSValue globalFuncEnqueueJob(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    std::array<JSValue, QueuedTask::maxArguments> arguments {
        callFrame->argument(0), callFrame->argument(1), callFrame->argument(2), callFrame->argument(3)
    };
    vm.microtaskQueue->enqueue(QueuedTask(globalObject, enqueuedJobKind, 0, arguments));
    return JSValue::encode(jsUndefined());
}

EncodedJSValue callNullSetterIgnoring(JSGlobalObject*, CallFrame*)
{
    return JSValue::encode(jsUndefined());
}

EncodedJSValue callNullSetterThrowing(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "Attempted to assign to readonly property."_s);
    return JSValue::encode(JSValue());
}

void JSGlobalObject::fillFunctionStructures(VM& vm, JSGlobalObject* globalObject, StructureID (&table)[numberOfFunctionStructures])
{
    using Kind = JSFunction::ScriptStructureKind;
    static constexpr Kind order[] = { Kind::SloppyWithPrototype, Kind::SloppyWithoutPrototype, Kind::StrictWithPrototype, Kind::StrictWithoutPrototype, Kind::Arrow };
    // Each structure is remembered before the next one is made: that
    // allocation may collect.
    for (Kind kind : order) {
        table[static_cast<unsigned>(kind)] = JSFunction::createScriptFunctionStructure(vm, globalObject, kind)->id();
        vm.writeBarrier(globalObject);
    }
}

const ClassInfo NullSetterFunction::s_info = ZVN_CLASS_INFO("Function", InternalFunction::info(), nullptr, cellTypeRange(NullSetterFunctionType, NullSetterFunctionType), NullSetterFunction);

static_assert(sizeof(NullSetterFunction) == 48);

NullSetterFunction::NullSetterFunction(VM& vm, Structure* structure, NativeFunction call)
    : InternalFunction(vm, structure, call, nullptr)
{
}

Structure* NullSetterFunction::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return Structure::create(vm, globalObject, prototype, TypeInfo(NullSetterFunctionType, HasCustomGetOwnProperty | ImplementsOrdinaryHasInstance), info(), NonArray, 0);
}

NullSetterFunction* NullSetterFunction::create(VM& vm, Structure* structure, bool ignoresAssignment)
{
    NativeFunction call = ignoresAssignment ? callNullSetterIgnoring : callNullSetterThrowing;
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, NullSetterFunction>();
    auto* function = new (memory) NullSetterFunction(vm, structure, call);
    // Both setters of a realm share one structure, so "length" and "name"
    // are added by transition: the second follows the first's.
    function->finishCreation(vm, 0, emptyString(), false);
    return function;
}

JSObject* JSGlobalObject::createNullSetterFunction(VM& vm, Structure* structure, bool ignoresAssignment)
{
    return NullSetterFunction::create(vm, structure, ignoresAssignment);
}

} // namespace ZVN
