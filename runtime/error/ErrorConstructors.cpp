#include "runtime/error/ErrorConstructors.h"

#include "interpreter/CallFrame.h"
#include "runtime/error/SuppressedError.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/StaticPropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/SmallStrings.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include "ktl/text/StringConcatenate.h"

#include <new>

namespace ZVN {

// Error.prototype's static table: "toString", reified on first lookup.
static const StaticPropertyEntry errorPrototypeEntries[] = {
    { "toString", sizeof("toString"), PropertyAttribute::DontEnum | StaticPropertyEntry::HostFunctionKind, 0, reinterpret_cast<uint64_t>(&hostErrorToString), 0 },
};
static const StaticPropertyTableData<1> errorPrototypeTable { errorPrototypeEntries };

const ClassInfo ErrorPrototypeObject::s_info = ZVN_CLASS_INFO("Object", &JSObject::s_info, &errorPrototypeTable.table, noCellTypeRange(), ErrorPrototypeObject);
const ClassInfo ErrorConstructorFunction::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), ErrorConstructorFunction);
const ClassInfo NativeErrorConstructorFunction::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), NativeErrorConstructorFunction);
const ClassInfo AggregateErrorConstructorFunction::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), AggregateErrorConstructorFunction);
const ClassInfo SuppressedErrorConstructorFunction::s_info = ZVN_CLASS_INFO("Function", &InternalFunction::s_info, nullptr, noCellTypeRange(), SuppressedErrorConstructorFunction);

ASCIILiteral errorTypeName(ErrorType type)
{
    static constexpr ASCIILiteral names[] = { "Error"_s, "EvalError"_s, "RangeError"_s, "ReferenceError"_s, "SyntaxError"_s,
        "TypeError"_s, "URIError"_s, "AggregateError"_s, "SuppressedError"_s, "OutOfMemoryError"_s };
    return names[static_cast<uint8_t>(type)];
}

void finishErrorPrototype(JSObject* prototype, VM& vm, const String& name)
{
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->name, JSValue(jsString(vm, name)), PropertyAttribute::DontEnum);
    prototype->putDirectWithoutTransition(vm, vm.propertyNames->message, JSValue(vm.smallStrings.emptyString()), PropertyAttribute::DontEnum);
}

void finishAggregateErrorPrototype(JSObject* prototype, VM& vm)
{
    finishErrorPrototype(prototype, vm, String("AggregateError"_s));
}

void finishSuppressedErrorPrototype(JSObject* prototype, VM& vm)
{
    finishErrorPrototype(prototype, vm, String("SuppressedError"_s));
}

template<typename Constructor>
static Constructor* allocateConstructor(VM& vm, Structure* structure, NativeFunction call, NativeFunction construct)
{
    static_assert(sizeof(Constructor) == sizeof(InternalFunction));
    void* memory = vm.heapClient.allocateCell<ClassSpace::InternalFunction, Constructor>();
    return new (memory) Constructor(vm, structure, call, construct);
}

