#pragma once

// The VM's fixed vocabulary of builtin names: for every name the builtins
// written in script, the bytecode intrinsics and the code generator use, its
// public identifier (the ordinary atom) and its private symbol, the key that
// engine-internal script reaches hidden values under. It also keeps the
// well-known symbols with their short names, a set to find a private symbol
// by its characters and a map to find a well-known symbol by its short name.
//
// Private and well-known symbols are process-wide static bodies: every VM
// shares them and only takes references on them. Immutable after
// construction.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/SymbolImpl.h"
#include "runtime/object/Identifier.h"
#include "runtime/vm/CommonIdentifiers.h"

#include <cstdint>
#include <span>

namespace ZVN {

class VM;

// The four lists of names, (member, text), in enumeration order: the builtin
// function names, the bytecode intrinsic function names, the bytecode
// intrinsic constant names and the common private names. Members that would
// be C++ keywords carry the suffix "Keyword".
// clang-format off
#define ZVN_FOR_EACH_BUILTIN_FUNCTION_NAME(macro) \
    macro(Promise, "Promise") \
    macro(addDisposableResource, "addDisposableResource") \
    macro(adopt, "adopt") \
    macro(apply, "apply") \
    macro(arrayIteratorNextHelper, "arrayIteratorNextHelper") \
    macro(asyncDispose, "asyncDispose") \
    macro(at, "at") \
    macro(builtinMapIterable, "builtinMapIterable") \
    macro(builtinSetIterable, "builtinSetIterable") \
    macro(call, "call") \
    macro(chunks, "chunks") \
    macro(closeAllIterators, "closeAllIterators") \
    macro(concat, "concat") \
    macro(createArrayWithoutPrototype, "createArrayWithoutPrototype") \
    macro(createDisposableResource, "createDisposableResource") \
    macro(createInspectorInjectedScript, "createInspectorInjectedScript") \
    macro(createObjectWithoutPrototype, "createObjectWithoutPrototype") \
    macro(crossRealmThrow, "crossRealmThrow") \
    macro(defaultAsyncFromAsyncArrayLike, "defaultAsyncFromAsyncArrayLike") \
    macro(defaultAsyncFromAsyncIterator, "defaultAsyncFromAsyncIterator") \
    macro(defaultAsyncFromAsyncIteratorWithNext, "defaultAsyncFromAsyncIteratorWithNext") \
    macro(deferMethod, "deferMethod") \
    macro(deleteProperty, "deleteProperty") \
    macro(dispose, "dispose") \
    macro(disposeAsync, "disposeAsync") \
    macro(drop, "drop") \
    macro(evaluate, "evaluate") \
    macro(every, "every") \
    macro(filter, "filter") \
    macro(find, "find") \
    macro(findIndex, "findIndex") \
    macro(findLast, "findLast") \
    macro(findLastIndex, "findLastIndex") \
    macro(flatIntoArray, "flatIntoArray") \
    macro(flatIntoArrayWithCallback, "flatIntoArrayWithCallback") \
    macro(flatMap, "flatMap") \
    macro(forEach, "forEach") \
    macro(from, "from") \
    macro(fromAsync, "fromAsync") \
    macro(fromEntries, "fromEntries") \
    macro(generatorResume, "generatorResume") \
    macro(get, "get") \
    macro(getAsyncDisposeMethod, "getAsyncDisposeMethod") \
    macro(getDisposeMethod, "getDisposeMethod") \
    macro(getIteratorFlattenable, "getIteratorFlattenable") \
    macro(getIteratorSync, "getIteratorSync") \
    macro(getOptionsObject, "getOptionsObject") \
    macro(groupBy, "groupBy") \
    macro(has, "has") \
    macro(importValue, "importValue") \
    macro(iteratorCloseAllNormal, "iteratorCloseAllNormal") \
    macro(iteratorZip, "iteratorZip") \
    macro(map, "map") \
    macro(move, "move") \
    macro(next, "next") \
    macro(performIteration, "performIteration") \
    macro(performProxyObjectGet, "performProxyObjectGet") \
    macro(performProxyObjectGetByVal, "performProxyObjectGetByVal") \
    macro(performProxyObjectHas, "performProxyObjectHas") \
    macro(performProxyObjectHasByVal, "performProxyObjectHasByVal") \
    macro(performProxyObjectSetByValSloppy, "performProxyObjectSetByValSloppy") \
    macro(performProxyObjectSetByValStrict, "performProxyObjectSetByValStrict") \
    macro(performProxyObjectSetSloppy, "performProxyObjectSetSloppy") \
    macro(performProxyObjectSetStrict, "performProxyObjectSetStrict") \
    macro(reduce, "reduce") \
    macro(reduceRight, "reduceRight") \
    macro(removeFirstFromList, "removeFirstFromList") \
    macro(returnKeyword, "return") \
    macro(some, "some") \
    macro(take, "take") \
    macro(throwKeyword, "throw") \
    macro(toLocaleString, "toLocaleString") \
    macro(tryKeyword, "try") \
    macro(use, "use") \
    macro(windows, "windows") \
    macro(wrapRemoteValue, "wrapRemoteValue") \
    macro(wrappedIterator, "wrappedIterator") \
    macro(zip, "zip") \
    macro(zipKeyed, "zipKeyed")

#define ZVN_FOR_EACH_BYTECODE_INTRINSIC_FUNCTION_NAME(macro) \
    macro(argument, "argument") \
    macro(argumentCount, "argumentCount") \
    macro(arrayPush, "arrayPush") \
    macro(getByIdDirect, "getByIdDirect") \
    macro(getByIdDirectPrivate, "getByIdDirectPrivate") \
    macro(getByValWithThis, "getByValWithThis") \
    macro(getPrototypeOf, "getPrototypeOf") \
    macro(getInternalField, "getInternalField") \
    macro(getGeneratorInternalField, "getGeneratorInternalField") \
    macro(getIteratorHelperInternalField, "getIteratorHelperInternalField") \
    macro(getAsyncDisposableStackInternalField, "getAsyncDisposableStackInternalField") \
    macro(getArrayIteratorInternalField, "getArrayIteratorInternalField") \
    macro(getProxyInternalField, "getProxyInternalField") \
    macro(getWrapForValidIteratorInternalField, "getWrapForValidIteratorInternalField") \
    macro(getDisposableStackInternalField, "getDisposableStackInternalField") \
    macro(idWithProfile, "idWithProfile") \
    macro(isAsyncDisposableStack, "isAsyncDisposableStack") \
    macro(isObject, "isObject") \
    macro(isCallable, "isCallable") \
    macro(isConstructor, "isConstructor") \
    macro(isJSArray, "isJSArray") \
    macro(isProxyObject, "isProxyObject") \
    macro(isDerivedArray, "isDerivedArray") \
    macro(isGenerator, "isGenerator") \
    macro(isIteratorHelper, "isIteratorHelper") \
    macro(isPromise, "isPromise") \
    macro(isRegExpObject, "isRegExpObject") \
    macro(isMap, "isMap") \
    macro(isSet, "isSet") \
    macro(isShadowRealm, "isShadowRealm") \
    macro(isArrayIterator, "isArrayIterator") \
    macro(isUndefinedOrNull, "isUndefinedOrNull") \
    macro(isWrapForValidIterator, "isWrapForValidIterator") \
    macro(isDisposableStack, "isDisposableStack") \
    macro(throwTypeError, "throwTypeError") \
    macro(throwRangeError, "throwRangeError") \
    macro(throwOutOfMemoryError, "throwOutOfMemoryError") \
    macro(putByIdDirect, "putByIdDirect") \
    macro(putByIdDirectPrivate, "putByIdDirectPrivate") \
    macro(putByValDirect, "putByValDirect") \
    macro(putByValWithThisSloppy, "putByValWithThisSloppy") \
    macro(putByValWithThisStrict, "putByValWithThisStrict") \
    macro(putInternalField, "putInternalField") \
    macro(putGeneratorInternalField, "putGeneratorInternalField") \
    macro(putAsyncDisposableStackInternalField, "putAsyncDisposableStackInternalField") \
    macro(putArrayIteratorInternalField, "putArrayIteratorInternalField") \
    macro(putDisposableStackInternalField, "putDisposableStackInternalField") \
    macro(superSamplerBegin, "superSamplerBegin") \
    macro(superSamplerEnd, "superSamplerEnd") \
    macro(toNumber, "toNumber") \
    macro(toString, "toString") \
    macro(toPropertyKey, "toPropertyKey") \
    macro(toObject, "toObject") \
    macro(toThis, "toThis") \
    macro(mustValidateResultOfProxyGetAndSetTraps, "mustValidateResultOfProxyGetAndSetTraps") \
    macro(mustValidateResultOfProxyTrapsExceptGetAndSet, "mustValidateResultOfProxyTrapsExceptGetAndSet") \
    macro(newArrayWithSize, "newArrayWithSize") \
    macro(newArrayWithSpecies, "newArrayWithSpecies") \
    macro(newPromise, "newPromise") \
    macro(iteratorGenericClose, "iteratorGenericClose") \
    macro(iteratorGenericNext, "iteratorGenericNext") \
    macro(ifAbruptCloseIterator, "ifAbruptCloseIterator") \
    macro(createPromise, "createPromise")

#define ZVN_FOR_EACH_BYTECODE_INTRINSIC_CONSTANT_NAME(macro) \
    macro(undefined, "undefined") \
    macro(Infinity, "Infinity") \
    macro(iterationKindKey, "iterationKindKey") \
    macro(iterationKindValue, "iterationKindValue") \
    macro(iterationKindEntries, "iterationKindEntries") \
    macro(MAX_ARRAY_INDEX, "MAX_ARRAY_INDEX") \
    macro(MAX_STRING_LENGTH, "MAX_STRING_LENGTH") \
    macro(MAX_SAFE_INTEGER, "MAX_SAFE_INTEGER") \
    macro(ModuleFetch, "ModuleFetch") \
    macro(ModuleTranslate, "ModuleTranslate") \
    macro(ModuleInstantiate, "ModuleInstantiate") \
    macro(ModuleSatisfy, "ModuleSatisfy") \
    macro(ModuleLink, "ModuleLink") \
    macro(ModuleReady, "ModuleReady") \
    macro(proxyFieldTarget, "proxyFieldTarget") \
    macro(proxyFieldHandler, "proxyFieldHandler") \
    macro(generatorFieldState, "generatorFieldState") \
    macro(generatorFieldNext, "generatorFieldNext") \
    macro(generatorFieldThis, "generatorFieldThis") \
    macro(generatorFieldFrame, "generatorFieldFrame") \
    macro(GeneratorResumeModeNormal, "GeneratorResumeModeNormal") \
    macro(GeneratorResumeModeThrow, "GeneratorResumeModeThrow") \
    macro(GeneratorResumeModeReturn, "GeneratorResumeModeReturn") \
    macro(GeneratorStateCompleted, "GeneratorStateCompleted") \
    macro(GeneratorStateExecuting, "GeneratorStateExecuting") \
    macro(GeneratorStateInit, "GeneratorStateInit") \
    macro(iteratorHelperFieldGenerator, "iteratorHelperFieldGenerator") \
    macro(iteratorHelperFieldUnderlyingIterator, "iteratorHelperFieldUnderlyingIterator") \
    macro(arrayIteratorFieldIndex, "arrayIteratorFieldIndex") \
    macro(arrayIteratorFieldIteratedObject, "arrayIteratorFieldIteratedObject") \
    macro(arrayIteratorFieldKind, "arrayIteratorFieldKind") \
    macro(wrapForValidIteratorFieldIteratedIterator, "wrapForValidIteratorFieldIteratedIterator") \
    macro(wrapForValidIteratorFieldIteratedNextMethod, "wrapForValidIteratorFieldIteratedNextMethod") \
    macro(disposableStackFieldState, "disposableStackFieldState") \
    macro(disposableStackFieldCapability, "disposableStackFieldCapability") \
    macro(DisposableStackStatePending, "DisposableStackStatePending") \
    macro(DisposableStackStateDisposed, "DisposableStackStateDisposed") \
    macro(asyncDisposableStackFieldState, "asyncDisposableStackFieldState") \
    macro(asyncDisposableStackFieldCapability, "asyncDisposableStackFieldCapability") \
    macro(AsyncDisposableStackStatePending, "AsyncDisposableStackStatePending") \
    macro(AsyncDisposableStackStateDisposed, "AsyncDisposableStackStateDisposed") \
    macro(InternalMicrotaskAsyncFromSyncIteratorContinue, "InternalMicrotaskAsyncFromSyncIteratorContinue") \
    macro(InternalMicrotaskAsyncFromSyncIteratorDone, "InternalMicrotaskAsyncFromSyncIteratorDone") \
    macro(orderedHashTableSentinel, "orderedHashTableSentinel")

#define ZVN_FOR_EACH_BUILTIN_PRIVATE_NAME(macro) \
    macro(add, "add") \
    macro(applyFunction, "applyFunction") \
    macro(assert, "assert") \
    macro(callFunction, "callFunction") \
    macro(charCodeAt, "charCodeAt") \
    macro(executor, "executor") \
    macro(iteratedObject, "iteratedObject") \
    macro(iteratedString, "iteratedString") \
    macro(promise, "promise") \
    macro(Object, "Object") \
    macro(Number, "Number") \
    macro(Array, "Array") \
    macro(ArrayBuffer, "ArrayBuffer") \
    macro(ShadowRealm, "ShadowRealm") \
    macro(RegExp, "RegExp") \
    macro(Iterator, "Iterator") \
    macro(min, "min") \
    macro(create, "create") \
    macro(defineProperty, "defineProperty") \
    macro(defaultPromiseThen, "defaultPromiseThen") \
    macro(Set, "Set") \
    macro(Map, "Map") \
    macro(throwTypeErrorFunction, "throwTypeErrorFunction") \
    macro(typedArrayLength, "typedArrayLength") \
    macro(BuiltinLog, "BuiltinLog") \
    macro(BuiltinDescribe, "BuiltinDescribe") \
    macro(homeObject, "homeObject") \
    macro(resolvePromise, "resolvePromise") \
    macro(rejectPromise, "rejectPromise") \
    macro(fulfillPromise, "fulfillPromise") \
    macro(markPromiseAsHandled, "markPromiseAsHandled") \
    macro(isPromiseStatePending, "isPromiseStatePending") \
    macro(resolvePromiseWithFirstResolvingFunctionCallCheck, "resolvePromiseWithFirstResolvingFunctionCallCheck") \
    macro(rejectPromiseWithFirstResolvingFunctionCallCheck, "rejectPromiseWithFirstResolvingFunctionCallCheck") \
    macro(fulfillPromiseWithFirstResolvingFunctionCallCheck, "fulfillPromiseWithFirstResolvingFunctionCallCheck") \
    macro(newResolvedPromise, "newResolvedPromise") \
    macro(newRejectedPromise, "newRejectedPromise") \
    macro(resolveWithInternalMicrotaskForAsyncAwait, "resolveWithInternalMicrotaskForAsyncAwait") \
    macro(asyncGeneratorPrototypeNext, "asyncGeneratorPrototypeNext") \
    macro(asyncIteratorPrototypeSymbolAsyncIterator, "asyncIteratorPrototypeSymbolAsyncIterator") \
    macro(asyncFunctionDrive, "asyncFunctionDrive") \
    macro(newHandledRejectedPromise, "newHandledRejectedPromise") \
    macro(promiseReturnUndefinedOnFulfilled, "promiseReturnUndefinedOnFulfilled") \
    macro(promiseResolve, "promiseResolve") \
    macro(promiseReject, "promiseReject") \
    macro(promiseResolveWithThen, "promiseResolveWithThen") \
    macro(performPromiseThen, "performPromiseThen") \
    macro(resolve, "resolve") \
    macro(reject, "reject") \
    macro(push, "push") \
    macro(repeatCharacter, "repeatCharacter") \
    macro(starDefault, "starDefault") \
    macro(starNamespace, "starNamespace") \
    macro(then, "then") \
    macro(keys, "keys") \
    macro(values, "values") \
    macro(set, "set") \
    macro(clear, "clear") \
    macro(defer, "defer") \
    macro(deleteKeyword, "delete") \
    macro(size, "size") \
    macro(shift, "shift") \
    macro(staticInitializerBlock, "staticInitializerBlock") \
    macro(Int8Array, "Int8Array") \
    macro(Int16Array, "Int16Array") \
    macro(Int32Array, "Int32Array") \
    macro(Uint8Array, "Uint8Array") \
    macro(Uint8ClampedArray, "Uint8ClampedArray") \
    macro(Uint16Array, "Uint16Array") \
    macro(Uint32Array, "Uint32Array") \
    macro(Float16Array, "Float16Array") \
    macro(Float32Array, "Float32Array") \
    macro(Float64Array, "Float64Array") \
    macro(BigInt64Array, "BigInt64Array") \
    macro(BigUint64Array, "BigUint64Array") \
    macro(exec, "exec") \
    macro(generator, "generator") \
    macro(generatorNext, "generatorNext") \
    macro(generatorState, "generatorState") \
    macro(generatorFrame, "generatorFrame") \
    macro(generatorValue, "generatorValue") \
    macro(generatorThis, "generatorThis") \
    macro(generatorResumeMode, "generatorResumeMode") \
    macro(thisKeyword, "this") \
    macro(toIntegerOrInfinity, "toIntegerOrInfinity") \
    macro(toLength, "toLength") \
    macro(importInRealm, "importInRealm") \
    macro(evalFunction, "evalFunction") \
    macro(evalInRealm, "evalInRealm") \
    macro(moveFunctionToRealm, "moveFunctionToRealm") \
    macro(newTargetLocal, "newTargetLocal") \
    macro(derivedConstructor, "derivedConstructor") \
    macro(isTypedArrayView, "isTypedArrayView") \
    macro(isSharedTypedArrayView, "isSharedTypedArrayView") \
    macro(isResizableOrGrowableSharedTypedArrayView, "isResizableOrGrowableSharedTypedArrayView") \
    macro(isDetached, "isDetached") \
    macro(isTypedArrayOutOfBounds, "isTypedArrayOutOfBounds") \
    macro(typedArrayFromFast, "typedArrayFromFast") \
    macro(instanceOf, "instanceOf") \
    macro(isArray, "isArray") \
    macro(sameValue, "sameValue") \
    macro(regExpCreate, "regExpCreate") \
    macro(isRegExp, "isRegExp") \
    macro(isFinite, "isFinite") \
    macro(makeTypeError, "makeTypeError") \
    macro(AggregateError, "AggregateError") \
    macro(mapStorage, "mapStorage") \
    macro(mapIterationNext, "mapIterationNext") \
    macro(mapIterationEntry, "mapIterationEntry") \
    macro(mapIterationEntryKey, "mapIterationEntryKey") \
    macro(mapIterationEntryValue, "mapIterationEntryValue") \
    macro(setStorage, "setStorage") \
    macro(setIterationNext, "setIterationNext") \
    macro(setIterationEntry, "setIterationEntry") \
    macro(setIterationEntryKey, "setIterationEntryKey") \
    macro(setPrototypeDirect, "setPrototypeDirect") \
    macro(setPrototypeDirectOrThrow, "setPrototypeDirectOrThrow") \
    macro(regExpBuiltinExec, "regExpBuiltinExec") \
    macro(regExpProtoFlagsGetter, "regExpProtoFlagsGetter") \
    macro(regExpProtoHasIndicesGetter, "regExpProtoHasIndicesGetter") \
    macro(regExpProtoGlobalGetter, "regExpProtoGlobalGetter") \
    macro(regExpProtoIgnoreCaseGetter, "regExpProtoIgnoreCaseGetter") \
    macro(regExpProtoMultilineGetter, "regExpProtoMultilineGetter") \
    macro(regExpProtoSourceGetter, "regExpProtoSourceGetter") \
    macro(regExpProtoStickyGetter, "regExpProtoStickyGetter") \
    macro(regExpProtoDotAllGetter, "regExpProtoDotAllGetter") \
    macro(regExpProtoUnicodeGetter, "regExpProtoUnicodeGetter") \
    macro(regExpProtoUnicodeSetsGetter, "regExpProtoUnicodeSetsGetter") \
    macro(regExpPrototypeSymbolMatch, "regExpPrototypeSymbolMatch") \
    macro(regExpPrototypeSymbolMatchAll, "regExpPrototypeSymbolMatchAll") \
    macro(regExpPrototypeSymbolReplace, "regExpPrototypeSymbolReplace") \
    macro(regExpSearchFast, "regExpSearchFast") \
    macro(stringIncludesInternal, "stringIncludesInternal") \
    macro(stringIndexOfInternal, "stringIndexOfInternal") \
    macro(stringSubstring, "stringSubstring") \
    macro(handleNegativeProxyHasTrapResult, "handleNegativeProxyHasTrapResult") \
    macro(handlePositiveProxySetTrapResult, "handlePositiveProxySetTrapResult") \
    macro(handleProxyGetTrapResult, "handleProxyGetTrapResult") \
    macro(importModule, "importModule") \
    macro(moduleFetchFailureKind, "moduleFetchFailureKind") \
    macro(moduleFailureModuleRecord, "moduleFailureModuleRecord") \
    macro(moduleFailureModuleKey, "moduleFailureModuleKey") \
    macro(moduleFailureModuleType, "moduleFailureModuleType") \
    macro(moduleFailureKind, "moduleFailureKind") \
    macro(copyDataProperties, "copyDataProperties") \
    macro(cloneObject, "cloneObject") \
    macro(meta, "meta") \
    macro(moduleLoader, "moduleLoader") \
    macro(instanceFieldInitializer, "instanceFieldInitializer") \
    macro(privateBrand, "privateBrand") \
    macro(privateClassBrand, "privateClassBrand") \
    macro(hasOwnPropertyFunction, "hasOwnPropertyFunction") \
    macro(reflectConstructFunction, "reflectConstructFunction") \
    macro(createPrivateSymbol, "createPrivateSymbol") \
    macro(entries, "entries") \
    macro(emptyPropertyNameEnumerator, "emptyPropertyNameEnumerator") \
    macro(sentinelString, "sentinelString") \
    macro(createRemoteFunction, "createRemoteFunction") \
    macro(isRemoteFunction, "isRemoteFunction") \
    macro(arrayFromFastWithoutMapFn, "arrayFromFastWithoutMapFn") \
    macro(jsonParse, "jsonParse") \
    macro(jsonStringify, "jsonStringify") \
    macro(String, "String") \
    macro(substr, "substr") \
    macro(endsWith, "endsWith") \
    macro(getOwnPropertyDescriptor, "getOwnPropertyDescriptor") \
    macro(getOwnPropertyNames, "getOwnPropertyNames") \
    macro(getOwnPropertySymbols, "getOwnPropertySymbols") \
    macro(hasOwn, "hasOwn") \
    macro(indexOf, "indexOf") \
    macro(pop, "pop") \
    macro(asyncContext, "asyncContext") \
    macro(wrapForValidIteratorCreate, "wrapForValidIteratorCreate") \
    macro(asyncFromSyncIteratorCreate, "asyncFromSyncIteratorCreate") \
    macro(regExpStringIteratorCreate, "regExpStringIteratorCreate") \
    macro(iteratorHelperCreate, "iteratorHelperCreate") \
    macro(ownKeys, "ownKeys") \
    macro(includes, "includes") \
    macro(ReferenceError, "ReferenceError") \
    macro(SuppressedError, "SuppressedError") \
    macro(DisposableStack, "DisposableStack") \
    macro(AsyncDisposableStack, "AsyncDisposableStack") \
    macro(enqueueJob, "enqueueJob")
// clang-format on

#define ZVN_FOR_EACH_BUILTIN_NAME(macro)                 \
    ZVN_FOR_EACH_BUILTIN_FUNCTION_NAME(macro)            \
    ZVN_FOR_EACH_BYTECODE_INTRINSIC_FUNCTION_NAME(macro) \
    ZVN_FOR_EACH_BYTECODE_INTRINSIC_CONSTANT_NAME(macro) \
    ZVN_FOR_EACH_BUILTIN_PRIVATE_NAME(macro)

enum class BuiltinName : uint16_t {
#define ZVN_DECLARE_BUILTIN_NAME(member, text) member,
    ZVN_FOR_EACH_BUILTIN_NAME(ZVN_DECLARE_BUILTIN_NAME)
#undef ZVN_DECLARE_BUILTIN_NAME
};

#define ZVN_COUNT_BUILTIN_NAME(member, text) +1
constexpr unsigned numberOfBuiltinFunctionNames = 0 ZVN_FOR_EACH_BUILTIN_FUNCTION_NAME(ZVN_COUNT_BUILTIN_NAME);
constexpr unsigned numberOfBuiltinNames = 0 ZVN_FOR_EACH_BUILTIN_NAME(ZVN_COUNT_BUILTIN_NAME);
#undef ZVN_COUNT_BUILTIN_NAME
static_assert(numberOfBuiltinFunctionNames == 79 && numberOfBuiltinNames == 369);

// The static symbol bodies: one private symbol per builtin name and for
// "$vm", "PolyProto" and "stack", and the fifteen well-known symbols (their
// characters are the description, "Symbol.iterator"). Each stores the atom
// hash of its characters, so a lookup by characters finds it.
namespace StaticNames {
#define ZVN_DECLARE_STATIC_PRIVATE_NAME(member, text) extern StaticSymbolImpl member##PrivateName;
ZVN_FOR_EACH_BUILTIN_NAME(ZVN_DECLARE_STATIC_PRIVATE_NAME)
#undef ZVN_DECLARE_STATIC_PRIVATE_NAME
extern StaticSymbolImpl dollarVMPrivateName;
extern StaticSymbolImpl polyProtoPrivateName;
extern StaticSymbolImpl stackPrivateName;
#define ZVN_DECLARE_WELL_KNOWN_SYMBOL(name, capitalized) extern StaticSymbolImpl name##Symbol;
ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(ZVN_DECLARE_WELL_KNOWN_SYMBOL)
#undef ZVN_DECLARE_WELL_KNOWN_SYMBOL
} // namespace StaticNames

class BuiltinNames {
    KTL_MAKE_FAST_ALLOCATED;

public:
    struct WellKnownSymbol {
        SymbolStringImpl* symbol;
        Identifier name;
    };

