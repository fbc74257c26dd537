// The realm's link-time constants, its shared builtin functions, its
// fixed-shape result structures and its FFI and WebAssembly properties: the
// initializer bodies and their registration.

#include "runtime/global/JSGlobalObjectLinkTimeConstants.h"

#include "builtins/BuiltinExecutables.h"
#include "heap/HeapCrash.h"
#include "interpreter/CallFrame.h"
#include "ktl/core/Assertions.h"
#include "runtime/array/ArrayConstructor.h"
#include "runtime/array/ArrayPrototype.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/error/Error.h"
#include "runtime/function/GeneratorClasses.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/Intrinsic.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/iterator/JSIteratorPrototype.h"
#include "runtime/iterator/JSPropertyNameEnumerator.h"
#include "runtime/math/MathObject.h"
#include "runtime/number/NumberConstructor.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObjectInstanceOf.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/TypeInfo.h"
#include "runtime/typedarray/JSTypedArrayClasses.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

#include <array>
#include <atomic>
#include <cstring>
#include <utility>

namespace ZVN {

EncodedJSValue globalFuncEnqueueJob(JSGlobalObject*, CallFrame*);

namespace {

JSGlobalObject* realmOf(const LazyCellProperty::Initializer& init) { return static_cast<JSGlobalObject*>(init.owner); }

// Builtin functions written in script (entries 0-34): the VM's unlinked
// executable of the builtin, linked for this realm, over the realm's scope.
template<BuiltinFunction builtin>
void initializeBuiltinFunction(const LazyCellProperty::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = realmOf(init);
    BuiltinExecutables& builtins = vm.builtinExecutables();
    UnlinkedFunctionExecutable* unlinked = builtins.executable(builtin);
    FunctionExecutable* executable = unlinked->link(vm, nullptr, builtins.source(builtin), -1, NoIntrinsic, false);
    init.set(JSFunction::create(vm, executable, global, JSFunction::selectStructure(global, executable)));
}

template<BuiltinFunction builtin>
constexpr LazyCellProperty::Constant builtinFunctionConstant { initializeBuiltinFunction<builtin> };

struct BuiltinFunctionEntry {
    LinkTimeConstant entry;
    const LazyCellProperty::Constant* constant;
};

// The private builtins, in builtin order: entries 0 to 34.
#define ZVN_FOR_EACH_PRIVATE_BUILTIN(macro)                                                                                       \
    macro(addDisposableResource) macro(arrayIteratorNextHelper) macro(builtinMapIterable) macro(builtinSetIterable)               \
        macro(closeAllIterators) macro(createArrayWithoutPrototype) macro(createDisposableResource)                               \
            macro(createInspectorInjectedScript) macro(createObjectWithoutPrototype) macro(crossRealmThrow)                       \
                macro(defaultAsyncFromAsyncArrayLike) macro(defaultAsyncFromAsyncIterator)                                        \
                    macro(defaultAsyncFromAsyncIteratorWithNext) macro(flatIntoArray) macro(flatIntoArrayWithCallback)            \
                        macro(generatorResume) macro(getAsyncDisposeMethod) macro(getDisposeMethod) macro(getIteratorFlattenable) \
                            macro(getIteratorSync) macro(getOptionsObject) macro(iteratorCloseAllNormal) macro(iteratorZip)       \
                                macro(performIteration) macro(performProxyObjectGet) macro(performProxyObjectGetByVal)            \
                                    macro(performProxyObjectHas) macro(performProxyObjectHasByVal)                                \
                                        macro(performProxyObjectSetByValSloppy) macro(performProxyObjectSetByValStrict)           \
                                            macro(performProxyObjectSetSloppy) macro(performProxyObjectSetStrict)                 \
                                                macro(removeFirstFromList) macro(wrapRemoteValue) macro(wrappedIterator)

constexpr BuiltinFunctionEntry builtinFunctionEntries[] = {
#define ZVN_BUILTIN_FUNCTION_ENTRY(name) { LinkTimeConstant::name, &builtinFunctionConstant<BuiltinFunction::name> },
    ZVN_FOR_EACH_PRIVATE_BUILTIN(ZVN_BUILTIN_FUNCTION_ENTRY)
#undef ZVN_BUILTIN_FUNCTION_ENTRY
};
static_assert(std::size(builtinFunctionEntries) == 35);

constexpr bool builtinFunctionEntriesAreTheFirst35()
{
    for (unsigned i = 0; i < std::size(builtinFunctionEntries); ++i) {
        if (static_cast<unsigned>(builtinFunctionEntries[i].entry) != i)
            return false;
    }
    return true;
}
static_assert(builtinFunctionEntriesAreTheFirst35());

// Host functions: one row per entry. A null name text takes the row's
// common identifier instead.
struct HostFunctionRow {
    LinkTimeConstant entry;
    const char* name;
    const Identifier CommonIdentifiers::*commonName;
    unsigned length;
    Intrinsic intrinsic;
    NativeFunction function;
    uint8_t implementationVisibility;
};

// The entries whose subsystem has not landed call notImplementedYetHostFunction,
// which throws "<name> is not implemented yet".
constexpr NativeFunction notYet = notImplementedYetHostFunction;

constexpr HostFunctionRow hostFunctionRows[] = {
    { LinkTimeConstant::importModule, "importModule", nullptr, 0, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::mapStorage, "mapStorage", nullptr, 0, JSMapStorageIntrinsic, notYet, 1 },
    { LinkTimeConstant::mapIterationNext, "mapIterationNext", nullptr, 0, JSMapIterationNextIntrinsic, notYet, 1 },
    { LinkTimeConstant::mapIterationEntry, "mapIterationEntry", nullptr, 0, JSMapIterationEntryIntrinsic, notYet, 1 },
    { LinkTimeConstant::mapIterationEntryKey, "mapIterationEntryKey", nullptr, 0, JSMapIterationEntryKeyIntrinsic, notYet, 1 },
    { LinkTimeConstant::mapIterationEntryValue, "mapIterationEntryValue", nullptr, 0, JSMapIterationEntryValueIntrinsic, notYet, 1 },
    { LinkTimeConstant::setStorage, "setStorage", nullptr, 0, JSSetStorageIntrinsic, notYet, 1 },
    { LinkTimeConstant::setIterationNext, "setIterationNext", nullptr, 0, JSSetIterationNextIntrinsic, notYet, 1 },
    { LinkTimeConstant::setIterationEntry, "setIterationEntry", nullptr, 0, JSSetIterationEntryIntrinsic, notYet, 1 },
    { LinkTimeConstant::setIterationEntryKey, "setIterationEntryKey", nullptr, 0, JSSetIterationEntryKeyIntrinsic, notYet, 1 },
    { LinkTimeConstant::setPrototypeDirect, "setPrototypeDirect", nullptr, 2, NoIntrinsic, hostSetPrototypeDirect, 1 },
    { LinkTimeConstant::setPrototypeDirectOrThrow, "setPrototypeDirectOrThrow", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::copyDataProperties, "copyDataProperties", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::cloneObject, "cloneObject", nullptr, 0, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::resolvePromise, "resolvePromise", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::rejectPromise, "rejectPromise", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::fulfillPromise, "fulfillPromise", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::markPromiseAsHandled, "markPromiseAsHandled", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::isPromiseStatePending, "isPromiseStatePending", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::resolvePromiseWithFirstResolvingFunctionCallCheck, "resolvePromiseWithFirstResolvingFunctionCallCheck", nullptr, 2, ResolvePromiseWithFirstResolvingFunctionCallCheckIntrinsic, notYet, 1 },
    { LinkTimeConstant::rejectPromiseWithFirstResolvingFunctionCallCheck, "rejectPromiseWithFirstResolvingFunctionCallCheck", nullptr, 2, RejectPromiseWithFirstResolvingFunctionCallCheckIntrinsic, notYet, 1 },
    { LinkTimeConstant::fulfillPromiseWithFirstResolvingFunctionCallCheck, "fulfillPromiseWithFirstResolvingFunctionCallCheck", nullptr, 2, FulfillPromiseWithFirstResolvingFunctionCallCheckIntrinsic, notYet, 1 },
    { LinkTimeConstant::newResolvedPromise, "newResolvedPromise", nullptr, 1, NewResolvedPromiseIntrinsic, notYet, 1 },
    { LinkTimeConstant::newRejectedPromise, "newRejectedPromise", nullptr, 1, NewRejectedPromiseIntrinsic, notYet, 1 },
    { LinkTimeConstant::resolveWithInternalMicrotaskForAsyncAwait, "resolveWithInternalMicrotaskForAsyncAwait", nullptr, 3, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::next, nullptr, &CommonIdentifiers::next, 1, NoIntrinsic, asyncGeneratorProtoFuncNext, 1 },
    { LinkTimeConstant::asyncIterator, "[Symbol.asyncIterator]", nullptr, 0, AsyncIteratorIntrinsic, asyncIteratorProtoFuncAsyncIterator, 1 },
    { LinkTimeConstant::asyncFunctionDrive, "asyncFunctionDrive", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::newHandledRejectedPromise, "newHandledRejectedPromise", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::promiseReturnUndefinedOnFulfilled, "promiseReturnUndefinedOnFulfilled", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::promiseResolve, "promiseResolve", nullptr, 2, PromiseResolveIntrinsic, notYet, 1 },
    { LinkTimeConstant::promiseReject, "promiseReject", nullptr, 2, PromiseRejectIntrinsic, notYet, 1 },
    { LinkTimeConstant::promiseResolveWithThen, "promiseResolveWithThen", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::performPromiseThen, "performPromiseThen", nullptr, 4, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::makeTypeError, "makeTypeError", nullptr, 0, NoIntrinsic, hostMakeTypeError, 1 },
    { LinkTimeConstant::typedArrayViewLength, "typedArrayViewLength", nullptr, 0, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::toIntegerOrInfinity, "toIntegerOrInfinity", nullptr, 1, ToIntegerOrInfinityIntrinsic, hostToIntegerOrInfinity, 1 },
    { LinkTimeConstant::toLength, "toLength", nullptr, 1, ToLengthIntrinsic, hostToLength, 1 },
    { LinkTimeConstant::typedArrayViewIsTypedArrayView, "typedArrayViewIsTypedArrayView", nullptr, 1, IsTypedArrayViewIntrinsic, notYet, 1 },
    { LinkTimeConstant::typedArrayViewIsSharedTypedArrayView, "typedArrayViewIsSharedTypedArrayView", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::typedArrayViewPrivateFuncIsResizableOrGrowableSharedTypedArrayView, "typedArrayViewPrivateFuncIsResizableOrGrowableSharedTypedArrayView", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::typedArrayViewTypedArrayFromFast, "typedArrayViewTypedArrayFromFast", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::typedArrayViewIsDetached, "typedArrayViewIsDetached", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::typedArrayViewIsOutOfBounds, "typedArrayViewIsOutOfBounds", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::isFinite, "isFinite", nullptr, 1, GlobalIsFiniteIntrinsic, hostIsFinite, 1 },
    { LinkTimeConstant::instanceOf, "instanceOf", nullptr, 0, NoIntrinsic, instanceOfPrivateHostFunction, 1 },
    { LinkTimeConstant::BuiltinLog, "BuiltinLog", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::BuiltinDescribe, "BuiltinDescribe", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::min, "min", nullptr, 0, MinIntrinsic, mathMin, 1 },
    { LinkTimeConstant::repeatCharacter, "repeatCharacter", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::importInRealm, "importInRealm", nullptr, 0, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::eval, nullptr, &CommonIdentifiers::eval, 1, NoIntrinsic, hostEval, 0 },
    { LinkTimeConstant::evalInRealm, "evalInRealm", nullptr, 0, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::moveFunctionToRealm, "moveFunctionToRealm", nullptr, 0, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::is, "is", nullptr, 2, ObjectIsIntrinsic, notYet, 1 },
    { LinkTimeConstant::esSpecRegExpCreate, "esSpecRegExpCreate", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::esSpecIsRegExp, "esSpecIsRegExp", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::stringIncludesInternal, "stringIncludesInternal", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::stringIndexOfInternal, "stringIndexOfInternal", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::handleNegativeProxyHasTrapResult, "handleNegativeProxyHasTrapResult", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::handlePositiveProxySetTrapResult, "handlePositiveProxySetTrapResult", nullptr, 3, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::handleProxyGetTrapResult, "handleProxyGetTrapResult", nullptr, 3, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::createPrivateSymbol, "createPrivateSymbol", nullptr, 1, NoIntrinsic, createPrivateSymbolHostFunction, 1 },
    { LinkTimeConstant::createRemoteFunction, "createRemoteFunction", nullptr, 0, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::isRemoteFunction, "isRemoteFunction", nullptr, 0, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::arrayFromFastWithoutMapFn, "arrayFromFastWithoutMapFn", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::jsonParse, "parse", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::jsonStringify, "stringify", nullptr, 2, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::wrapForValidIteratorCreate, "wrapForValidIteratorCreate", nullptr, 2, WrapForValidIteratorCreateIntrinsic, notYet, 1 },
    { LinkTimeConstant::asyncFromSyncIteratorCreate, "asyncFromSyncIteratorCreate", nullptr, 1, NoIntrinsic, notYet, 1 },
    { LinkTimeConstant::regExpStringIteratorCreate, "regExpStringIteratorCreate", nullptr, 4, RegExpStringIteratorCreateIntrinsic, notYet, 1 },
    { LinkTimeConstant::iteratorHelperCreate, "iteratorHelperCreate", nullptr, 2, IteratorHelperCreateIntrinsic, notYet, 1 },
    { LinkTimeConstant::ownKeys, "ownKeys", nullptr, 1, ReflectOwnKeysIntrinsic, notYet, 1 },
    { LinkTimeConstant::enqueueJob, "enqueueJob", nullptr, 0, NoIntrinsic, globalFuncEnqueueJob, 0 },
    // The three realm functions beside them: String.prototype.substring's
    // private copy, Array.isArray's and Reflect.construct's.
    { LinkTimeConstant::substring, "substring", nullptr, 2, StringPrototypeSubstringIntrinsic, notYet, 0 },
    { LinkTimeConstant::isArray, "isArray", nullptr, 1, ArrayIsArrayIntrinsic, arrayConstructorIsArray, 0 },
    { LinkTimeConstant::construct, nullptr, &CommonIdentifiers::construct, 2, NoIntrinsic, notYet, 0 },
};
static_assert(std::size(hostFunctionRows) == 74 + 3);

// The name of a host function: a string over the literal's characters, or
// the VM's common identifier.
String hostFunctionName(VM& vm, const char* literal, const Identifier CommonIdentifiers::*commonName)
{
    if (commonName)
        return String((vm.propertyNames.get()->*commonName).impl());
    return String(ASCIILiteral::fromLiteralUnsafe(literal, strlen(literal) + 1));
}

JSFunction* createHostFunction(VM& vm, JSGlobalObject* global, unsigned length, const String& name, NativeFunction function, Intrinsic intrinsic,
    uint8_t implementationVisibility = 0)
{
    return JSFunction::create(vm, global, length, name, function, implementationVisibility, intrinsic, notAConstructorHostFunction);
}

template<size_t row>
void initializeHostFunction(const LazyCellProperty::Initializer& init)
{
    const HostFunctionRow& entry = hostFunctionRows[row];
    String name = hostFunctionName(init.vm, entry.name, entry.commonName);
    init.set(createHostFunction(init.vm, realmOf(init), entry.length, name, entry.function, entry.intrinsic, entry.implementationVisibility));
}

template<size_t... rows>
constexpr std::array<LazyCellProperty::Constant, sizeof...(rows)> makeHostFunctionConstants(std::index_sequence<rows...>)
{
    return { LazyCellProperty::Constant { initializeHostFunction<rows> }... };
}
constexpr auto hostFunctionConstants = makeHostFunctionConstants(std::make_index_sequence<std::size(hostFunctionRows)>());

// The VM's shared empty property-name enumerator (entry 130 and the realm's
// own property).
void initializeEmptyPropertyNameEnumerator(const LazyCellProperty::Initializer& init)
{
    init.set(init.vm.emptyPropertyNameEnumerator());
}
constexpr LazyCellProperty::Constant emptyPropertyNameEnumeratorConstant { initializeEmptyPropertyNameEnumerator };

// Constructors of lazily created classes (Set, Map and the disposable
// stacks), registered only for classes the realm registers.
void initializeClassConstructor(const LazyCellProperty::Initializer& init)
{
    JSGlobalObject* global = realmOf(init);
    auto entry = static_cast<LinkTimeConstant>(&init.property - global->linkTimeConstants().slots);
    LazyClassSlot* slot = global->classSlotForLinkTimeConstant(entry);
    RELEASE_ASSERT(slot);
    init.set(slot->constructor(global));
}
constexpr LazyCellProperty::Constant classConstructorConstant { initializeClassConstructor };

// Shared builtin functions.
void initializeStringPrototypeIteratorFunction(const LazyCellProperty::Initializer& init)
{
    init.set(createHostFunction(init.vm, realmOf(init), 0, String("[Symbol.iterator]"_s), notYet, JSStringIteratorIntrinsic));
}
void initializeNumberPrototypeToStringFunction(const LazyCellProperty::Initializer& init)
{
    init.set(createHostFunction(init.vm, realmOf(init), 1, String(init.vm.propertyNames->toString.impl()), numberProtoFuncToString, NumberPrototypeToStringIntrinsic));
}
void initializeIteratorPrototypeIteratorFunction(const LazyCellProperty::Initializer& init)
{
    init.set(createHostFunction(init.vm, realmOf(init), 0, String("[Symbol.iterator]"_s), iteratorProtoFuncIterator, IteratorIntrinsic));
}
void initializeThrowingCalleeAccessor(const LazyCellProperty::Initializer& init)
{
    VM& vm = init.vm;
    JSGlobalObject* global = realmOf(init);
    JSFunction* thrower = createHostFunction(vm, global, 0, emptyString(), throwArgumentsCalleeAndCallerTypeError, NoIntrinsic);
    thrower->freeze(vm);
    init.set(GetterSetter::create(vm, global, thrower, thrower));
}
void initializeArrayProtoValuesFunction(const LazyCellProperty::Initializer& init)
{
    init.set(createHostFunction(init.vm, realmOf(init), 0, String("values"_s), notYet, ArrayValuesIntrinsic));
}
constexpr LazyCellProperty::Constant arrayProtoValuesFunctionConstant { initializeArrayProtoValuesFunction };
void initializeArrayToStringFunction(const LazyCellProperty::Initializer& init)
{
    init.set(createHostFunction(init.vm, realmOf(init), 0, String("toString"_s), arrayProtoFuncToString, NoIntrinsic));
}
constexpr LazyCellProperty::Constant arrayToStringFunctionConstant { initializeArrayToStringFunction };
constexpr LazyCellProperty::Constant stringPrototypeIteratorFunctionConstant { initializeStringPrototypeIteratorFunction };
constexpr LazyCellProperty::Constant numberPrototypeToStringFunctionConstant { initializeNumberPrototypeToStringFunction };
constexpr LazyCellProperty::Constant iteratorPrototypeIteratorFunctionConstant { initializeIteratorPrototypeIteratorFunction };
constexpr LazyCellProperty::Constant throwingCalleeAccessorConstant { initializeThrowingCalleeAccessor };

// Fixed-shape plain-object structures: the empty final-object structure of
// the inline capacity over Object.prototype, then one transition per name;
// the k-th name must land at offset k - 1 (else the reason code of k).
struct FixedShape {
    unsigned inlineCapacity;
    unsigned nameCount;
    const Identifier CommonIdentifiers::*names[4];
    int reasons[4];
};

Structure* createFixedShapeStructure(VM& vm, JSGlobalObject* global, const FixedShape& shape)
{
    Structure* structure = global->structureCache().createEmptyStructure(global, global->objectPrototype(), TypeInfo(FinalObjectType), JSObject::info(),
        NonArray, shape.inlineCapacity, false, nullptr);
    for (unsigned i = 0; i < shape.nameCount; ++i) {
        PropertyOffset offset;
        structure = Structure::addPropertyTransition(vm, structure, vm.propertyNames.get()->*shape.names[i], 0, offset);
        if (offset != static_cast<PropertyOffset>(i))
            crashWithReason(shape.reasons[i]);
    }
    return structure;
}

constexpr FixedShape valueDoneShape { 2, 2, { &CommonIdentifiers::value, &CommonIdentifiers::done }, { 204, 206 } };
constexpr FixedShape dataDescriptorShape { 6, 4, { &CommonIdentifiers::value, &CommonIdentifiers::writable, &CommonIdentifiers::enumerable, &CommonIdentifiers::configurable }, { 100, 102, 104, 106 } };
constexpr FixedShape accessorDescriptorShape { 6, 4, { &CommonIdentifiers::get, &CommonIdentifiers::set, &CommonIdentifiers::enumerable, &CommonIdentifiers::configurable }, { 115, 117, 119, 121 } };
constexpr FixedShape resolveRejectPromiseShape { 6, 3, { &CommonIdentifiers::resolve, &CommonIdentifiers::reject, &CommonIdentifiers::promise }, { 1249, 1251, 1253 } };
constexpr FixedShape statusValueShape { 2, 2, { &CommonIdentifiers::status, &CommonIdentifiers::value }, { 1080, 1082 } };
constexpr FixedShape statusReasonShape { 2, 2, { &CommonIdentifiers::status, &CommonIdentifiers::reason }, { 1092, 1094 } };

template<const FixedShape& shape>
void initializeFixedShapeStructure(const LazyCellProperty::Initializer& init)
{
    init.set(createFixedShapeStructure(init.vm, realmOf(init), shape));
}
template<const FixedShape& shape>
constexpr LazyCellProperty::Constant fixedShapeConstant { initializeFixedShapeStructure<shape> };

// Properties whose makers have not landed: their first read ends the
// process with the reason below, which names what is missing.
[[noreturn]] void missingMaker(const char* what)
{
    RELEASE_ASSERT_WITH_MESSAGE(false, "%s is not built yet", what);
    RELEASE_ASSERT_NOT_REACHED();
}
// Stand-in until the module loader exists: an empty object with a null
// prototype, so that the realm's "moduleLoader" variable has a value.
void initializeModuleLoader(const LazyCellProperty::Initializer& init)
{
    init.set(JSObject::create(init.vm, realmOf(init)->nullPrototypeObjectStructure()));
}
void initializeWebAssemblyStructure(const LazyCellProperty::Initializer&) { missingMaker("The WebAssembly interface"); }
void initializeWebAssemblyClass(LazyClassSlot::Initializer&) { missingMaker("The WebAssembly interface"); }
constexpr LazyCellProperty::Constant moduleLoaderConstant { initializeModuleLoader };
constexpr LazyCellProperty::Constant webAssemblyStructureConstant { initializeWebAssemblyStructure };
constexpr LazyClassSlot::Constant webAssemblyClassConstant = LazyClassSlot::makeConstant(initializeWebAssemblyClass);

// The FFI structures, through the creators the FFI library installs.
std::atomic<const FFIStructureCreators*> ffiStructureCreators { nullptr };

const FFIStructureCreators& installedFFIStructureCreators()
{
    const FFIStructureCreators* creators = ffiStructureCreators.load(std::memory_order_acquire);
    if (!creators)
        missingMaker("The FFI library's initialization");
    return *creators;
}
void initializeFFIFunctionStructure(const LazyCellProperty::Initializer& init)
{
    init.set(installedFFIStructureCreators().createFunctionStructure(init.vm, realmOf(init)));
}
void initializeFFICallbackStructure(const LazyCellProperty::Initializer& init)
{
    init.set(installedFFIStructureCreators().createCallbackStructure(init.vm, realmOf(init)));
}
constexpr LazyCellProperty::Constant ffiFunctionStructureConstant { initializeFFIFunctionStructure };
constexpr LazyCellProperty::Constant ffiCallbackStructureConstant { initializeFFICallbackStructure };

} // namespace

void setFFIStructureCreators(const FFIStructureCreators* creators)
{
    ffiStructureCreators.store(creators, std::memory_order_release);
}

EncodedJSValue createPrivateSymbolHostFunction(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSValue argument = callFrame->argument(0);
    String description;
    if (argument.isCell() && argument.asCell()->isString())
        description = static_cast<JSString*>(argument.asCell())->value(globalObject);
    else {
        JSString* string = argument.toString(globalObject);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
        description = string->value(globalObject);
    }
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    if (vm.traps().needHandling(VMTraps::AsyncTrapMask)) {
        vm.traps().handleTraps(VMTraps::AsyncTrapMask);
        RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    }
    Ref<SymbolStringImpl> symbol = SymbolStringImpl::createPrivate(*description.impl());
    return JSValue::encode(Symbol::create(vm, symbol.get()));
}

EncodedJSValue throwArgumentsCalleeAndCallerTypeError(JSGlobalObject* globalObject, CallFrame*)
{
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "'arguments', 'callee', and 'caller' cannot be accessed in this context."_s);
    return JSValue::encode(JSValue());
}