// "length", "name" and the read-only, undeletable "prototype".
static void finishErrorConstructor(InternalFunction* constructor, VM& vm, JSObject* prototype, unsigned length, ErrorType type)
{
    constructor->finishCreation(vm, length, String(errorTypeName(type)), true);
    constructor->putDirectWithoutTransition(vm, vm.propertyNames->prototype, JSValue(prototype), PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
}

ErrorConstructorFunction* ErrorConstructorFunction::create(VM& vm, Structure* structure)
{
    return allocateConstructor<ErrorConstructorFunction>(vm, structure, callErrorConstructor, constructErrorConstructor);
}

void ErrorConstructorFunction::finishCreation(VM& vm, JSObject* prototype)
{
    finishErrorConstructor(this, vm, prototype, 1, ErrorType::Error);
    uint32_t limit = Options::defaultErrorStackTraceLimit();
    JSValue limitValue = limit < 0x80000000u ? jsNumber(static_cast<int32_t>(limit)) : jsNumber(static_cast<double>(limit));
    putDirectWithoutTransition(vm, vm.propertyNames->stackTraceLimit, limitValue, 0);
    // The functions belong to the realm of the prototype's structure.
    JSGlobalObject* realm = prototype->structure()->realm();
    RELEASE_ASSERT(realm);
    putDirectNativeFunction(vm, realm, vm.propertyNames->captureStackTrace, 0, errorConstructorCaptureStackTrace, 0, PropertyAttribute::DontEnum);
    // Intrinsic numbers come with the JIT's intrinsic table; none yet.
    putDirectNativeFunction(vm, realm, Identifier::fromString(vm, "isError"), 1, errorConstructorIsError, 0, PropertyAttribute::DontEnum);
}

NativeErrorConstructorFunction* NativeErrorConstructorFunction::create(VM& vm, Structure* structure, ErrorType type)
{
    return allocateConstructor<NativeErrorConstructorFunction>(vm, structure, callNativeErrorConstructor(type), constructNativeErrorConstructor(type));
}

void NativeErrorConstructorFunction::finishCreation(VM& vm, JSObject* prototype, ErrorType type)
{
    finishErrorConstructor(this, vm, prototype, 1, type);
}

AggregateErrorConstructorFunction* AggregateErrorConstructorFunction::create(VM& vm, Structure* structure)
{
    return allocateConstructor<AggregateErrorConstructorFunction>(vm, structure, callAggregateErrorConstructor, constructAggregateErrorConstructor);
}

void AggregateErrorConstructorFunction::finishCreation(VM& vm, JSObject* prototype)
{
    finishErrorConstructor(this, vm, prototype, 2, ErrorType::AggregateError);
}

SuppressedErrorConstructorFunction* SuppressedErrorConstructorFunction::create(VM& vm, Structure* structure)
{
    return allocateConstructor<SuppressedErrorConstructorFunction>(vm, structure, callSuppressedErrorConstructor, constructSuppressedErrorConstructor);
}

void SuppressedErrorConstructorFunction::finishCreation(VM& vm, JSObject* prototype)
{
    finishErrorConstructor(this, vm, prototype, 3, ErrorType::SuppressedError);
}

// Host functions.

static EncodedJSValue throwErrorConstructorNotImplemented(JSGlobalObject* globalObject, ErrorType type)
{
    ThrowScope scope(globalObject->vm());
    return JSValue::encode(throwNotImplementedYet(globalObject, scope, errorTypeName(type)));
}

// The structure a native error constructor gives its error objects: the
// realm's structure for the type, or, for a new.target other than the
// callee, the one derived from new.target's "prototype" over its own realm's
// structure for the type. Null with an exception pending when deriving threw.
static Structure* nativeErrorStructure(JSGlobalObject* globalObject, CallFrame* callFrame, ErrorType type, bool isConstruct)
{
    if (!isConstruct)
        return globalObject->errorStructure(type);
    JSObject* callee = callFrame->jsCallee();
    // A construct frame carries new.target in its this slot.
    JSValue newTarget = callFrame->thisValue();
    if (newTarget == JSValue(callee))
        return globalObject->errorStructure(type);
    JSObject* target = newTarget.isObject() ? asObject(newTarget) : callee;
    JSGlobalObject* realm = getFunctionRealm(target);
    if (!realm)
        realm = globalObject;
    return InternalFunction::createSubclassStructure(globalObject, target, realm->errorStructure(type));
}

template<ErrorType type, bool isConstruct>
static EncodedJSValue nativeErrorConstructorEntry(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    JSValue message = callFrame->argument(0);
    JSValue options = callFrame->argument(1);
    Structure* structure = nativeErrorStructure(globalObject, callFrame, type, isConstruct);
    if (vm.exceptionAfterServicingTraps() || !structure)
        return JSValue::encode(JSValue());
    ErrorInstance* error = ErrorInstance::create(globalObject, structure, message, options, nullptr, 0, type, false);
    return JSValue::encode(error ? JSValue(error) : JSValue());
}

// Error(message, options) and new Error(...): as the native types, and a
// new.target other than the callee also keeps its own frames out of the
// captured stack.
template<bool isConstruct>
static EncodedJSValue errorConstructorEntry(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    Structure* structure = nativeErrorStructure(globalObject, callFrame, ErrorType::Error, isConstruct);
    if (vm.exceptionAfterServicingTraps() || !structure)
        return JSValue::encode(JSValue());
    JSObject* caller = nullptr;
    if (isConstruct && callFrame->thisValue() != JSValue(callFrame->jsCallee()) && callFrame->thisValue().isObject())
        caller = asObject(callFrame->thisValue());
    ErrorInstance* error = ErrorInstance::create(globalObject, structure, callFrame->argument(0), callFrame->argument(1), nullptr, 0, ErrorType::Error, false, caller);
    return JSValue::encode(error ? JSValue(error) : JSValue());
}

EncodedJSValue callErrorConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return errorConstructorEntry<false>(globalObject, callFrame);
}

EncodedJSValue constructErrorConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return errorConstructorEntry<true>(globalObject, callFrame);
}

template<bool isConstruct>
static NativeFunction nativeErrorConstructorEntryFor(ErrorType type)
{
    static constexpr NativeFunction entries[] = { nativeErrorConstructorEntry<ErrorType::EvalError, isConstruct>,
        nativeErrorConstructorEntry<ErrorType::RangeError, isConstruct>, nativeErrorConstructorEntry<ErrorType::ReferenceError, isConstruct>,
        nativeErrorConstructorEntry<ErrorType::SyntaxError, isConstruct>, nativeErrorConstructorEntry<ErrorType::TypeError, isConstruct>,
        nativeErrorConstructorEntry<ErrorType::URIError, isConstruct> };
    uint8_t index = static_cast<uint8_t>(type);
    RELEASE_ASSERT(index >= 1 && index <= 6);
    return entries[index - 1];
}

NativeFunction callNativeErrorConstructor(ErrorType type)
{
    return nativeErrorConstructorEntryFor<false>(type);
}

