// The VM's cell block: the structures of the engine's internal cell classes,
// a few constant cells and the sentinels, made in the second phase of
// construction, before the heap may collect.

#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/bytecode/EvalExecutable.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/FunctionRareData.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/function/ScopedArgumentsTable.h"
#include "runtime/iterator/JSPropertyNameEnumerator.h"
#include "runtime/object/CustomGetterSetter.h"
#include "runtime/object/JSCellButterfly.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/SparseArrayValueMap.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureChain.h"
#include "runtime/object/Symbol.h"
#include "runtime/object/SymbolTable.h"
#include "runtime/options/Options.h"
#include "runtime/promise/JSMicrotaskDispatcher.h"
#include "runtime/promise/JSPromiseReaction.h"
#include "runtime/vm/CellClassStandIns.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMConstructionTesting.h"

#include <cstddef>

namespace ZVN {

namespace StandInCellClasses {
#define ZVN_DEFINE_STAND_IN_CELL_CLASS(name, text, parent, range) \
    const ClassInfo name##Info = ZVN_CLASS_INFO(text, parent, nullptr, range, JSCell);
ZVN_FOR_EACH_STAND_IN_CELL_CLASS(ZVN_DEFINE_STAND_IN_CELL_CLASS)
#undef ZVN_DEFINE_STAND_IN_CELL_CLASS
} // namespace StandInCellClasses

const ClassInfo SentinelCell::s_info = ZVN_CLASS_INFO("Sentinel", nullptr, nullptr, cellTypeRange(SentinelType, SentinelType), SentinelCell);

// The further type-info flags of the VM's internal structures.
static constexpr uint16_t internalCellFlags = 0x0200;
static constexpr uint16_t getterSetterFlags = 0x0600;
static constexpr uint8_t getterSetterInlineFlags = 0x08;

Structure* SentinelCell::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(SentinelType, 0, internalCellFlags), info());
}

SentinelCell* SentinelCell::create(VM& vm, Structure* structure)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::JSSentinel, SentinelCell>();
    return new (memory) SentinelCell(vm, structure);
}

static Structure* internalStructure(VM& vm, JSType type, const ClassInfo* info, uint16_t flags = internalCellFlags, uint8_t inlineFlags = 0, IndexingType indexingType = NonArray)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(type, inlineFlags, flags), info, indexingType);
}

