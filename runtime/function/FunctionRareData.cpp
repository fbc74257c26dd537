#include "runtime/function/FunctionRareData.h"

#include "heap/HeapClient.h"
#include "heap/HeapCrash.h"
#include "runtime/bytecode/FunctionExecutable.h"
#include "runtime/function/JSFunction.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/ChildAppender.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/JSFinalObject.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureCache.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <new>

namespace ZVN {

struct FunctionRareDataLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_allocator) == FunctionRareData::offsetOfAllocator());
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_structure) == FunctionRareData::offsetOfStructure());
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_prototype) == FunctionRareData::offsetOfPrototype());
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_allocationProfileWatchpointSetWord) == FunctionRareData::offsetOfAllocationProfileWatchpointSet());
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_internalFunctionAllocationStructureID)
        == FunctionRareData::offsetOfInternalFunctionAllocationProfileStructureID());
    static_assert(sizeof(FunctionRareData::m_internalFunctionAllocationStructureID) == 4);
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_boundFunctionStructureID) == 44);
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_executable) == FunctionRareData::offsetOfExecutable());
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_allocationProfileClearingWatchpoint) == 56);
    static_assert(ZVN_FIELD_OFFSET(FunctionRareData, m_flags) == 64);
};

FunctionRareData::FunctionRareData(VM& vm, Structure* structure, JSCell* executable)
    : JSCell(vm, structure)
    , m_executable(executable)
{
}

FunctionRareData* FunctionRareData::create(VM& vm, JSCell* executable)
{
    if (!vm.functionRareDataStructure)
        vm.functionRareDataStructure = Structure::create(vm, nullptr, jsNull(), TypeInfo(CellType), info());
    void* memory = vm.heapClient.allocateCell<ClassSpace::FunctionRareData, FunctionRareData>();
    return new (memory) FunctionRareData(vm, vm.functionRareDataStructure, executable);
}

void FunctionRareData::destroy(JSCell* cell)
{
    auto* rareData = static_cast<FunctionRareData*>(cell);
    // Drops the reference a separate set holds; the set unlinks its
    // remaining watchpoints when the last reference goes.
    InlineWatchpointSet::fromWord(rareData->m_allocationProfileWatchpointSetWord).destroy();
    rareData->~FunctionRareData();
}

// The allocation profile's structures are kept: the profile is only a hint,
// but a structure ID whose cell was freed would decode to another cell.
template<typename Visitor>
void FunctionRareData::visitChildren(JSCell* cell, Visitor& visitor)
{
    auto* rareData = static_cast<FunctionRareData*>(cell);
    visitor.appendUnbarriered(rareData->m_structure);
    visitor.appendUnbarriered(rareData->m_prototype);
    for (StructureID id : { rareData->m_internalFunctionAllocationStructureID, StructureID(rareData->m_boundFunctionStructureID) }) {
        if (id)
            visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(id.decontaminate().decode()));
    }
    visitor.appendUnbarriered(rareData->m_executable);
}

ZVN_DEFINE_MARK_CHILDREN(FunctionRareData, JSCell)

static unsigned countNonFunctionProperties(VM& vm, JSObject* prototype)
{
    PropertyTable* table = prototype->structure()->ensurePropertyTableIfNotEmpty(vm);
    if (!table)
        return 0;
    unsigned count = 0;
    table->forEachProperty([&](const PropertyMapEntry& entry) {
        JSValue value = prototype->getDirect(entry.offset);
        if (!value.isCell() || value.asCell()->type() != JSFunctionType)
            ++count;
        return true;
    });
    return count;
}

unsigned FunctionRareData::inlineCapacityBeforeSlack(VM& vm, JSGlobalObject* realm, JSObject* prototype, unsigned inferred, bool isPolyProto)
{
    constexpr unsigned defaultCapacity = 6;
    unsigned capacity;
    if (inferred >= defaultCapacity)
        capacity = std::min(inferred, maxProfiledInlineCapacity);
    else {
        capacity = inferred;
        if (prototype && realm && prototype != realm->objectPrototype())
            capacity += countNonFunctionProperties(vm, prototype);
        if (!capacity || capacity > defaultCapacity)
            capacity = defaultCapacity;
    }
    if (isPolyProto)
        capacity = std::min(capacity + 1, maxProfiledInlineCapacity);
    return capacity;
}