LazyClassSlot* JSGlobalObject::classSlotForLinkTimeConstant(LinkTimeConstant entry)
{
    switch (entry) {
    case LinkTimeConstant::Set:
        return &m_standardClasses[SetClass];
    case LinkTimeConstant::Map:
        return &m_standardClasses[MapClass];
    case LinkTimeConstant::DisposableStack:
        return &m_disposableStackClass;
    case LinkTimeConstant::AsyncDisposableStack:
        return &m_asyncDisposableStackClass;
    default:
        return nullptr;
    }
}

const LazyCellProperty::Constant* JSGlobalObject::linkTimeConstantInitializer(LinkTimeConstant entry)
{
    for (const BuiltinFunctionEntry& builtin : builtinFunctionEntries) {
        if (builtin.entry == entry)
            return builtin.constant;
    }
    for (size_t row = 0; row < std::size(hostFunctionRows); ++row) {
        if (hostFunctionRows[row].entry == entry)
            return &hostFunctionConstants[row];
    }
    switch (entry) {
    case LinkTimeConstant::emptyPropertyNameEnumerator:
        return &emptyPropertyNameEnumeratorConstant;
    case LinkTimeConstant::Set:
    case LinkTimeConstant::Map:
    case LinkTimeConstant::DisposableStack:
    case LinkTimeConstant::AsyncDisposableStack:
        return &classConstructorConstant;
    case LinkTimeConstant::AggregateError:
    case LinkTimeConstant::ReferenceError:
    case LinkTimeConstant::SuppressedError:
        return errorConstructorLinkTimeConstant(entry);
    default:
        return typedArrayConstructorLinkTimeConstant(entry);
    }
}

