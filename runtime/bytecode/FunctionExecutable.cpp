#include "runtime/bytecode/FunctionExecutable.h"

#include "parser/FunctionMetadata.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <atomic>
#include <new>

namespace ZVN {

const ClassInfo UnlinkedFunctionExecutable::s_info = ZVN_CLASS_INFO("UnlinkedFunctionExecutable", nullptr, nullptr, cellTypeRange(UnlinkedFunctionExecutableType, UnlinkedFunctionExecutableType), UnlinkedFunctionExecutable);
const ClassInfo FunctionExecutable::s_info = ZVN_CLASS_INFO("FunctionExecutable", nullptr, nullptr, cellTypeRange(FunctionExecutableType, FunctionExecutableType), FunctionExecutable);

// The singleton function is kept while the executable records it: nothing
// clears the record when the function dies.
template<typename Visitor>
void FunctionExecutable::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* executable = static_cast<FunctionExecutable*>(cell);
    visitor.appendUnbarriered(executable->m_unlinkedExecutable);
    visitor.appendUnbarriered(std::atomic_ref<JSCell*>(executable->m_singleton).load(std::memory_order_relaxed));
}

ZVN_DEFINE_MARK_CHILDREN(FunctionExecutable, JSCell)

UnlinkedFunctionExecutable::UnlinkedFunctionExecutable(VM& vm, Structure* structure, uint8_t parseMode, const String& declaredName, uint32_t parameterCount)
    : JSCell(vm, structure)
    , m_declaredName(declaredName)
    , m_parameterCountAndFlags(parameterCount & parameterCountMask)
    , m_parseMode(parseMode)
{
}

UnlinkedFunctionExecutable* UnlinkedFunctionExecutable::create(VM& vm, uint8_t parseMode, const String& declaredName, uint32_t parameterCount)
{
    if (!vm.unlinkedFunctionExecutableStructure)
        vm.unlinkedFunctionExecutableStructure = Structure::create(vm, nullptr, jsNull(), TypeInfo(UnlinkedFunctionExecutableType), info());
    void* memory = vm.heapClient.allocateCell<ClassSpace::UnlinkedFunctionExecutable, UnlinkedFunctionExecutable>();
    return new (memory) UnlinkedFunctionExecutable(vm, vm.unlinkedFunctionExecutableStructure, parseMode, declaredName, parameterCount);
}

UnlinkedFunctionExecutable* UnlinkedFunctionExecutable::create(VM& vm, const SourceCode& functionSource, const FunctionMetadata& metadata, bool isBuiltinFunction,
    uint8_t constructAbility, uint8_t inlineAttribute, bool needsClassFieldInitializer, uint32_t privateBrandRequirement,
    bool isBuiltinDefaultClassConstructor)
{
    String name = metadata.m_ident.isNull() ? String() : String(metadata.m_ident.impl());
    UnlinkedFunctionExecutable* executable = create(vm, metadata.m_parseMode, name, metadata.m_parameterCount);
    executable->m_isBuiltinFunction = isBuiltinFunction;
    executable->m_constructAbility = constructAbility ? 0x80000000u : 0;
    executable->m_constructorKindField = static_cast<uint16_t>(metadata.m_constructorKind << 14);
    executable->m_isClassConstructorFunction = isBuiltinDefaultClassConstructor;
    executable->m_source = functionSource;
    executable->m_functionStart = metadata.m_functionStart;
    executable->m_parametersStartOffset = metadata.m_parametersStart;
    executable->m_privateBrandRequirement = privateBrandRequirement;
    executable->m_lexicallyScopedFeatures = metadata.m_lexicallyScopedFeatures;
    executable->m_implementationVisibility = metadata.m_implementationVisibility;
    executable->m_inlineAttribute = inlineAttribute;
    executable->m_superBinding = metadata.m_superBinding;
    executable->m_needsClassFieldInitializer = needsClassFieldInitializer;
    executable->m_isBuiltinDefaultClassConstructor = isBuiltinDefaultClassConstructor;
    return executable;
}

FunctionExecutable* UnlinkedFunctionExecutable::link(VM& vm, JSCell*, const SourceCode& source, int, uint8_t intrinsic, bool)
{
    const SourceCode& range = m_isBuiltinFunction && !m_source.isNull() ? m_source : source;
    FunctionExecutable* executable = FunctionExecutable::create(vm, this, isStrictMode());
    executable->m_sourceProvider = range.provider();
    executable->m_sourceStartOffset = range.startOffset();
    executable->m_sourceEndOffset = range.endOffset();
    executable->m_intrinsic = intrinsic;
    return executable;
}

void UnlinkedFunctionExecutable::destroy(JSCell* cell)
{
    static_cast<UnlinkedFunctionExecutable*>(cell)->~UnlinkedFunctionExecutable();
}

FunctionExecutable::FunctionExecutable(VM& vm, Structure* structure, UnlinkedFunctionExecutable* unlinked, bool isStrictMode)
    : JSCell(vm, structure)
    , m_unlinkedExecutable(unlinked)
    , m_lexicallyScopedFeatures(isStrictMode ? 1 : 0)
{
}

FunctionExecutable* FunctionExecutable::create(VM& vm, UnlinkedFunctionExecutable* unlinked, bool isStrictMode)
{
    if (!vm.functionExecutableStructure)
        vm.functionExecutableStructure = Structure::create(vm, nullptr, jsNull(), TypeInfo(FunctionExecutableType), info());
    void* memory = vm.heap.cellSpace.allocate(sizeof(FunctionExecutable), AllocationFailureMode::Assert);
    return new (memory) FunctionExecutable(vm, vm.functionExecutableStructure, unlinked, isStrictMode);
}

void FunctionExecutable::notifyCreation(VM& vm, JSCell* function, const char* detail)
{
    switch (m_singletonState) {
    case ClearWatchpoint:
        m_singleton = function;
        m_singletonState = IsWatched;
        vm.writeBarrier(this);
        return;
    case IsWatched:
        if (m_singleton == function)
            return;
        m_singleton = nullptr;
        m_singletonState = IsInvalidated;
        m_singletonWatchpointSet.fireAll(vm, detail);
        return;
    case IsInvalidated:
        return;
    }
}

} // namespace ZVN
