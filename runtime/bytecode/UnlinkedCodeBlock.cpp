#include "runtime/bytecode/UnlinkedCodeBlock.h"

#include "heap/CompleteSubspace.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <new>

namespace ZVN {

const ClassInfo UnlinkedCodeBlock::s_info = ZVN_CLASS_INFO("UnlinkedCodeBlock", nullptr, nullptr, cellTypeRange(UnlinkedProgramCodeBlockType, UnlinkedFunctionCodeBlockType), UnlinkedCodeBlock);
const ClassInfo ScriptExecutable::s_info = ZVN_CLASS_INFO("ScriptExecutable", nullptr, nullptr, cellTypeRange(ProgramExecutableType, EvalExecutableType), ScriptExecutable);

UnlinkedCodeBlock::UnlinkedCodeBlock(VM& vm, Structure* structure)
    : JSCell(vm, structure)
{
}

Structure* UnlinkedCodeBlock::createStructure(VM& vm, JSType type)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(type), info());
}

UnlinkedCodeBlock* UnlinkedCodeBlock::create(VM& vm, Structure* structure)
{
    void* memory;
    switch (structure->typeInfoType()) {
    case UnlinkedProgramCodeBlockType:
        memory = vm.heapClient.allocateCell<ClassSpace::UnlinkedProgramCodeBlock, UnlinkedCodeBlock>();
        break;
    case UnlinkedModuleProgramCodeBlockType:
        memory = vm.heapClient.allocateCell<ClassSpace::UnlinkedModuleProgramCodeBlock, UnlinkedCodeBlock>();
        break;
    case UnlinkedEvalCodeBlockType:
        memory = vm.heapClient.allocateCell<ClassSpace::UnlinkedEvalCodeBlock, UnlinkedCodeBlock>();
        break;
    case UnlinkedFunctionCodeBlockType:
        memory = vm.heapClient.allocateCell<ClassSpace::UnlinkedFunctionCodeBlock, UnlinkedCodeBlock>();
        break;
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
    return new (memory) UnlinkedCodeBlock(vm, structure);
}

void UnlinkedCodeBlock::destroy(JSCell* cell)
{
    static_cast<UnlinkedCodeBlock*>(cell)->~UnlinkedCodeBlock();
}

ScriptExecutable::ScriptExecutable(VM& vm, Structure* structure, const SourceCode& source)
    : JSCell(vm, structure)
    , m_source(source)
{
}

ScriptExecutable::ScriptExecutable(VM& vm, Structure* structure, const SourceCode& source, uint8_t lexicallyScopedFeatures,
    DerivedContextType derivedContextType, bool isArrowFunctionContext, bool isInsideOrdinaryFunction, EvalContextType evalContextType)
    : JSCell(vm, structure)
    , m_source(source)
    , m_lexicallyScopedFeatures(lexicallyScopedFeatures)
    , m_derivedContextType(derivedContextType)
    , m_evalContextType(evalContextType)
    , m_isArrowFunctionContext(isArrowFunctionContext)
    , m_isInsideOrdinaryFunction(isInsideOrdinaryFunction)
{
}

Structure* ScriptExecutable::createStructure(VM& vm, JSType type)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(type), info());
}

ScriptExecutable* ScriptExecutable::create(VM& vm, Structure* structure, const SourceCode& source)
{
    void* memory;
    switch (structure->typeInfoType()) {
    case ProgramExecutableType:
        memory = vm.heapClient.allocateCell<ClassSpace::ProgramExecutable, ScriptExecutable>();
        break;
    case ModuleProgramExecutableType:
        memory = vm.heapClient.allocateCell<ClassSpace::ModuleProgramExecutable, ScriptExecutable>();
        break;
    case EvalExecutableType:
        memory = vm.heapClient.allocateCell<ClassSpace::EvalExecutable, ScriptExecutable>();
        break;
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }
    return new (memory) ScriptExecutable(vm, structure, source);
}

void ScriptExecutable::destroy(JSCell* cell)
{
    static_cast<ScriptExecutable*>(cell)->~ScriptExecutable();
}

void ScriptExecutable::applyCachedParseRecord(const SourceCode& source, const UnlinkedCodeBlock* block)
{
    m_features = block->m_codeFeatures;
    m_lexicallyScopedFeatures = block->m_lexicallyScopedFeatures & 3;
    m_hasCapturedVariables = block->m_hasCapturedVariables;
    SourceProvider* provider = source.provider();
    if (!block->m_sourceURLDirective.isNull())
        provider->setSourceURLDirective(block->m_sourceURLDirective);
    if (!block->m_sourceMappingURLDirective.isNull())
        provider->setSourceMappingURLDirective(block->m_sourceMappingURLDirective);
    if (!block->m_providerRecord.isEmpty())
        provider->setRecordIfAbsent(block->m_providerRecord);
}

} // namespace ZVN
