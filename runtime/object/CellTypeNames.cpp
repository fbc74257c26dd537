#include "runtime/object/CellTypeNames.h"

namespace ZVN {

// Indexed by (type + 1) modulo 256, so that 255 is the first entry.
static const char* const s_cellTypeNames[numberOfCellTypeNames] = {
    "MaxJSType",
    "CellType",
    "StructureType",
    "StringType",
    "HeapBigIntType",
    "SymbolType",
    "GetterSetterType",
    "CustomGetterSetterType",
    "APIValueWrapperType",
    "NativeExecutableType",
    "ProgramExecutableType",
    "ModuleProgramExecutableType",
    "EvalExecutableType",
    "FunctionExecutableType",
    "UnlinkedFunctionExecutableType",
    "UnlinkedProgramCodeBlockType",
    "UnlinkedModuleProgramCodeBlockType",
    "UnlinkedEvalCodeBlockType",
    "UnlinkedFunctionCodeBlockType",
    "CodeBlockType",
    "JSCellButterflyType",
    "JSSourceCodeType",
    "JSSlimPromiseReactionType",
    "JSFullPromiseReactionType",
    "JSPromiseCombinatorsContextType",
    "JSPromiseCombinatorsGlobalContextType",
    "JSWebAssemblyStreamingContextType",
    "JSMicrotaskDispatcherType",
    "ModuleRegistryEntryType",
    "ModuleLoadingContextType",
    "ModuleLoaderPayloadType",
    "ModuleGraphLoadingStateType",
    "JSModuleLoaderType",
    "SentinelType",
    "ObjectType",
    "FinalObjectType",
    "JSCalleeType",
    "JSFunctionType",
    "InternalFunctionType",
    "NullSetterFunctionType",
    "BooleanObjectType",
    "NumberObjectType",
    "ErrorInstanceType",
    "GlobalProxyType",
    "DirectArgumentsType",
    "ScopedArgumentsType",
    "ClonedArgumentsType",
    "ArrayType",
    "DerivedArrayType",
    "ArrayBufferType",
    "Int8ArrayType",
    "Uint8ArrayType",
    "Uint8ClampedArrayType",
    "Int16ArrayType",
    "Uint16ArrayType",
    "Int32ArrayType",
    "Uint32ArrayType",
    "Float16ArrayType",
    "Float32ArrayType",
    "Float64ArrayType",
    "BigInt64ArrayType",
    "BigUint64ArrayType",
    "DataViewType",
    "GlobalObjectType",
    "GlobalLexicalEnvironmentType",
    "LexicalEnvironmentType",
    "ModuleEnvironmentType",
    "StrictEvalActivationType",
    "WithScopeType",
    "AsyncDisposableStackType",
    "DisposableStackType",
    "ModuleNamespaceObjectType",
    "ShadowRealmType",
    "RegExpObjectType",
    "JSDateType",
    "ProxyObjectType",
    "JSGeneratorType",
    "JSAsyncFunctionGeneratorType",
    "JSAsyncGeneratorType",
    "JSArrayIteratorType",
    "JSIteratorType",
    "JSIteratorHelperType",
    "JSMapIteratorType",
    "JSSetIteratorType",
    "JSStringIteratorType",
    "JSWrapForValidIteratorType",
    "JSRegExpStringIteratorType",
    "JSAsyncFromSyncIteratorType",
    "JSPromiseType",
    "JSMapType",
    "JSSetType",
    "JSWeakMapType",
    "JSWeakSetType",
    "WebAssemblyModuleType",
    "WebAssemblyInstanceType",
    "WebAssemblyGCObjectType",
    "StringObjectType",
    "DerivedStringObjectType",
    "InternalFieldTupleType",
};

const char* cellTypeName(uint8_t type)
{
    unsigned index = static_cast<uint8_t>(type + 1);
    if (index >= numberOfCellTypeNames)
        return nullptr;
    return s_cellTypeNames[index];
}

void printJSType(PrintStream& out, uint8_t type)
{
    const char* name = cellTypeName(type);
    if (!name)
        return;
    PrintStream& inner = out.begin();
    inner.printf("%s", name);
    out.end();
}

} // namespace ZVN
