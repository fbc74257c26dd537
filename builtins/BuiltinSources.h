#pragma once

// The texts of the builtins written in script, in builtin order (the order
// of their function names, capitals first; builtins that share a name in
// the order of their owners): (the builtin's function name, its text). Each
// text is one parenthesised function expression with the builtin's real
// parameter list, async form and strictness, ending in "})" and a line feed.
// Concatenated in this order they form the combined builtin source; the
// start offsets and metadata records are computed from them at compile time.
//
// Stand-in until the builtins are written in script: every body throws a
// TypeError "<builtin> is not implemented yet".

// clang-format off
#define ZVN_FOR_EACH_BUILTIN_SOURCE(macro) \
    macro(Promise, "(function (executor)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Promise is not implemented yet\");\n})\n") \
    macro(addDisposableResource, "(function (disposeCapability, value, isAsync)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@addDisposableResource is not implemented yet\");\n})\n") \
    macro(adopt, "(function (value, onDisposeAsync)\n{\n    \"use strict\";\n\n    @throwTypeError(\"AsyncDisposableStack.prototype.adopt is not implemented yet\");\n})\n") \
    macro(adopt, "(function (value, onDispose)\n{\n    \"use strict\";\n\n    @throwTypeError(\"DisposableStack.prototype.adopt is not implemented yet\");\n})\n") \
    macro(apply, "(function (thisValue, argumentValues)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Function.prototype.apply is not implemented yet\");\n})\n") \
    macro(apply, "(function (target, thisArgument, argumentsList)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Reflect.apply is not implemented yet\");\n})\n") \
    macro(arrayIteratorNextHelper, "(function (array, kind, index)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@arrayIteratorNextHelper is not implemented yet\");\n})\n") \
    macro(asyncDispose, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"%AsyncIteratorPrototype%[Symbol.asyncDispose] is not implemented yet\");\n})\n") \
    macro(at, "(function (index)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.at is not implemented yet\");\n})\n") \
    macro(at, "(function (index)\n{\n    \"use strict\";\n\n    @throwTypeError(\"%TypedArray%.prototype.at is not implemented yet\");\n})\n") \
    macro(builtinMapIterable, "(function (map)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@builtinMapIterable is not implemented yet\");\n})\n") \
    macro(builtinSetIterable, "(function (set)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@builtinSetIterable is not implemented yet\");\n})\n") \
    macro(call, "(function (thisArgument)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Function.prototype.call is not implemented yet\");\n})\n") \
    macro(chunks, "(function (chunkSize)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.chunks is not implemented yet\");\n})\n") \
    macro(closeAllIterators, "(function (openIters)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@closeAllIterators is not implemented yet\");\n})\n") \
    macro(concat, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.concat is not implemented yet\");\n})\n") \
    macro(createArrayWithoutPrototype, "(function ()\n{\n    @throwTypeError(\"@createArrayWithoutPrototype is not implemented yet\");\n})\n") \
    macro(createDisposableResource, "(function (value, isAsync)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@createDisposableResource is not implemented yet\");\n})\n") \
    macro(createInspectorInjectedScript, "(function (InjectedScriptHost, inspectedGlobalObject, injectedScriptId)\n{\n    @throwTypeError(\"@createInspectorInjectedScript is not implemented yet\");\n})\n") \
    macro(createObjectWithoutPrototype, "(function ()\n{\n    @throwTypeError(\"@createObjectWithoutPrototype is not implemented yet\");\n})\n") \
    macro(crossRealmThrow, "(function (error)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@crossRealmThrow is not implemented yet\");\n})\n") \
    macro(defaultAsyncFromAsyncArrayLike, "(async function (asyncItems, mapFn, thisArg)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@defaultAsyncFromAsyncArrayLike is not implemented yet\");\n})\n") \
    macro(defaultAsyncFromAsyncIterator, "(async function (iterator, mapFn, thisArg)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@defaultAsyncFromAsyncIterator is not implemented yet\");\n})\n") \
    macro(defaultAsyncFromAsyncIteratorWithNext, "(async function (iterator, mapFn, thisArg)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@defaultAsyncFromAsyncIteratorWithNext is not implemented yet\");\n})\n") \
    macro(deferMethod, "(function (onDisposeAsync)\n{\n    \"use strict\";\n\n    @throwTypeError(\"AsyncDisposableStack.prototype.defer is not implemented yet\");\n})\n") \
    macro(deferMethod, "(function (onDispose)\n{\n    \"use strict\";\n\n    @throwTypeError(\"DisposableStack.prototype.defer is not implemented yet\");\n})\n") \
    macro(deleteProperty, "(function (target, propertyKey)\n{\n    @throwTypeError(\"Reflect.deleteProperty is not implemented yet\");\n})\n") \
    macro(dispose, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"DisposableStack.prototype.dispose is not implemented yet\");\n})\n") \
    macro(dispose, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype[Symbol.dispose] is not implemented yet\");\n})\n") \
    macro(disposeAsync, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"AsyncDisposableStack.prototype.disposeAsync is not implemented yet\");\n})\n") \
    macro(drop, "(function (limit)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.drop is not implemented yet\");\n})\n") \
    macro(evaluate, "(function (sourceText)\n{\n    \"use strict\";\n\n    @throwTypeError(\"ShadowRealm.prototype.evaluate is not implemented yet\");\n})\n") \
    macro(every, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.every is not implemented yet\");\n})\n") \
    macro(every, "(function (predicate)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.every is not implemented yet\");\n})\n") \
    macro(filter, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.filter is not implemented yet\");\n})\n") \
    macro(filter, "(function (predicate)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.filter is not implemented yet\");\n})\n") \
    macro(find, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.find is not implemented yet\");\n})\n") \
    macro(find, "(function (predicate)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.find is not implemented yet\");\n})\n") \
    macro(findIndex, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.findIndex is not implemented yet\");\n})\n") \
    macro(findLast, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.findLast is not implemented yet\");\n})\n") \
    macro(findLastIndex, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.findLastIndex is not implemented yet\");\n})\n") \
    macro(flatIntoArray, "(function (target, source, sourceLength, targetIndex, depth)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@flatIntoArray is not implemented yet\");\n})\n") \
    macro(flatIntoArrayWithCallback, "(function (target, source, sourceLength, targetIndex, callback, thisArg)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@flatIntoArrayWithCallback is not implemented yet\");\n})\n") \
    macro(flatMap, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.flatMap is not implemented yet\");\n})\n") \
    macro(flatMap, "(function (mapper)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.flatMap is not implemented yet\");\n})\n") \
    macro(forEach, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.forEach is not implemented yet\");\n})\n") \
    macro(forEach, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Map.prototype.forEach is not implemented yet\");\n})\n") \
    macro(forEach, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Set.prototype.forEach is not implemented yet\");\n})\n") \
    macro(from, "(function (items)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.from is not implemented yet\");\n})\n") \
    macro(from, "(function (object)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.from is not implemented yet\");\n})\n") \
    macro(from, "(function (source)\n{\n    \"use strict\";\n\n    @throwTypeError(\"%TypedArray%.from is not implemented yet\");\n})\n") \
    macro(fromAsync, "(function (asyncItems)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.fromAsync is not implemented yet\");\n})\n") \
    macro(fromEntries, "(function (iterable)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Object.fromEntries is not implemented yet\");\n})\n") \
    macro(generatorResume, "(function (generator, state, value, resumeMode)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@generatorResume is not implemented yet\");\n})\n") \
    macro(get, "(function (target, propertyKey)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Reflect.get is not implemented yet\");\n})\n") \
    macro(getAsyncDisposeMethod, "(function (value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@getAsyncDisposeMethod is not implemented yet\");\n})\n") \
    macro(getDisposeMethod, "(function (value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@getDisposeMethod is not implemented yet\");\n})\n") \
    macro(getIteratorFlattenable, "(function (obj, rejectStrings)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@getIteratorFlattenable is not implemented yet\");\n})\n") \
    macro(getIteratorSync, "(function (obj)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@getIteratorSync is not implemented yet\");\n})\n") \
    macro(getOptionsObject, "(function (options)\n{\n    @throwTypeError(\"@getOptionsObject is not implemented yet\");\n})\n") \
    macro(groupBy, "(function (items, callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Map.groupBy is not implemented yet\");\n})\n") \
    macro(groupBy, "(function (items, callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Object.groupBy is not implemented yet\");\n})\n") \
    macro(has, "(function (target, propertyKey)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Reflect.has is not implemented yet\");\n})\n") \
    macro(importValue, "(function (specifier, exportName)\n{\n    \"use strict\";\n\n    @throwTypeError(\"ShadowRealm.prototype.importValue is not implemented yet\");\n})\n") \
    macro(iteratorCloseAllNormal, "(function (openIters)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@iteratorCloseAllNormal is not implemented yet\");\n})\n") \
    macro(iteratorZip, "(function (iters, nextMethods, mode, padding, finishResults)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@iteratorZip is not implemented yet\");\n})\n") \
    macro(map, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.map is not implemented yet\");\n})\n") \
    macro(map, "(function (mapper)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.map is not implemented yet\");\n})\n") \
    macro(move, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"AsyncDisposableStack.prototype.move is not implemented yet\");\n})\n") \
    macro(move, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"DisposableStack.prototype.move is not implemented yet\");\n})\n") \
    macro(next, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"%ArrayIteratorPrototype%.next is not implemented yet\");\n})\n") \
    macro(next, "(function (value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"%GeneratorPrototype%.next is not implemented yet\");\n})\n") \
    macro(next, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"%IteratorHelperPrototype%.next is not implemented yet\");\n})\n") \
    macro(next, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"%WrapForValidIteratorPrototype%.next is not implemented yet\");\n})\n") \
    macro(performIteration, "(function (iterable)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performIteration is not implemented yet\");\n})\n") \
    macro(performProxyObjectGet, "(function (propertyName, receiver)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performProxyObjectGet is not implemented yet\");\n})\n") \
    macro(performProxyObjectGetByVal, "(function (propertyName, receiver)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performProxyObjectGetByVal is not implemented yet\");\n})\n") \
    macro(performProxyObjectHas, "(function (propertyName)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performProxyObjectHas is not implemented yet\");\n})\n") \
    macro(performProxyObjectHasByVal, "(function (propertyName)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performProxyObjectHasByVal is not implemented yet\");\n})\n") \
    macro(performProxyObjectSetByValSloppy, "(function (propertyName, receiver, value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performProxyObjectSetByValSloppy is not implemented yet\");\n})\n") \
    macro(performProxyObjectSetByValStrict, "(function (propertyName, receiver, value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performProxyObjectSetByValStrict is not implemented yet\");\n})\n") \
    macro(performProxyObjectSetSloppy, "(function (propertyName, receiver, value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performProxyObjectSetSloppy is not implemented yet\");\n})\n") \
    macro(performProxyObjectSetStrict, "(function (propertyName, receiver, value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@performProxyObjectSetStrict is not implemented yet\");\n})\n") \
    macro(reduce, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.reduce is not implemented yet\");\n})\n") \
    macro(reduce, "(function (reducer)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.reduce is not implemented yet\");\n})\n") \
    macro(reduceRight, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.reduceRight is not implemented yet\");\n})\n") \
    macro(removeFirstFromList, "(function (list, value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@removeFirstFromList is not implemented yet\");\n})\n") \
    macro(returnKeyword, "(function (value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"%GeneratorPrototype%.return is not implemented yet\");\n})\n") \
    macro(returnKeyword, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"%IteratorHelperPrototype%.return is not implemented yet\");\n})\n") \
    macro(returnKeyword, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"%WrapForValidIteratorPrototype%.return is not implemented yet\");\n})\n") \
    macro(some, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Array.prototype.some is not implemented yet\");\n})\n") \
    macro(some, "(function (predicate)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.some is not implemented yet\");\n})\n") \
    macro(take, "(function (limit)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.take is not implemented yet\");\n})\n") \
    macro(throwKeyword, "(function (exception)\n{\n    \"use strict\";\n\n    @throwTypeError(\"%GeneratorPrototype%.throw is not implemented yet\");\n})\n") \
    macro(toLocaleString, "(function ()\n{\n    \"use strict\";\n\n    @throwTypeError(\"%TypedArray%.prototype.toLocaleString is not implemented yet\");\n})\n") \
    macro(tryKeyword, "(function (callback)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Promise.try is not implemented yet\");\n})\n") \
    macro(use, "(function (value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"AsyncDisposableStack.prototype.use is not implemented yet\");\n})\n") \
    macro(use, "(function (value)\n{\n    \"use strict\";\n\n    @throwTypeError(\"DisposableStack.prototype.use is not implemented yet\");\n})\n") \
    macro(windows, "(function (windowSize)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.prototype.windows is not implemented yet\");\n})\n") \
    macro(wrapRemoteValue, "(function (fromShadowRealm, shadowRealm, target)\n{\n    \"use strict\";\n\n    @throwTypeError(\"@wrapRemoteValue is not implemented yet\");\n})\n") \
    macro(wrappedIterator, "(function (iterator)\n{\n    @throwTypeError(\"@wrappedIterator is not implemented yet\");\n})\n") \
    macro(zip, "(function (iterables)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.zip is not implemented yet\");\n})\n") \
    macro(zipKeyed, "(function (iterables)\n{\n    \"use strict\";\n\n    @throwTypeError(\"Iterator.zipKeyed is not implemented yet\");\n})\n")
// clang-format on