void FunctionRareData::setUpObjectAllocationProfile(VM& vm, JSGlobalObject* realm, JSObject* prototype, unsigned inferredInlineCapacity, JSObject* constructor)
{
    // A clear set becomes watched; a watched or invalidated one keeps its
    // state.
    uint64_t& word = m_allocationProfileWatchpointSetWord;
    if (word == InlineWatchpointSet::clearWord)
        word = InlineWatchpointSet::watchedWord;
    else if (InlineWatchpointSet::fromWord(word).isFat()) {
        WatchpointSet* set = InlineWatchpointSet::fromWord(word).fat();
        set->ref();
        if (set->state() == ClearWatchpoint)
            set->startWatching();
        set->deref();
    }
    fillObjectAllocationProfile(vm, realm, prototype, inferredInlineCapacity, constructor);
}

static FunctionExecutable* scriptExecutableOf(JSObject* constructor)
{
    if (!constructor || constructor->type() != JSFunctionType)
        return nullptr;
    auto* function = static_cast<JSFunction*>(constructor);
    return function->isHostFunction() ? nullptr : function->jsExecutable();
}

void FunctionRareData::fillObjectAllocationProfile(VM& vm, JSGlobalObject* realm, JSObject* prototype, unsigned inferredInlineCapacity, JSObject* constructor)
{
    FunctionExecutable* executable = scriptExecutableOf(constructor);
    if (executable && executable->rareData() && executable->rareData()->polyProtoStructure) {
        auto* cached = reinterpret_cast<Structure*>(StructureID(executable->rareData()->polyProtoStructure).decode());
        if (cached->typeInfoType() != FinalObjectType)
            crashWithReason(1181);
        m_allocator = nullptr;
        m_structure = cached;
        m_prototype = prototype;
        vm.writeBarrier(this);
        return;
    }

    // The executable's own poly-proto watchpoint set does not exist yet, so
    // only the option makes poly-proto objects.
    bool isPolyProto = constructor && Options::forcePolyProto();

    unsigned capacity = inlineCapacityBeforeSlack(vm, realm, prototype, inferredInlineCapacity, isPolyProto);
    size_t size = JSObject::allocationSize(capacity);
    LocalAllocator* allocator = vm.heap.cellSpace.allocatorForSize(size);
    RELEASE_ASSERT(allocator);
    // The size class's slack becomes extra inline slots.
    size_t slackSlots = (allocator->cellSize() - size) / sizeof(JSValue);
    capacity = static_cast<unsigned>(std::min<size_t>(capacity + slackSlots, maxProfiledInlineCapacity));

    Structure* structure = realm->structureCache().createEmptyStructure(realm, prototype, TypeInfo(FinalObjectType), JSFinalObject::info(), NonArray,
        capacity, isPolyProto, executable);

    if (isPolyProto) {
        m_allocator = nullptr;
        if (executable) {
            executable->ensureRareData().polyProtoStructure = structure->id().bits();
            vm.writeBarrier(executable);
        }
    } else
        m_allocator = allocator;

    if (m_structure && m_structure != structure)
        allocationProfileWatchpointSet().fireAll(vm, "Clearing to be safe because structure has changed");

    m_structure = structure;
    m_prototype = prototype;
    vm.writeBarrier(this);
}

void FunctionRareData::clearAllocationProfiles(VM& vm, const char* reason)
{
    m_allocator = nullptr;
    m_structure = nullptr;
    m_prototype = nullptr;
    m_internalFunctionAllocationStructureID = StructureID();
    allocationProfileWatchpointSet().fireAll(vm, reason);
}

} // namespace ZVN