NativeFunction constructNativeErrorConstructor(ErrorType type)
{
    return nativeErrorConstructorEntryFor<true>(type);
}

EncodedJSValue callAggregateErrorConstructor(JSGlobalObject* globalObject, CallFrame*)
{
    return throwErrorConstructorNotImplemented(globalObject, ErrorType::AggregateError);
}

EncodedJSValue constructAggregateErrorConstructor(JSGlobalObject* globalObject, CallFrame*)
{
    return throwErrorConstructorNotImplemented(globalObject, ErrorType::AggregateError);
}

// Arguments: error, suppressed, message. The empty value when the message
// conversion threw.
static EncodedJSValue encodeSuppressedError(JSGlobalObject* globalObject, VM& vm, Structure* structure, CallFrame* callFrame)
{
    ErrorInstance* error = createSuppressedError(globalObject, vm, structure, callFrame->argument(0), callFrame->argument(1), callFrame->argument(2), nullptr, 0, false);
    return JSValue::encode(error ? JSValue(error) : JSValue());
}

EncodedJSValue callSuppressedErrorConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    Structure* structure = globalObject->nativeErrorClass(ErrorType::SuppressedError).structure(globalObject);
    return encodeSuppressedError(globalObject, vm, structure, callFrame);
}

EncodedJSValue constructSuppressedErrorConstructor(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    JSObject* callee = callFrame->jsCallee();
    // A construct frame carries new.target in its this slot.
    JSValue newTarget = callFrame->thisValue();
    Structure* structure;
    if (newTarget == JSValue(callee))
        structure = globalObject->nativeErrorClass(ErrorType::SuppressedError).structure(globalObject);
    else {
        JSObject* target = newTarget.isObject() ? asObject(newTarget) : callee;
        JSGlobalObject* realm = getFunctionRealm(target);
        if (!realm)
            realm = globalObject;
        structure = InternalFunction::createSubclassStructure(globalObject, target, realm->nativeErrorClass(ErrorType::SuppressedError).structure(realm));
    }
    if (vm.exceptionAfterServicingTraps())
        return JSValue::encode(JSValue());
    return encodeSuppressedError(globalObject, vm, structure, callFrame);
}

EncodedJSValue errorConstructorCaptureStackTrace(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ThrowScope scope(globalObject->vm());
    if (!callFrame->argument(0).isObject())
        return JSValue::encode(throwTypeError(globalObject, scope, "captureStackTrace expects the first argument to be an object"_s));
    return JSValue::encode(throwNotImplementedYet(globalObject, scope, "Error.captureStackTrace"_s));
}

// A property of an error-like object as text: null for undefined (the
// caller's default applies), with the value itself kept when it is a string
// cell. False when the read or the conversion threw.
static bool errorPartAsText(JSGlobalObject* globalObject, VM& vm, JSObject* object, PropertyName name, String& text, JSString*& cell)
{
    JSValue value = object->get(globalObject, name);
    if (vm.exception())
        return false;
    if (value.isUndefined())
        return true;
    cell = value.toString(globalObject);
    if (vm.exception())
        return false;
    text = cell->value(globalObject);
    return !vm.exception();
}

static_assert(GlobalObjectType == 62 && WithScopeType == 67);

EncodedJSValue hostErrorToString(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue thisValue = callFrame->thisValue();
    // Scope objects (the global object up to with-scopes) never reach script
    // as a this value of their own.
    if (!thisValue.isObject() || (thisValue.asCell()->type() >= GlobalObjectType && thisValue.asCell()->type() <= WithScopeType))
        return JSValue::encode(throwTypeError(globalObject, scope, "Type error"_s));
    JSObject* object = asObject(thisValue);

    String name;
    JSString* nameCell = nullptr;
    if (!errorPartAsText(globalObject, vm, object, vm.propertyNames->name, name, nameCell))
        return JSValue::encode(JSValue());
    if (!nameCell)
        name = String("Error"_s);
    String message;
    JSString* messageCell = nullptr;
    if (!errorPartAsText(globalObject, vm, object, vm.propertyNames->message, message, messageCell))
        return JSValue::encode(JSValue());

    if (name.isEmpty())
        return JSValue::encode(messageCell ? JSValue(messageCell) : JSValue(vm.smallStrings.emptyString()));
    if (message.isEmpty())
        return JSValue::encode(nameCell ? JSValue(nameCell) : JSValue(jsString(vm, name)));
    String joined = tryMakeString(name, ": "_s, message);
    if (joined.isNull())
        return JSValue::encode(throwOutOfMemoryError(globalObject, scope));
    return JSValue::encode(jsString(vm, std::move(joined)));
}

EncodedJSValue errorConstructorIsError(JSGlobalObject*, CallFrame* callFrame)
{
    JSValue value = callFrame->argument(0);
    return JSValue::encode(jsBoolean(value.isCell() && value.asCell()->type() == ErrorInstanceType));
}

} // namespace ZVN
