#include "runtime/iterator/DisposableStackClasses.h"

#include "builtins/BuiltinFunctions.h"
#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/error/Error.h"
#include "runtime/function/BuiltinFunctionObjects.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/ClassSlotNewTarget.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/LazyClassSlot.h"
#include "runtime/iterator/JSInternalFieldObjects.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/IndexingType.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <type_traits>

namespace ZVN {

const ClassInfo DisposableStackPrototype::s_info = ZVN_CLASS_INFO("DisposableStack", &JSObject::s_info, nullptr, noCellTypeRange(), DisposableStackPrototype);
const ClassInfo AsyncDisposableStackPrototype::s_info = ZVN_CLASS_INFO("AsyncDisposableStack", &JSObject::s_info, nullptr, noCellTypeRange(), AsyncDisposableStackPrototype);
const ClassInfo DisposableStackConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), DisposableStackConstructor);
const ClassInfo AsyncDisposableStackConstructor::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, cellTypeRange(InternalFunctionType, InternalFunctionType), AsyncDisposableStackConstructor);

namespace {

// What tells the two stacks apart.
struct StackKind {
    ASCIILiteral name;
    // The dispose method, also stored under the dispose symbol.
    const char* disposeName;
    const Identifier CommonIdentifiers::*disposeSymbol;
    BuiltinFunction adopt;
    BuiltinFunction defer;
    BuiltinFunction dispose;
    // Defined after the symbol alias, in this order.
    const char* laterNames[2];
    BuiltinFunction later[2];
    NativeFunction disposedGetter;
    LazyClassSlot& (JSGlobalObject::*slot)();
};

const StackKind syncKind = {
    "DisposableStack"_s,
    "dispose",
    &CommonIdentifiers::symbolDispose,
    BuiltinFunction::DisposableStackPrototypeAdopt,
    BuiltinFunction::DisposableStackPrototypeDefer,
    BuiltinFunction::DisposableStackPrototypeDispose,
    { "use", "move" },
    { BuiltinFunction::DisposableStackPrototypeUse, BuiltinFunction::DisposableStackPrototypeMove },
    disposableStackPrototypeGetterDisposed,
    &JSGlobalObject::disposableStackClass,
};

const StackKind asyncKind = {
    "AsyncDisposableStack"_s,
    "disposeAsync",
    &CommonIdentifiers::symbolAsyncDispose,
    BuiltinFunction::AsyncDisposableStackPrototypeAdopt,
    BuiltinFunction::AsyncDisposableStackPrototypeDefer,
    BuiltinFunction::AsyncDisposableStackPrototypeDisposeAsync,
    { "move", "use" },
    { BuiltinFunction::AsyncDisposableStackPrototypeMove, BuiltinFunction::AsyncDisposableStackPrototypeUse },
    asyncDisposableStackPrototypeGetterDisposed,
    &JSGlobalObject::asyncDisposableStackClass,
};

JSObject* createPrototype(VM& vm, JSGlobalObject* globalObject, Structure* structure, const StackKind& kind)
{
    constexpr unsigned DontEnum = PropertyAttribute::DontEnum;
    JSObject* prototype = JSObject::create(vm, structure);
    putDirectBuiltinFunction(vm, globalObject, prototype, Identifier::fromString(vm, "adopt"), kind.adopt, DontEnum);
    putDirectBuiltinFunction(vm, globalObject, prototype, Identifier::fromString(vm, "defer"), kind.defer, DontEnum);
    JSFunction* dispose = putDirectBuiltinFunction(vm, globalObject, prototype, Identifier::fromString(vm, kind.disposeName), kind.dispose, DontEnum);
    prototype->putDirectNativeGetter(vm, globalObject, Identifier::fromString(vm, "disposed"), kind.disposedGetter, 0, PropertyAttribute::Accessor | DontEnum);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames.get()->*kind.disposeSymbol, JSValue(dispose), DontEnum);
    for (unsigned i = 0; i < 2; ++i)
        putDirectBuiltinFunction(vm, globalObject, prototype, Identifier::fromString(vm, kind.laterNames[i]), kind.later[i], DontEnum);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->symbolToStringTag, JSValue(JSString::create(vm, String(kind.name))),
        PropertyAttribute::ReadOnly | DontEnum);
    return prototype;
}