void JSGlobalObject::registerLinkTimeConstant(LinkTimeConstant entry)
{
    const LazyCellProperty::Constant* constant = linkTimeConstantInitializer(entry);
    RELEASE_ASSERT(constant);
    linkTimeConstantSlot(entry).initLater(*constant);
}

void JSGlobalObject::registerSharedFunctionsAndStructures()
{
    m_stringPrototypeIteratorFunction.initLater(stringPrototypeIteratorFunctionConstant);
    m_numberPrototypeToStringFunction.initLater(numberPrototypeToStringFunctionConstant);
    m_iteratorPrototypeIteratorFunction.initLater(iteratorPrototypeIteratorFunctionConstant);
    m_throwingCalleeAccessor.initLater(throwingCalleeAccessorConstant);
    m_arrayProtoValuesFunction.initLater(arrayProtoValuesFunctionConstant);
    m_arrayToStringFunction.initLater(arrayToStringFunctionConstant);

    m_valueDoneStructure.initLater(fixedShapeConstant<valueDoneShape>);
    m_dataDescriptorObjectStructure.initLater(fixedShapeConstant<dataDescriptorShape>);
    m_accessorDescriptorObjectStructure.initLater(fixedShapeConstant<accessorDescriptorShape>);
    m_resolveRejectPromiseStructure.initLater(fixedShapeConstant<resolveRejectPromiseShape>);
    m_statusValueStructure.initLater(fixedShapeConstant<statusValueShape>);
    m_statusReasonStructure.initLater(fixedShapeConstant<statusReasonShape>);
    m_emptyPropertyNameEnumerator.initLater(emptyPropertyNameEnumeratorConstant);
}

