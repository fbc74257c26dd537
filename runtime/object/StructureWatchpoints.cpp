#include "runtime/object/StructureWatchpoints.h"

#include "ktl/containers/HashMap.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

DeferredTransitionFire::~DeferredTransitionFire()
{
    fireAll();
    m_set->deref();
}

void DeferredTransitionFire::collect(WatchpointSet& set, Structure* structure)
{
    if (!m_structure)
        m_structure = structure;
    // Only watched sets are collected, so the record takes the state
    // "watched" from each and keeps the lists of earlier moves.
    set.moveWatchpointsInto(*m_set);
}

void DeferredTransitionFire::fireAll()
{
    if (m_set->state() != IsWatched)
        return;
    m_set->fireAllWatchpoints(m_vm, TransitionFireDetail(m_structure));
}

void Structure::fireTransitionWatchpoint(VM& vm, DeferredTransitionFire* deferred)
{
    InlineWatchpointSet& set = transitionWatchpointSet();
    if (!set.isFat()) {
        if (set.word() != InlineWatchpointSet::clearWord)
            set.invalidateWithoutFiring();
        return;
    }
    WatchpointSet* fat = set.fat();
    fat->ref();
    if (fat->state() == IsWatched) {
        if (deferred)
            deferred->collect(*fat, this);
        else
            fat->fireAllWatchpoints(vm, TransitionFireDetail(this));
    }
    fat->deref();
}

// Offsets are 32-bit and 0 is a live one: the markers sit at the top.
class ReplacementWatchpointSetMap {
    KTL_MAKE_FAST_ALLOCATED;

public:
    using Map = HashMap<int32_t, WatchpointSet*, DefaultHash<int32_t>, IntegerHashTraits<int32_t, 0x7fffffff, 0x7ffffffe>>;
    Map sets;
};

void destroyReplacementWatchpointSets(ReplacementWatchpointSetMap* map)
{
    if (!map)
        return;
    // A set whose last reference goes unlinks its watchpoints unfired.
    for (auto& entry : map->sets)
        entry.value->deref();
    delete map;
}

ReplacementWatchpointSetMap& StructureRareData::ensureReplacementWatchpointSets()
{
    if (!m_replacementWatchpointSets)
        m_replacementWatchpointSets = new ReplacementWatchpointSetMap;
    return *m_replacementWatchpointSets;
}

WatchpointSet* Structure::ensurePropertyReplacementWatchpointSet(VM& vm, PropertyOffset offset)
{
    if (!isValidOffset(offset) || isEmpty() || offset > maxOffset())
        return nullptr;
    if (offset >= static_cast<PropertyOffset>(m_inlineCapacity) && offset < firstOutOfLineOffset)
        return nullptr;
    StructureRareData* data = ensureRareData(vm);
    Locker locker { m_lock };
    auto result = data->ensureReplacementWatchpointSets().sets.ensure(offset, [] { return WatchpointSet::create(IsWatched); });
    if (result.isNewEntry) {
        data->setReplacementWatchpointSetCount(data->replacementWatchpointSetCount() + 1);
        setFlag(StructureFlag::HasReplacementWatchpoints, true);
    }
    return result.iterator->value;
}

WatchpointSet* Structure::propertyReplacementWatchpointSet(PropertyOffset offset)
{
    StructureRareData* data = rareData();
    if (!data || !data->replacementWatchpointSets() || !isValidOffset(offset))
        return nullptr;
    Locker locker { m_lock };
    auto& sets = data->replacementWatchpointSets()->sets;
    auto iterator = sets.find(offset);
    return iterator == sets.end() ? nullptr : iterator->value;
}

void Structure::firePropertyReplacementWatchpointSet(VM& vm, PropertyOffset offset, const char* reason)
{
    WatchpointSet* set = ensurePropertyReplacementWatchpointSet(vm, offset);
    if (!set || set->state() != IsWatched)
        return;
    // Firing may drop the last outside reference; the map keeps its own.
    set->fireAll(vm, reason);
    StructureRareData* data = rareData();
    uint32_t count = data->replacementWatchpointSetCount() - 1;
    data->setReplacementWatchpointSetCount(count);
    if (!count)
        setFlag(StructureFlag::HasReplacementWatchpoints, false);
}

void Structure::propertyReplaced(PropertyOffset offset)
{
    firePropertyReplacementWatchpointSet(vm(), offset, "Property did get replaced");
}

WatchpointSet* Structure::watchPropertyReplacement(VM& vm, PropertyName name)
{
    PropertyOffset offset = invalidOffset;
    if (mayHaveSeen(name.uid())) {
        unsigned attributes;
        offset = get(vm, name.uid(), attributes);
    }
    return ensurePropertyReplacementWatchpointSet(vm, offset);
}

void Structure::watchInternalPropertyReplacement(VM& vm)
{
    if (dictionaryKind() != DictionaryKind::UncacheableDictionary) {
        watchPropertyReplacement(vm, vm.propertyNames->toString);
        watchPropertyReplacement(vm, vm.propertyNames->valueOf);
    }
    setFlag(StructureFlag::WatchingInternalProperties, true);
}

} // namespace ZVN