InternalFunction* createConstructor(VM& vm, Structure* structure, JSObject* prototype, const StackKind& kind, NativeFunction call, NativeFunction construct)
{
    InternalFunction* constructor = InternalFunction::create(vm, structure, call, construct);
    constructor->finishCreation(vm, 0, String(kind.name), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    return constructor;
}

constexpr unsigned capabilityField = JSDisposableStack::disposableStackFieldCapability;
static_assert(JSAsyncDisposableStack::Capability == capabilityField);

template<const StackKind& kind>
EncodedJSValue callStackConstructor(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwConstructorCannotBeCalledAsFunctionTypeError(globalObject, scope, kind.name);
    return JSValue::encode(JSValue());
}

// A new stack, pending, with an empty list of resources.
template<typename Stack, const StackKind& kind>
EncodedJSValue constructStack(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    Structure* structure = classStructureForNewTarget(globalObject, callFrame, kind.slot);
    if (!structure)
        return JSValue::encode(JSValue());
    Stack* stack;
    if constexpr (std::is_same_v<Stack, JSDisposableStack>)
        stack = JSDisposableStack::create(vm, structure);
    else
        stack = JSAsyncDisposableStack::createWithInitialValues(vm, structure);
    JSArray* resources = JSArray::tryCreate(vm, globalObject->arrayStructureForIndexingType(IsArray | UndecidedShape), 0);
    if (!resources) {
        throwOutOfMemoryError(globalObject, scope);
        return JSValue::encode(JSValue());
    }
    stack->setInternalField(vm, capabilityField, JSValue(resources));
    return JSValue::encode(JSValue(stack));
}

} // namespace

EncodedJSValue disposableStackPrototypeGetterDisposed(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue thisValue = callFrame->thisValue();
    auto* stack = thisValue.isCell() ? jsDynamicCast<JSDisposableStack>(thisValue.asCell()) : nullptr;
    if (!stack) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, "DisposableStack.prototype.disposed getter requires that |this| be a DisposableStack object"_s);
        return JSValue::encode(JSValue());
    }
    return JSValue::encode(jsBoolean(stack->internalField(JSDisposableStack::disposableStackFieldState) == jsNumber(JSDisposableStack::DisposableStackStateDisposed)));
}

// The message names a DisposableStack object for the async stack too.
EncodedJSValue asyncDisposableStackPrototypeGetterDisposed(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue thisValue = callFrame->thisValue();
    auto* stack = thisValue.isCell() ? jsDynamicCast<JSAsyncDisposableStack>(thisValue.asCell()) : nullptr;
    if (!stack) {
        ThrowScope scope(globalObject->vm());
        throwTypeError(globalObject, scope, "AsyncDisposableStack.prototype.disposed getter requires that |this| be a DisposableStack object"_s);
        return JSValue::encode(JSValue());
    }
    return JSValue::encode(jsBoolean(stack->internalField(JSAsyncDisposableStack::State) == jsNumber(JSDisposableStack::DisposableStackStateDisposed)));
}

Structure* DisposableStackPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

JSObject* DisposableStackPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    return createPrototype(vm, globalObject, structure, syncKind);
}

Structure* AsyncDisposableStackPrototype::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(ObjectType), info());
}

JSObject* AsyncDisposableStackPrototype::create(VM& vm, JSGlobalObject* globalObject, Structure* structure)
{
    return createPrototype(vm, globalObject, structure, asyncKind);
}

Structure* DisposableStackConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(InternalFunctionType, ImplementsOrdinaryHasInstance), info());
}

InternalFunction* DisposableStackConstructor::create(VM& vm, Structure* structure, JSObject* prototype)
{
    return createConstructor(vm, structure, prototype, syncKind, callStackConstructor<syncKind>, constructStack<JSDisposableStack, syncKind>);
}

Structure* AsyncDisposableStackConstructor::createStructure(VM& vm, JSGlobalObject* globalObject, JSValue prototype)
{
    return LazyClassSlot::createClassStructure(vm, globalObject, prototype, TypeInfo(InternalFunctionType, ImplementsOrdinaryHasInstance), info());
}

InternalFunction* AsyncDisposableStackConstructor::create(VM& vm, Structure* structure, JSObject* prototype)
{
    return createConstructor(vm, structure, prototype, asyncKind, callStackConstructor<asyncKind>, constructStack<JSAsyncDisposableStack, asyncKind>);
}

} // namespace ZVN