    static constexpr unsigned wellKnownSymbolCount = 15;
    static constexpr unsigned privateNameSetCapacity = 2048;

    // Called by the common identifiers' constructor once their empty name
    // exists; atomizes into the calling thread's current atom table.
    BuiltinNames(VM&, CommonIdentifiers&);
    ~BuiltinNames();
    BuiltinNames(const BuiltinNames&) = delete;
    BuiltinNames& operator=(const BuiltinNames&) = delete;

    const Identifier& emptyIdentifier() const { return m_emptyIdentifier; }
    const Identifier& publicName(BuiltinName name) const { return m_publicNames[static_cast<unsigned>(name)]; }
    static SymbolStringImpl& privateName(BuiltinName);
    const WellKnownSymbol& wellKnownSymbol(unsigned index) const { return m_wellKnownSymbols[index]; }
    const Identifier& dollarVMName() const { return m_dollarVMName; }
    SymbolStringImpl& dollarVMPrivateName() const { return *m_dollarVMPrivateName; }
    SymbolStringImpl& polyProtoPrivateName() const { return *m_polyProtoPrivateName; }
    SymbolStringImpl& stackPrivateName() const { return *m_stackPrivateName; }

    // The private symbol with these characters, or null; "PolyProto" and
    // "stack" are never found.
    SymbolStringImpl* findPrivateName(std::span<const LChar>) const;
    SymbolStringImpl* findPrivateName(std::span<const UChar>) const;
    SymbolStringImpl* findPrivateName(const Identifier&) const;
    // The well-known symbol of a short name ("iterator"), or null.
    SymbolStringImpl* findWellKnownSymbol(std::span<const LChar>) const;
    SymbolStringImpl* findWellKnownSymbol(std::span<const UChar>) const;

    // The set's slot count and size, which construction fixes.
    unsigned privateNameSetSlotCount() const { return m_privateNameSet.capacity(); }
    unsigned privateNameSetSize() const { return m_privateNameSet.size(); }

private:
    struct IdentityHash {
        static unsigned hash(const RefPtr<StringImpl>& key) { return key->existingHash(); }
        static bool equal(const RefPtr<StringImpl>& a, const RefPtr<StringImpl>& b) { return a == b; }
        static constexpr bool safeToCompareToEmptyOrDeleted = true;
    };

    Identifier m_emptyIdentifier;
    Identifier m_publicNames[numberOfBuiltinNames];
    WellKnownSymbol m_wellKnownSymbols[wellKnownSymbolCount];
    Identifier m_dollarVMName;
    RefPtr<SymbolStringImpl> m_dollarVMPrivateName;
    RefPtr<SymbolStringImpl> m_polyProtoPrivateName;
    RefPtr<SymbolStringImpl> m_stackPrivateName;
    HashSet<RefPtr<StringImpl>, IdentityHash> m_privateNameSet;
    HashMap<RefPtr<StringImpl>, SymbolStringImpl*, IdentityHash> m_wellKnownSymbolMap;
};

} // namespace ZVN
