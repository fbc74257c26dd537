#include "runtime/object/StructureRareData.h"

#include "runtime/object/SpecialPropertyCache.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureChain.h"
#include "runtime/object/StructureWatchpoints.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/vm/VM.h"

#include <new>
#include <utility>

namespace ZVN {

// One watchpoint per structure of the chain, after a 32-bit count, in one
// block owned by the rare data.
class alignas(EnumeratorChainWatchpoint) EnumeratorChainWatchpoints {
public:
    static EnumeratorChainWatchpoints* create(StructureRareData* owner, unsigned count)
    {
        void* memory = KTL::mallocOrCrash(sizeof(EnumeratorChainWatchpoints) + count * sizeof(EnumeratorChainWatchpoint));
        auto* group = new (memory) EnumeratorChainWatchpoints(count);
        for (unsigned i = 0; i < count; ++i)
            new (&group->at(i)) EnumeratorChainWatchpoint(owner);
        return group;
    }

    // Unlinks every watchpoint from its set and frees the block.
    static void destroy(EnumeratorChainWatchpoints* group)
    {
        if (!group)
            return;
        for (unsigned i = 0; i < group->m_count; ++i)
            group->at(i).~EnumeratorChainWatchpoint();
        group->~EnumeratorChainWatchpoints();
        KTL::freeMemory(group);
    }

    unsigned size() const { return m_count; }
    EnumeratorChainWatchpoint& at(unsigned i) { return reinterpret_cast<EnumeratorChainWatchpoint*>(this + 1)[i]; }

private:
    explicit EnumeratorChainWatchpoints(unsigned count)
        : m_count(count)
    {
    }

    uint32_t m_count;
};

const ClassInfo StructureRareData::s_info = ZVN_CLASS_INFO("StructureRareData", nullptr, nullptr, noCellTypeRange(), StructureRareData);

StructureRareData::StructureRareData(VM& vm, Structure* previous)
    : JSCell(vm, vm.structureRareDataStructure)
{
    if (previous)
        m_previous = previous->id();
}

StructureRareData* StructureRareData::create(VM& vm, Structure* previous)
{
    void* memory = vm.heapClient.allocateCell<ClassSpace::StructureRareData, StructureRareData>();
    return new (memory) StructureRareData(vm, previous);
}

Structure* StructureRareData::createStructure(VM& vm, JSGlobalObject* realm, JSValue prototype)
{
    return Structure::create(vm, realm, prototype, TypeInfo(CellType), info());
}

void StructureRareData::setPreviousID(Structure* structure)
{
    m_previous = structure ? structure->id() : StructureID();
}

void StructureRareData::destroy(JSCell* cell)
{
    auto* rareData = static_cast<StructureRareData*>(cell);
    delete rareData->m_specialPropertyCache;
    rareData->m_specialPropertyCache = nullptr;
    EnumeratorChainWatchpoints::destroy(std::exchange(rareData->m_enumeratorChainWatchpoints, nullptr));
    destroyReplacementWatchpointSets(std::exchange(rareData->m_replacementWatchpointSets, nullptr));
}

// A structure whose objects could have changed shape without its transition
// set firing cannot be guarded by that set.
static bool canWatchForEnumeration(Structure* structure)
{
    return !structure->hasFlag(StructureFlag::TransitionedWhileWatched)
        && !structure->hasFlag(StructureFlag::HasBeenDictionary)
        && structure->transitionWatchpointSet().isStillValid()
        && !structure->hasPolyProto();
}

bool StructureRareData::installEnumeratorChainWatchpoints(VM&, Structure* structure, StructureChain* chain)
{
    ASSERT(chain);
    if (structure->hasPolyProto())
        return false;
    unsigned count = 0;
    for (const StructureID* id = chain->head(); *id; ++id, ++count) {
        if (!canWatchForEnumeration(id->decode()))
            return false;
    }

    EnumeratorChainWatchpoints* group = EnumeratorChainWatchpoints::create(this, count);
    EnumeratorChainWatchpoints::destroy(std::exchange(m_enumeratorChainWatchpoints, group));
    for (unsigned i = 0; i < count; ++i)
        chain->head()[i].decode()->transitionWatchpointSet().add(&group->at(i));
    return true;
}

void StructureRareData::clearCachedPropertyNameEnumerator()
{
    m_cachedPropertyNameEnumeratorAndFlag = 0;
    EnumeratorChainWatchpoints::destroy(std::exchange(m_enumeratorChainWatchpoints, nullptr));
}

void Structure::setCachedPropertyNameEnumerator(VM& vm, JSPropertyNameEnumerator* enumerator, StructureChain* chain)
{
    StructureRareData* rareData = ensureRareData(vm);
    rareData->clearCachedPropertyNameEnumerator();
    if (!enumerator)
        return;
    bool guarded = chain && rareData->installEnumeratorChainWatchpoints(vm, this, chain);
    uint64_t word = reinterpret_cast<uintptr_t>(enumerator);
    rareData->setCachedPropertyNameEnumeratorAndFlag(guarded ? word : word | StructureRareData::enumeratorNeedsRevalidationFlag);
    vm.writeBarrier(rareData);
}

unsigned StructureRareData::enumeratorChainWatchpointCount() const
{
    return m_enumeratorChainWatchpoints ? m_enumeratorChainWatchpoints->size() : 0;
}

} // namespace ZVN
