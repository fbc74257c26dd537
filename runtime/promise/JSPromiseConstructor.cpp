#include "runtime/promise/JSPromiseConstructor.h"

#include "builtins/BuiltinExecutables.h"
#include "interpreter/CallFrame.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/options/Options.h"
#include "runtime/promise/JSPromise.h"
#include "runtime/promise/JSPromisePrototype.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static constexpr char promiseConstructorOwner[] = "Promise.";
// The realm's Promise species accessor among its five.
static constexpr unsigned promiseSpeciesAccessor = 4;

template<size_t size>
static constexpr StaticPropertyEntry promiseStaticFunction(const char (&name)[size], unsigned length, uint8_t intrinsic, NativeFunction function)
{
    return { name, size, PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, intrinsic, reinterpret_cast<uint64_t>(function), length };
}

static const StaticPropertyEntry promiseConstructorEntries[] = {
    promiseStaticFunction("resolve", 1, PromiseConstructorResolveIntrinsic, promiseConstructorFuncResolve),
    promiseStaticFunction("reject", 1, PromiseConstructorRejectIntrinsic, promiseConstructorFuncReject),
    promiseStaticFunction("race", 1, 0, notImplementedNative<promiseConstructorOwner>),
    promiseStaticFunction("all", 1, 0, notImplementedNative<promiseConstructorOwner>),
    promiseStaticFunction("allSettled", 1, 0, notImplementedNative<promiseConstructorOwner>),
    promiseStaticFunction("any", 1, 0, notImplementedNative<promiseConstructorOwner>),
    promiseStaticFunction("withResolvers", 0, 0, notImplementedNative<promiseConstructorOwner>),
};
static const StaticPropertyTableData<7> promiseConstructorTable { promiseConstructorEntries };

const ClassInfo JSPromiseConstructor::s_info = ZVN_CLASS_INFO("Function", &JSFunction::s_info, &promiseConstructorTable.table, cellTypeRange(JSFunctionType, JSFunctionType), JSPromiseConstructor);

// Promise.resolve and Promise.reject take any object as their receiver.
static EncodedJSValue promiseStaticWithObjectReceiver(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    if (!strictThisValue(callFrame->thisValue()).isObject()) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, "|this| is not an object"_s);
        return JSValue::encode(JSValue());
    }
    return throwNotImplementedForCallee(globalObject, callFrame, promiseConstructorOwner);
}

EncodedJSValue promiseConstructorFuncResolve(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return promiseStaticWithObjectReceiver(globalObject, callFrame);
}

EncodedJSValue promiseConstructorFuncReject(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return promiseStaticWithObjectReceiver(globalObject, callFrame);
}

EncodedJSValue promiseConstructorFuncIsPromise(JSGlobalObject*, CallFrame* callFrame)
{
    JSValue argument = callFrame->argument(0);
    return JSValue::encode(jsBoolean(argument.isCell() && argument.asCell()->type() == JSPromiseType));
}

Structure* JSPromiseConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(JSFunctionType, HasCustomGetOwnProperty | ImplementsOrdinaryHasInstance | UsesStaticPropertyTable), info());
}

// The realm's species accessor for Promise; a realm that has not made its
// accessors yet gets a fresh one of the same shape.
static GetterSetter* speciesAccessor(VM& vm, JSGlobalObject* globalObject)
{
    if (GetterSetter* accessor = globalObject->speciesGetterSetter(promiseSpeciesAccessor))
        return accessor;
    JSFunction* getter = JSFunction::create(vm, globalObject, 0, String("get [Symbol.species]"_s), globalFuncSpeciesGetter, 0, SpeciesGetterIntrinsic);
    return GetterSetter::create(vm, globalObject, getter, nullptr);
}

JSPromiseConstructor* JSPromiseConstructor::create(VM& vm, Structure* structure, JSPromisePrototype* prototype)
{
    JSGlobalObject* globalObject = structure->realm();
    FunctionExecutable* executable = linkBuiltinExecutable(vm, BuiltinFunction::PromiseConstructor);
    auto* constructor = static_cast<JSPromiseConstructor*>(JSFunction::create(vm, executable, globalObject, structure));
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),
        PropertyAttribute::DontEnum | PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete);
    constructor->putDirectAccessorWithoutTransition(vm, vm.propertyNames->symbolSpecies, speciesAccessor(vm, globalObject),
        PropertyAttribute::Accessor | PropertyAttribute::DontEnum | PropertyAttribute::ReadOnly);
    constructor->putDirectWithoutTransition(vm, Identifier::fromString(vm, "try"), JSValue(createBuiltinFunction(vm, globalObject, BuiltinFunction::PromiseTry)),
        PropertyAttribute::DontEnum);
    if (Options::usePromiseIsPromise())
        constructor->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "isPromise"), 1, promiseConstructorFuncIsPromise, 0, PropertyAttribute::DontEnum);
    constructor->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "resolve"), 1, promiseConstructorFuncResolve, PromiseConstructorResolveIntrinsic, PropertyAttribute::DontEnum);
    constructor->putDirectNativeFunction(vm, globalObject, Identifier::fromString(vm, "reject"), 1, promiseConstructorFuncReject, PromiseConstructorRejectIntrinsic, PropertyAttribute::DontEnum);
    return constructor;
}

} // namespace ZVN
