#pragma once

// The builtins written in script, in builtin order (the order of
// builtins/BuiltinSources.h): (enumerator, function name, implementation
// visibility, constructor kind, construct ability, inline attribute, the
// fixed name text or nullptr). The function name is a member of the first
// list of builtins/BuiltinNames.h; the fixed text, when given, names the
// function instead of the function name's public identifier.
//
// Implementation visibility: 0 public, 1 private, 2 private with the
// functions nested in it. Constructor kind: 0 none, 3 builtin constructor.
// Construct ability: 0 can construct, 1 cannot.

#include <cstdint>

// clang-format off
#define ZVN_FOR_EACH_BUILTIN_FUNCTION(macro) \
    macro(PromiseConstructor, Promise, 0, 3, 0, 0, nullptr) \
    macro(addDisposableResource, addDisposableResource, 1, 0, 1, 0, nullptr) \
    macro(AsyncDisposableStackPrototypeAdopt, adopt, 0, 0, 1, 0, nullptr) \
    macro(DisposableStackPrototypeAdopt, adopt, 0, 0, 1, 0, nullptr) \
    macro(FunctionPrototypeApply, apply, 0, 0, 1, 0, nullptr) \
    macro(ReflectApply, apply, 0, 0, 1, 0, nullptr) \
    macro(arrayIteratorNextHelper, arrayIteratorNextHelper, 1, 0, 1, 0, nullptr) \
    macro(AsyncIteratorPrototypeSymbolAsyncDispose, asyncDispose, 0, 0, 1, 0, "[Symbol.asyncDispose]") \
    macro(ArrayPrototypeAt, at, 0, 0, 1, 0, nullptr) \
    macro(TypedArrayPrototypeAt, at, 0, 0, 1, 0, nullptr) \
    macro(builtinMapIterable, builtinMapIterable, 1, 0, 1, 0, nullptr) \
    macro(builtinSetIterable, builtinSetIterable, 1, 0, 1, 0, nullptr) \
    macro(FunctionPrototypeCall, call, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeChunks, chunks, 0, 0, 1, 0, nullptr) \
    macro(closeAllIterators, closeAllIterators, 1, 0, 1, 0, nullptr) \
    macro(IteratorConcat, concat, 0, 0, 1, 0, nullptr) \
    macro(createArrayWithoutPrototype, createArrayWithoutPrototype, 1, 0, 1, 0, nullptr) \
    macro(createDisposableResource, createDisposableResource, 1, 0, 1, 0, nullptr) \
    macro(createInspectorInjectedScript, createInspectorInjectedScript, 2, 0, 1, 0, nullptr) \
    macro(createObjectWithoutPrototype, createObjectWithoutPrototype, 1, 0, 1, 0, nullptr) \
    macro(crossRealmThrow, crossRealmThrow, 1, 0, 1, 0, nullptr) \
    macro(defaultAsyncFromAsyncArrayLike, defaultAsyncFromAsyncArrayLike, 2, 0, 1, 0, nullptr) \
    macro(defaultAsyncFromAsyncIterator, defaultAsyncFromAsyncIterator, 2, 0, 1, 0, nullptr) \
    macro(defaultAsyncFromAsyncIteratorWithNext, defaultAsyncFromAsyncIteratorWithNext, 2, 0, 1, 0, nullptr) \
    macro(AsyncDisposableStackPrototypeDefer, deferMethod, 0, 0, 1, 0, "defer") \
    macro(DisposableStackPrototypeDefer, deferMethod, 0, 0, 1, 0, "defer") \
    macro(ReflectDeleteProperty, deleteProperty, 0, 0, 1, 0, nullptr) \
    macro(DisposableStackPrototypeDispose, dispose, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeSymbolDispose, dispose, 0, 0, 1, 0, "[Symbol.dispose]") \
    macro(AsyncDisposableStackPrototypeDisposeAsync, disposeAsync, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeDrop, drop, 0, 0, 1, 0, nullptr) \
    macro(ShadowRealmPrototypeEvaluate, evaluate, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeEvery, every, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeEvery, every, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeFilter, filter, 0, 0, 1, 1, nullptr) \
    macro(IteratorPrototypeFilter, filter, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeFind, find, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeFind, find, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeFindIndex, findIndex, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeFindLast, findLast, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeFindLastIndex, findLastIndex, 0, 0, 1, 0, nullptr) \
    macro(flatIntoArray, flatIntoArray, 1, 0, 1, 0, nullptr) \
    macro(flatIntoArrayWithCallback, flatIntoArrayWithCallback, 1, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeFlatMap, flatMap, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeFlatMap, flatMap, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeForEach, forEach, 0, 0, 1, 0, nullptr) \
    macro(MapPrototypeForEach, forEach, 0, 0, 1, 0, nullptr) \
    macro(SetPrototypeForEach, forEach, 0, 0, 1, 0, nullptr) \
    macro(ArrayFrom, from, 0, 0, 1, 0, nullptr) \
    macro(IteratorFrom, from, 0, 0, 1, 0, nullptr) \
    macro(TypedArrayFrom, from, 0, 0, 1, 0, nullptr) \
    macro(ArrayFromAsync, fromAsync, 0, 0, 1, 0, nullptr) \
    macro(ObjectFromEntries, fromEntries, 0, 0, 1, 0, nullptr) \
    macro(generatorResume, generatorResume, 1, 0, 1, 0, nullptr) \
    macro(ReflectGet, get, 0, 0, 1, 0, nullptr) \
    macro(getAsyncDisposeMethod, getAsyncDisposeMethod, 1, 0, 1, 0, nullptr) \
    macro(getDisposeMethod, getDisposeMethod, 1, 0, 1, 0, nullptr) \
    macro(getIteratorFlattenable, getIteratorFlattenable, 1, 0, 1, 0, nullptr) \
    macro(getIteratorSync, getIteratorSync, 1, 0, 1, 0, nullptr) \
    macro(getOptionsObject, getOptionsObject, 1, 0, 1, 0, nullptr) \
    macro(MapGroupBy, groupBy, 0, 0, 1, 0, nullptr) \
    macro(ObjectGroupBy, groupBy, 0, 0, 1, 0, nullptr) \
    macro(ReflectHas, has, 0, 0, 1, 0, nullptr) \
    macro(ShadowRealmPrototypeImportValue, importValue, 0, 0, 1, 0, nullptr) \
    macro(iteratorCloseAllNormal, iteratorCloseAllNormal, 1, 0, 1, 0, nullptr) \
    macro(iteratorZip, iteratorZip, 1, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeMap, map, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeMap, map, 0, 0, 1, 0, nullptr) \
    macro(AsyncDisposableStackPrototypeMove, move, 0, 0, 1, 0, nullptr) \
    macro(DisposableStackPrototypeMove, move, 0, 0, 1, 0, nullptr) \
    macro(ArrayIteratorPrototypeNext, next, 0, 0, 1, 0, nullptr) \
    macro(GeneratorPrototypeNext, next, 0, 0, 1, 0, nullptr) \
    macro(IteratorHelperPrototypeNext, next, 0, 0, 1, 0, nullptr) \
    macro(WrapForValidIteratorPrototypeNext, next, 0, 0, 1, 0, nullptr) \
    macro(performIteration, performIteration, 1, 0, 1, 0, nullptr) \
    macro(performProxyObjectGet, performProxyObjectGet, 1, 0, 1, 0, nullptr) \
    macro(performProxyObjectGetByVal, performProxyObjectGetByVal, 1, 0, 1, 0, nullptr) \
    macro(performProxyObjectHas, performProxyObjectHas, 1, 0, 1, 0, nullptr) \
    macro(performProxyObjectHasByVal, performProxyObjectHasByVal, 1, 0, 1, 0, nullptr) \
    macro(performProxyObjectSetByValSloppy, performProxyObjectSetByValSloppy, 1, 0, 1, 0, nullptr) \
    macro(performProxyObjectSetByValStrict, performProxyObjectSetByValStrict, 1, 0, 1, 0, nullptr) \
    macro(performProxyObjectSetSloppy, performProxyObjectSetSloppy, 1, 0, 1, 0, nullptr) \
    macro(performProxyObjectSetStrict, performProxyObjectSetStrict, 1, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeReduce, reduce, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeReduce, reduce, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeReduceRight, reduceRight, 0, 0, 1, 0, nullptr) \
    macro(removeFirstFromList, removeFirstFromList, 1, 0, 1, 0, nullptr) \
    macro(GeneratorPrototypeReturn, returnKeyword, 0, 0, 1, 0, nullptr) \
    macro(IteratorHelperPrototypeReturn, returnKeyword, 0, 0, 1, 0, nullptr) \
    macro(WrapForValidIteratorPrototypeReturn, returnKeyword, 0, 0, 1, 0, nullptr) \
    macro(ArrayPrototypeSome, some, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeSome, some, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeTake, take, 0, 0, 1, 0, nullptr) \
    macro(GeneratorPrototypeThrow, throwKeyword, 0, 0, 1, 0, nullptr) \
    macro(TypedArrayPrototypeToLocaleString, toLocaleString, 0, 0, 1, 0, nullptr) \
    macro(PromiseTry, tryKeyword, 0, 0, 1, 0, nullptr) \
    macro(AsyncDisposableStackPrototypeUse, use, 0, 0, 1, 0, nullptr) \
    macro(DisposableStackPrototypeUse, use, 0, 0, 1, 0, nullptr) \
    macro(IteratorPrototypeWindows, windows, 0, 0, 1, 0, nullptr) \
    macro(wrapRemoteValue, wrapRemoteValue, 1, 0, 1, 0, nullptr) \
    macro(wrappedIterator, wrappedIterator, 1, 0, 1, 0, nullptr) \
    macro(IteratorZip, zip, 0, 0, 1, 0, nullptr) \
    macro(IteratorZipKeyed, zipKeyed, 0, 0, 1, 0, nullptr)
// clang-format on

namespace ZVN {

enum class BuiltinFunction : uint8_t {
#define ZVN_DECLARE_BUILTIN_FUNCTION(enumerator, functionName, visibility, constructorKind, constructAbility, inlineAttribute, fixedName) enumerator,
    ZVN_FOR_EACH_BUILTIN_FUNCTION(ZVN_DECLARE_BUILTIN_FUNCTION)
#undef ZVN_DECLARE_BUILTIN_FUNCTION
};

constexpr unsigned numberOfBuiltinFunctions = 103;

} // namespace ZVN