void VM::createCellBlockStructures()
{
    using namespace StandInCellClasses;
    VM& vm = *this;
    propertyNameEnumeratorStructure = JSPropertyNameEnumerator::createStructure(vm);
    getterSetterStructure = GetterSetter::createStructure(vm);
    customGetterSetterStructure = internalStructure(vm, CustomGetterSetterType, CustomGetterSetter::info(), getterSetterFlags, getterSetterInlineFlags);
    domAttributeGetterSetterStructure = internalStructure(vm, CustomGetterSetterType, DOMAttributeGetterSetter::info(), getterSetterFlags, getterSetterInlineFlags);
    scopedArgumentsTableStructure = ScopedArgumentsTable::createStructure(vm);
    apiWrapperStructure = internalStructure(vm, APIValueWrapperType, &APIWrapperInfo);
    nativeExecutableStructure = NativeExecutable::createStructure(vm);
    evalExecutableStructure = internalStructure(vm, EvalExecutableType, EvalExecutable::info());
    programExecutableStructure = internalStructure(vm, ProgramExecutableType, &ProgramExecutableInfo);
    functionExecutableStructure = internalStructure(vm, FunctionExecutableType, FunctionExecutable::info());
    pinballCompletionStructure = internalStructure(vm, CellType, &PinballCompletionInfo);
    webAssemblyStreamingContextStructure = internalStructure(vm, JSWebAssemblyStreamingContextType, &WebAssemblyStreamingContextInfo);
    moduleProgramExecutableStructure = internalStructure(vm, ModuleProgramExecutableType, &ModuleProgramExecutableInfo);
    slimPromiseReactionStructure = JSSlimPromiseReaction::createStructure(vm, nullptr, jsNull());
    fullPromiseReactionStructure = JSFullPromiseReaction::createStructure(vm, nullptr, jsNull());
    microtaskDispatcherStructure = JSMicrotaskDispatcher::createStructure(vm);
    moduleLoaderStructure = internalStructure(vm, JSModuleLoaderType, &ModuleLoaderInfo);
    moduleRegistryEntryStructure = internalStructure(vm, ModuleRegistryEntryType, &ModuleRegistryEntryInfo);
    moduleLoadingContextStructure = internalStructure(vm, ModuleLoadingContextType, &ModuleLoadingContextInfo);
    moduleLoaderPayloadStructure = internalStructure(vm, ModuleLoaderPayloadType, &ModuleLoaderPayloadInfo);
    moduleGraphLoadingStateStructure = internalStructure(vm, ModuleGraphLoadingStateType, &ModuleGraphLoadingStateInfo);
    promiseCombinatorsContextStructure = internalStructure(vm, JSPromiseCombinatorsContextType, &PromiseCombinatorsContextInfo, 0);
    promiseCombinatorsGlobalContextStructure = internalStructure(vm, JSPromiseCombinatorsGlobalContextType, &PromiseCombinatorsGlobalContextInfo);
    regExpStructure = internalStructure(vm, CellType, &RegExpInfo);
    symbolStructure = internalStructure(vm, SymbolType, Symbol::info(), getterSetterFlags);
    symbolTableStructure = SymbolTable::createStructure(vm);

    // The copy-on-write shapes; the Contiguous one first, and the Double one
    // only when the shape is allowed.
    constexpr IndexingType copyOnWriteArray = IsArray | CopyOnWrite;
    immutableButterflyStructures[0] = internalStructure(vm, JSCellButterflyType, JSCellButterfly::info(), internalCellFlags, 0, copyOnWriteArray | Int32Shape);
    immutableButterflyStructures[2] = internalStructure(vm, JSCellButterflyType, JSCellButterfly::info(), internalCellFlags, 0, copyOnWriteArray | ContiguousShape);
    immutableButterflyStructures[1] = Options::allowDoubleShape() ? internalStructure(vm, JSCellButterflyType, JSCellButterfly::info(), internalCellFlags, 0, copyOnWriteArray | DoubleShape) : immutableButterflyStructures[2];
    cellButterflyStructure = internalStructure(vm, JSCellButterflyType, JSCellButterfly::info(), internalCellFlags, 0, copyOnWriteArray | ContiguousShape);

    sourceCodeStructure = internalStructure(vm, JSSourceCodeType, &SourceCodeInfo);
    structureChainStructure = internalStructure(vm, CellType, StructureChain::info());
    sparseArrayValueMapStructure = SparseArrayValueMap::createStructure(vm);
    templateObjectDescriptorStructure = internalStructure(vm, CellType, &TemplateObjectDescriptorInfo);
    unlinkedFunctionExecutableStructure = internalStructure(vm, UnlinkedFunctionExecutableType, UnlinkedFunctionExecutable::info());
    unlinkedProgramCodeBlockStructure = internalStructure(vm, UnlinkedProgramCodeBlockType, &UnlinkedProgramCodeBlockInfo);
    unlinkedEvalCodeBlockStructure = internalStructure(vm, UnlinkedEvalCodeBlockType, &UnlinkedEvalCodeBlockInfo);
    unlinkedFunctionCodeBlockStructure = internalStructure(vm, UnlinkedFunctionCodeBlockType, &UnlinkedFunctionCodeBlockInfo);
    unlinkedModuleProgramCodeBlockStructure = internalStructure(vm, UnlinkedModuleProgramCodeBlockType, &UnlinkedModuleProgramCodeBlockInfo);
    propertyTableStructure = internalStructure(vm, CellType, PropertyTable::info());
    functionRareDataStructure = internalStructure(vm, CellType, FunctionRareData::info());
    exceptionStructure = Exception::createStructure(vm);
    programCodeBlockStructure = internalStructure(vm, CodeBlockType, &ProgramCodeBlockInfo);
    moduleProgramCodeBlockStructure = internalStructure(vm, CodeBlockType, &ModuleProgramCodeBlockInfo);
    evalCodeBlockStructure = internalStructure(vm, CodeBlockType, &EvalCodeBlockInfo);
    functionCodeBlockStructure = internalStructure(vm, CodeBlockType, &FunctionCodeBlockInfo);

    bigIntStructure = JSBigInt::createStructure(vm);
    orderedHashTableDeletedValue = Symbol::create(vm);
}

