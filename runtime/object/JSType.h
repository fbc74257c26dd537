#pragma once

// The 8-bit kind of a cell (byte 5 of every cell header). The numbering is a
// fixed format shared by the runtime and generated code: the list below gives
// every kind its number in order from 0; 255 is MaxJSType. Non-object kinds
// come first; ObjectType (33) and everything after it are objects.

#include <cstdint>

namespace ZVN {

#define FOR_EACH_JS_TYPE(macro) \
    macro(CellType) \
    macro(StructureType) \
    macro(StringType) \
    macro(HeapBigIntType) \
    macro(SymbolType) \
    macro(GetterSetterType) \
    macro(CustomGetterSetterType) \
    macro(APIValueWrapperType) \
    macro(NativeExecutableType) \
    macro(ProgramExecutableType) \
    macro(ModuleProgramExecutableType) \
    macro(EvalExecutableType) \
    macro(FunctionExecutableType) \
    macro(UnlinkedFunctionExecutableType) \
    macro(UnlinkedProgramCodeBlockType) \
    macro(UnlinkedModuleProgramCodeBlockType) \
    macro(UnlinkedEvalCodeBlockType) \
    macro(UnlinkedFunctionCodeBlockType) \
    macro(CodeBlockType) \
    macro(JSCellButterflyType) \
    macro(JSSourceCodeType) \
    macro(JSSlimPromiseReactionType) \
    macro(JSFullPromiseReactionType) \
    macro(JSPromiseCombinatorsContextType) \
    macro(JSPromiseCombinatorsGlobalContextType) \
    macro(JSWebAssemblyStreamingContextType) \
    macro(JSMicrotaskDispatcherType) \
    macro(ModuleRegistryEntryType) \
    macro(ModuleLoadingContextType) \
    macro(ModuleLoaderPayloadType) \
    macro(ModuleGraphLoadingStateType) \
    macro(JSModuleLoaderType) \
    macro(SentinelType) \
    macro(ObjectType) \
    macro(FinalObjectType) \
    macro(JSCalleeType) \
    macro(JSFunctionType) \
    macro(InternalFunctionType) \
    macro(NullSetterFunctionType) \
    macro(BooleanObjectType) \
    macro(NumberObjectType) \
    macro(ErrorInstanceType) \
    macro(GlobalProxyType) \
    macro(DirectArgumentsType) \
    macro(ScopedArgumentsType) \
    macro(ClonedArgumentsType) \
    macro(ArrayType) \
    macro(DerivedArrayType) \
    macro(ArrayBufferType) \
    macro(Int8ArrayType) \
    macro(Uint8ArrayType) \
    macro(Uint8ClampedArrayType) \
    macro(Int16ArrayType) \
    macro(Uint16ArrayType) \
    macro(Int32ArrayType) \
    macro(Uint32ArrayType) \
    macro(Float16ArrayType) \
    macro(Float32ArrayType) \
    macro(Float64ArrayType) \
    macro(BigInt64ArrayType) \
    macro(BigUint64ArrayType) \
    macro(DataViewType) \
    macro(GlobalObjectType) \
    macro(GlobalLexicalEnvironmentType) \
    macro(LexicalEnvironmentType) \
    macro(ModuleEnvironmentType) \
    macro(StrictEvalActivationType) \
    macro(WithScopeType) \
    macro(AsyncDisposableStackType) \
    macro(DisposableStackType) \
    macro(ModuleNamespaceObjectType) \
    macro(ShadowRealmType) \
    macro(RegExpObjectType) \
    macro(JSDateType) \
    macro(ProxyObjectType) \
    macro(JSGeneratorType) \
    macro(JSAsyncFunctionGeneratorType) \
    macro(JSAsyncGeneratorType) \
    macro(JSArrayIteratorType) \
    macro(JSIteratorType) \
    macro(JSIteratorHelperType) \
    macro(JSMapIteratorType) \
    macro(JSSetIteratorType) \
    macro(JSStringIteratorType) \
    macro(JSWrapForValidIteratorType) \
    macro(JSRegExpStringIteratorType) \
    macro(JSAsyncFromSyncIteratorType) \
    macro(JSPromiseType) \
    macro(JSMapType) \
    macro(JSSetType) \
    macro(JSWeakMapType) \
    macro(JSWeakSetType) \
    macro(WebAssemblyModuleType) \
    macro(WebAssemblyInstanceType) \
    macro(WebAssemblyGCObjectType) \
    macro(StringObjectType) \
    macro(DerivedStringObjectType) \
    macro(InternalFieldTupleType)

enum JSType : uint8_t {
#define ZVN_DECLARE_JS_TYPE(name) name,
    FOR_EACH_JS_TYPE(ZVN_DECLARE_JS_TYPE)
#undef ZVN_DECLARE_JS_TYPE
    LastNamedJSType = InternalFieldTupleType,
    MaxJSType = 255,
};

constexpr JSType FirstObjectType = ObjectType;
constexpr JSType FirstTypedArrayType = Int8ArrayType;
constexpr JSType LastTypedArrayType = BigUint64ArrayType;

static_assert(StructureType == 1 && StringType == 2 && HeapBigIntType == 3 && SymbolType == 4);
static_assert(GetterSetterType == 5 && CustomGetterSetterType == 6 && JSCellButterflyType == 19);
static_assert(ObjectType == 33 && ArrayType == 46 && Int8ArrayType == 49 && BigUint64ArrayType == 60);
static_assert(GlobalObjectType == 62 && ProxyObjectType == 74 && WebAssemblyGCObjectType == 94);

inline constexpr bool isObjectType(uint8_t type) { return type >= FirstObjectType; }
inline constexpr bool isTypedArrayType(uint8_t type) { return type >= FirstTypedArrayType && type <= LastTypedArrayType; }

} // namespace ZVN