void JSGlobalObject::registerModuleLoader()
{
    m_moduleLoader.initLater(moduleLoaderConstant);
}

void JSGlobalObject::registerFFIStructures()
{
    m_ffiFunctionStructure.initLater(ffiFunctionStructureConstant);
    m_ffiCallbackStructure.initLater(ffiCallbackStructureConstant);
}

void JSGlobalObject::registerWebAssemblySlots()
{
    for (LazyCellProperty& structure : m_webAssemblyStructures)
        structure.initLater(webAssemblyStructureConstant);
    for (LazyClassSlot& slot : m_webAssemblyClasses)
        slot.initLater(webAssemblyClassConstant);
}

void JSGlobalObject::forceProxyFastPathFunctions()
{
    // Made at once for the inline caches' proxy access cases, in the order
    // the caches number them.
    static constexpr LinkTimeConstant proxyOperations[] = {
        LinkTimeConstant::performProxyObjectHas,
        LinkTimeConstant::performProxyObjectHasByVal,
        LinkTimeConstant::performProxyObjectGet,
        LinkTimeConstant::performProxyObjectGetByVal,
        LinkTimeConstant::performProxyObjectSetStrict,
        LinkTimeConstant::performProxyObjectSetSloppy,
        LinkTimeConstant::performProxyObjectSetByValStrict,
        LinkTimeConstant::performProxyObjectSetByValSloppy,
    };
    static_assert(std::size(proxyOperations) == 8);
    for (unsigned i = 0; i < std::size(proxyOperations); ++i) {
        m_proxyFastPathFunctions[i] = static_cast<JSObject*>(linkTimeConstant(proxyOperations[i]));
        RELEASE_ASSERT(m_proxyFastPathFunctions[i]);
        vm().writeBarrier(this, JSValue(m_proxyFastPathFunctions[i]));
    }
}

} // namespace ZVN