void VM::createCopyOnWriteButterflies()
{
    // The first may be missing; the compilers' copy may not.
    if (!vmConstructionAllocationFailsForTesting(EmptyCellButterflyAllocation))
        m_emptyCellButterfly = JSCellButterfly::tryCreateEmpty(*this, immutableButterflyStructures[2]);
    if (!vmConstructionAllocationFailsForTesting(EmptyCellButterflyForCompilersAllocation))
        m_emptyCellButterflyForCompilers = JSCellButterfly::tryCreateEmpty(*this, immutableButterflyStructures[2]);
    if (!m_emptyCellButterflyForCompilers) {
        crashWithResourceExhaustion("runtime/object/JSCellButterfly", __LINE__, "static JSCellButterfly *ZVN::JSCellButterfly::create(VM &, IndexingType, unsigned int)",
            "array", KTL::resourceExhaustionExitStatus, "MemoryExhaustion", "Crash intentionally because memory is exhausted.");
    }
}

void VM::createSentinels()
{
    sentinelStructure = SentinelCell::createStructure(*this);
    // In their order: three, the first head slot, five, the second head slot,
    // the last.
    JSCell** order[sentinelCount] = { &m_sentinels[0], &m_sentinels[1], &m_sentinels[2], &m_headSentinels[0], &m_sentinels[3], &m_sentinels[4], &m_sentinels[5], &m_sentinels[6], &m_sentinels[7], &m_headSentinels[1], &m_sentinels[8] };
    for (JSCell** slot : order)
        *slot = SentinelCell::create(*this, sentinelStructure);
    mapStorageSentinel = SentinelCell::create(*this, sentinelStructure);
    enumerationEndString = JSString::create(*this, String::fromUTF8("<end of enumeration>"));
}

JSCell* VM::sentinel(unsigned index) const
{
    RELEASE_ASSERT(index < sentinelCount);
    static constexpr int headIndex[sentinelCount] = { -1, -1, -1, 0, -1, -1, -1, -1, -1, 1, -1 };
    static constexpr unsigned blockIndex[sentinelCount] = { 0, 1, 2, 0, 3, 4, 5, 6, 7, 0, 8 };
    if (headIndex[index] >= 0)
        return m_headSentinels[headIndex[index]];
    return m_sentinels[blockIndex[index]];
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The cell block is 87 consecutive words in slot order.
static_assert(offsetof(VM, m_emptySlots86And87) - offsetof(VM, structureStructure) == 85 * sizeof(void*));
static_assert(offsetof(VM, immutableButterflyStructures) - offsetof(VM, structureStructure) == 30 * sizeof(void*));
static_assert(offsetof(VM, bigIntStructure) - offsetof(VM, structureStructure) == 52 * sizeof(void*));
static_assert(offsetof(VM, orderedHashTableDeletedValue) - offsetof(VM, structureStructure) == 69 * sizeof(void*));
static_assert(offsetof(VM, sentinelStructure) - offsetof(VM, structureStructure) == 71 * sizeof(void*));
static_assert(offsetof(VM, m_emptyCellButterflyForCompilers) - offsetof(VM, structureStructure) == 82 * sizeof(void*));
#pragma GCC diagnostic pop

} // namespace ZVN
