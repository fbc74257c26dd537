#pragma once

// The per-class spaces of a heap, one row each: the subspace's name, the
// class's cell size in bytes (the directory rounds it up to 16) and how a
// dead cell is destroyed. The rows are the slot order of the heap and of its
// clients.
//
// Eager rows exist from the heap's construction; lazy rows are made when the
// first cell of the class is allocated. The unused lazy rows keep their slots
// and are never made.
//
// The executable rows make spaces that carry cell sets
// (heap/ExecutableSubspace.h). A row with a budget serves its first cells as
// lower-tier cells outside blocks (heap/PerClassSubspace.h).
//
// The three structure rows take their blocks from the structure region;
// the code-block row carries one cell set.
//
// Stand-in: every eager space exists from the heap's start, but the classes
// that come later (RegExp, Date objects, bare callees, code blocks,
// WebAssembly GC structures) put no cells in theirs yet.

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace ZVN {

// Plain: no destruction. Destroy: the destroy operation of the ClassInfo of
// the cell's structure (the class keeps that structure alive for as long as
// its cells can die). Own: the class's destroy function, called directly.
// String and RopeString: the heap's string sweepers (a rope that was never
// resolved holds nothing to release).
enum class ClassSpaceSweep : uint8_t {
    Plain,
    Destroy,
    Own,
    String,
    RopeString,
};

// A row's size is its class's size: NativeExecutable keeps 96 bytes of
// fields (its JIT code and name among them).
// clang-format off
#define ZVN_FOR_EACH_EAGER_CLASS_SPACE(macro) \
    macro(JSArray, "JSArray", 16, Plain, 8) \
    macro(JSCallee, "JSCallee", 24, Plain, 8) \
    macro(ClonedArguments, "ClonedArguments", 24, Plain, 8) \
    macro(CustomGetterSetter, "CustomGetterSetter", 24, Plain, 8) \
    macro(DateInstance, "DateInstance", 40, Plain, 8) \
    macro(DOMAttributeGetterSetter, "DOMAttributeGetterSetter", 40, Plain, 8) \
    macro(Exception, "Exception", 48, Destroy, 8) \
    macro(JSFunction, "JSFunction", 32, Plain, 8) \
    macro(GetterSetter, "GetterSetter", 24, Plain, 8) \
    macro(JSGlobalLexicalEnvironment, "JSGlobalLexicalEnvironment", 56, Own, 8) \
    macro(InternalFunction, "InternalFunction", 48, Plain, 8) \
    macro(JSGlobalProxy, "JSGlobalProxy", 24, Plain, 8) \
    macro(NativeExecutable, "NativeExecutable", 96, Destroy, 8) \
    macro(NumberObject, "NumberObject", 24, Plain, 8) \
    macro(JSNonFinalObject, "JSNonFinalObject", 16, Plain, 8) \
    macro(JSPromise, "JSPromise", 32, Plain, 8) \
    macro(JSIterator, "JSIterator", 16, Plain, 8) \
    macro(JSPropertyNameEnumerator, "JSPropertyNameEnumerator", 40, Plain, 8) \
    macro(PropertyTable, "PropertyTable", 40, Destroy, 8) \
    macro(RegExp, "RegExp", 80, Destroy, 8) \
    macro(RegExpObject, "RegExpObject", 32, Plain, 8) \
    macro(JSRopeString, "JSRopeString", 32, RopeString, 0) \
    macro(ScopedArguments, "ScopedArguments", 64, Plain, 8) \
    macro(SparseArrayValueMap, "SparseArrayValueMap", 32, Destroy, 8) \
    macro(JSString, "JSString", 16, String, 0) \
    macro(StringObject, "StringObject", 24, Plain, 8) \
    macro(StructureChain, "StructureChain", 16, Plain, 8) \
    macro(StructureRareData, "StructureRareData", 96, Destroy, 8) \
    macro(SymbolTable, "SymbolTable", 96, Destroy, 8) \
    macro(InternalFieldTuple, "InternalFieldTuple", 32, Plain, 8) \
    macro(Structure, "structureSpace", 112, Destroy, 0) \
    macro(BrandedStructure, "brandedStructureSpace", 128, Destroy, 0) \
    macro(WebAssemblyGCStructure, "webAssemblyGCStructureSpace", 144, Destroy, 0) \
    macro(CodeBlock, "CodeBlock", 224, Destroy, 0) \
    macro(FunctionExecutable, "FunctionExecutable", 128, Destroy, 8) \
    macro(ProgramExecutable, "ProgramExecutable", 96, Destroy, 8) \
    macro(UnlinkedFunctionExecutable, "UnlinkedFunctionExecutable", 88, Destroy, 8)

#define ZVN_FOR_EACH_LAZY_CLASS_SPACE(macro) \
    macro(JSFFIFunction, "JSFFIFunction", 72, Own, 8) \
    macro(JSFFICallback, "JSFFICallback", 144, Own, 8) \
    macro(Unused1, nullptr, 0, Plain, 0) \
    macro(Unused2, nullptr, 0, Plain, 0) \
    macro(JSArrayBuffer, "JSArrayBuffer", 32, Plain, 8) \
    macro(JSArrayIterator, "JSArrayIterator", 40, Plain, 8) \
    macro(JSAsyncGenerator, "JSAsyncGenerator", 96, Plain, 8) \
    macro(JSAsyncFunctionGenerator, "JSAsyncFunctionGenerator", 56, Plain, 8) \
    macro(JSBigInt64Array, "JSBigInt64Array", 48, Plain, 8) \
    macro(BigIntObject, "BigIntObject", 24, Plain, 8) \
    macro(JSBigUint64Array, "JSBigUint64Array", 48, Plain, 8) \
    macro(BooleanObject, "BooleanObject", 24, Plain, 8) \
    macro(JSBoundFunction, "JSBoundFunction", 96, Plain, 8) \
    macro(Unused3, nullptr, 0, Plain, 0) \
    macro(Unused4, nullptr, 0, Plain, 0) \
    macro(JSCallbackFunction, "JSCallbackFunction", 56, Plain, 8) \
    macro(JSCallbackObject, "JSCallbackObject<JSNonFinalObject>", 32, Own, 8) \
    macro(JSCustomGetterFunction, "JSCustomGetterFunction", 72, Own, 8) \
    macro(JSCustomSetterFunction, "JSCustomSetterFunction", 48, Own, 8) \
    macro(JSDataView, "JSDataView", 56, Plain, 8) \
    macro(DebuggerScope, "DebuggerScope", 32, Plain, 8) \
    macro(ErrorInstance, "ErrorInstance", 72, Own, 8) \
    macro(JSFinalizationRegistry, "JSFinalizationRegistry", 80, Own, 8) \
    macro(JSFloat16Array, "JSFloat16Array", 48, Plain, 8) \
    macro(JSFloat32Array, "JSFloat32Array", 48, Plain, 8) \
    macro(JSFloat64Array, "JSFloat64Array", 48, Plain, 8) \
    macro(FunctionRareData, "FunctionRareData", 72, Destroy, 8) \
    macro(JSFunctionWithFields, "JSFunctionWithFields", 48, Plain, 8) \
    macro(JSGenerator, "JSGenerator", 48, Plain, 8) \
    macro(JSGlobalObject, "JSGlobalObject", 4016, Own, 8) \
    macro(JSInjectedScriptHost, "Inspector::JSInjectedScriptHost", 24, Own, 8) \
    macro(JSInt8Array, "JSInt8Array", 48, Plain, 8) \
    macro(JSInt16Array, "JSInt16Array", 48, Plain, 8) \
    macro(JSInt32Array, "JSInt32Array", 48, Plain, 8) \
    macro(IntlCollator, "IntlCollator", 56, Own, 8) \
    macro(IntlDateTimeFormat, "IntlDateTimeFormat", 40, Own, 8) \
    macro(IntlDisplayNames, "IntlDisplayNames", 48, Own, 8) \
    macro(IntlDurationFormat, "IntlDurationFormat", 80, Own, 8) \
    macro(IntlListFormat, "IntlListFormat", 40, Own, 8) \
    macro(IntlLocale, "IntlLocale", 200, Own, 8) \
    macro(IntlNumberFormat, "IntlNumberFormat", 136, Own, 8) \
    macro(IntlPluralRules, "IntlPluralRules", 80, Own, 8) \
    macro(IntlRelativeTimeFormat, "IntlRelativeTimeFormat", 72, Own, 8) \
    macro(IntlSegmentIterator, "IntlSegmentIterator", 48, Own, 8) \
    macro(IntlSegmenter, "IntlSegmenter", 40, Own, 8) \
    macro(IntlSegments, "IntlSegments", 48, Own, 8) \
    macro(JSIteratorHelper, "JSIteratorHelper", 32, Plain, 8) \
    macro(JSJavaScriptCallFrame, "Inspector::JSJavaScriptCallFrame", 24, Own, 8) \
    macro(JSModuleRecord, "JSModuleRecord", 384, Own, 8) \
    macro(ModuleRegistryEntry, "ModuleRegistryEntry", 88, Destroy, 8) \
    macro(ModuleLoadingContext, "ModuleLoadingContext", 104, Destroy, 8) \
    macro(JSSentinel, "JSSentinel", 8, Plain, 0) \
    macro(SyntheticModuleRecord, "SyntheticModuleRecord", 312, Own, 8) \
    macro(JSMicrotaskDispatcher, "JSMicrotaskDispatcher", 32, Destroy, 8) \
    macro(JSMapIterator, "JSMapIterator", 48, Plain, 8) \
    macro(JSMap, "JSMap", 24, Plain, 8) \
    macro(JSModuleNamespaceObject, "JSModuleNamespaceObject", 72, Own, 8) \
    macro(JSNativeStdFunction, "JSNativeStdFunction", 48, Own, 8) \
    macro(ProxyObject, "ProxyObject", 64, Plain, 8) \
    macro(ProxyRevoke, "ProxyRevoke", 56, Plain, 8) \
    macro(JSRawJSONObject, "JSRawJSONObject", 16, Plain, 8) \
    macro(JSRemoteFunction, "JSRemoteFunction", 56, Plain, 8) \
    macro(ScopedArgumentsTable, "ScopedArgumentsTable", 48, Destroy, 8) \
    macro(JSSetIterator, "JSSetIterator", 48, Plain, 8) \
    macro(JSSet, "JSSet", 24, Plain, 8) \
    macro(ShadowRealmObject, "ShadowRealmObject", 24, Plain, 8) \
    macro(StrictEvalActivation, "StrictEvalActivation", 24, Plain, 8) \
    macro(JSStringIterator, "JSStringIterator", 32, Plain, 8) \
    macro(Unused5, nullptr, 0, Plain, 0) \
    macro(Symbol, "Symbol", 32, Destroy, 8) \
    macro(SymbolObject, "SymbolObject", 24, Plain, 8) \
    macro(JSTemplateObjectDescriptor, "JSTemplateObjectDescriptor", 24, Destroy, 8) \
    macro(TemporalDuration, "TemporalDuration", 112, Plain, 0) \
    macro(TemporalInstant, "TemporalInstant", 32, Plain, 0) \
    macro(TemporalPlainDate, "TemporalPlainDate", 24, Plain, 8) \
    macro(TemporalPlainDateTime, "TemporalPlainDateTime", 32, Plain, 8) \
    macro(TemporalPlainTime, "TemporalPlainTime", 24, Plain, 8) \
    macro(TemporalZonedDateTime, "TemporalZonedDateTime", 56, Plain, 0) \
    macro(JSUint8Array, "JSUint8Array", 48, Plain, 8) \
    macro(JSUint8ClampedArray, "JSUint8ClampedArray", 48, Plain, 8) \
    macro(JSUint16Array, "JSUint16Array", 48, Plain, 8) \
    macro(JSUint32Array, "JSUint32Array", 48, Plain, 8) \
    macro(UnlinkedEvalCodeBlock, "UnlinkedEvalCodeBlock", 256, Destroy, 8) \
    macro(UnlinkedFunctionCodeBlock, "UnlinkedFunctionCodeBlock", 200, Destroy, 8) \
    macro(UnlinkedModuleProgramCodeBlock, "UnlinkedModuleProgramCodeBlock", 352, Destroy, 8) \
    macro(UnlinkedProgramCodeBlock, "UnlinkedProgramCodeBlock", 432, Destroy, 8) \
    macro(JSWeakObjectRef, "JSWeakObjectRef", 32, Plain, 8) \
    macro(JSWeakMap, "JSWeakMap", 104, Own, 8) \
    macro(JSWeakSet, "JSWeakSet", 72, Own, 8) \
    macro(JSWithScope, "JSWithScope", 32, Plain, 8) \
    macro(JSWrapForValidIterator, "JSWrapForValidIterator", 32, Plain, 8) \
    macro(JSPromiseCombinatorsContext, "JSPromiseCombinatorsContext", 24, Plain, 8) \
    macro(JSPromiseCombinatorsGlobalContext, "JSPromiseCombinatorsGlobalContext", 32, Plain, 8) \
    macro(JSSlimPromiseReaction, "JSSlimPromiseReaction", 32, Plain, 8) \
    macro(JSFullPromiseReaction, "JSFullPromiseReaction", 48, Plain, 8) \
    macro(JSAsyncFromSyncIterator, "JSAsyncFromSyncIterator", 48, Plain, 8) \
    macro(JSRegExpStringIterator, "JSRegExpStringIterator", 40, Plain, 8) \
    macro(JSDisposableStack, "JSDisposableStack", 32, Plain, 8) \
    macro(JSAsyncDisposableStack, "JSAsyncDisposableStack", 32, Plain, 8) \
    macro(JSModuleLoader, "JSModuleLoader", 88, Destroy, 8) \
    macro(ModuleLoaderPayload, "ModuleLoaderPayload", 40, Plain, 8) \
    macro(ModuleGraphLoadingState, "ModuleGraphLoadingState", 208, Destroy, 8) \
    macro(PinballCompletion, "PinballCompletion", 80, Destroy, 8) \
    macro(JSWebAssemblyException, "JSWebAssemblyException", 32, Own, 8) \
    macro(WebAssemblyFunction, "WebAssemblyFunction", 112, Own, 8) \
    macro(JSWebAssemblyGlobal, "JSWebAssemblyGlobal", 24, Own, 8) \
    macro(JSWebAssemblyMemory, "JSWebAssemblyMemory", 40, Own, 8) \
    macro(JSWebAssemblyModule, "JSWebAssemblyModule", 40, Own, 8) \
    macro(WebAssemblyModuleRecord, "WebAssemblyModuleRecord", 328, Own, 8) \
    macro(JSWebAssemblyTable, "JSWebAssemblyTable", 24, Own, 8) \
    macro(JSWebAssemblyTag, "JSWebAssemblyTag", 24, Own, 8) \
    macro(JSWebAssemblyStreamingContext, "JSWebAssemblyStreamingContext", 64, Destroy, 8) \
    macro(WebAssemblyWrapperFunction, "WebAssemblyWrapperFunction", 96, Plain, 8) \
    macro(EvalExecutable, "EvalExecutable", 104, Destroy, 8) \
    macro(ModuleProgramExecutable, "ModuleProgramExecutable", 184, Destroy, 8)
// clang-format on

enum class ClassSpace : uint8_t {
#define ZVN_CLASS_SPACE_ENUM(identifier, name, size, sweep, budget) identifier,
    ZVN_FOR_EACH_EAGER_CLASS_SPACE(ZVN_CLASS_SPACE_ENUM)
        ZVN_FOR_EACH_LAZY_CLASS_SPACE(ZVN_CLASS_SPACE_ENUM)
#undef ZVN_CLASS_SPACE_ENUM
};

struct ClassSpaceRow {
    // Null for an unused slot.
    const char* name;
    uint32_t cellSize;
    ClassSpaceSweep sweep;
    // How many cells the space may make outside blocks.
    uint8_t lowerTierBudget;
    bool isEager;
};

namespace ClassSpaceTableDetail {
#define ZVN_EAGER_CLASS_SPACE_ROW(identifier, name, size, sweep, budget) { name, size, ClassSpaceSweep::sweep, budget, true },
#define ZVN_LAZY_CLASS_SPACE_ROW(identifier, name, size, sweep, budget) { name, size, ClassSpaceSweep::sweep, budget, false },
inline constexpr ClassSpaceRow eagerRows[] = { ZVN_FOR_EACH_EAGER_CLASS_SPACE(ZVN_EAGER_CLASS_SPACE_ROW) };
inline constexpr ClassSpaceRow lazyRows[] = { ZVN_FOR_EACH_LAZY_CLASS_SPACE(ZVN_LAZY_CLASS_SPACE_ROW) };
#undef ZVN_EAGER_CLASS_SPACE_ROW
#undef ZVN_LAZY_CLASS_SPACE_ROW
} // namespace ClassSpaceTableDetail

inline constexpr size_t numberOfEagerClassSpaces = std::size(ClassSpaceTableDetail::eagerRows);
inline constexpr size_t numberOfLazyClassSpaces = std::size(ClassSpaceTableDetail::lazyRows);
inline constexpr size_t numberOfClassSpaces = numberOfEagerClassSpaces + numberOfLazyClassSpaces;
static_assert(numberOfLazyClassSpaces == 115);

constexpr size_t classSpaceIndex(ClassSpace space) { return static_cast<size_t>(space); }

constexpr const ClassSpaceRow& classSpaceRow(ClassSpace space)
{
    size_t index = classSpaceIndex(space);
    if (index < numberOfEagerClassSpaces)
        return ClassSpaceTableDetail::eagerRows[index];
    return ClassSpaceTableDetail::lazyRows[index - numberOfEagerClassSpaces];
}

// The size of the space's cells: the row's size rounded up to 16 bytes.
constexpr size_t classSpaceCellSize(ClassSpace space) { return (classSpaceRow(space).cellSize + 15) & ~static_cast<size_t>(15); }

} // namespace ZVN
