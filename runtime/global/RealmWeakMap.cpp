#include "runtime/global/RealmWeakMap.h"

#include "heap/Heap.h"
#include "runtime/vm/VM.h"

namespace ZVN {

template<typename Key, typename Hash, typename Traits>
void RealmWeakValueMap<Key, Hash, Traits>::set(const Key& key, JSCell* value)
{
    if (!m_record.storage)
        m_record.storage = new Map;
    map()->set(key, value);
}

template<typename Map>
static void pruneWeakValues(RealmWeakMap& record, bool removeDead)
{
    auto* map = static_cast<Map*>(record.storage);
    if (!map)
        return;
    Heap& heap = record.vm->heap;
    if (!removeDead) {
        for (auto& entry : *map) {
            if (entry.value && !heap.isMarked(entry.value))
                entry.value = nullptr;
        }
        return;
    }
    // One walk, then at most one rebuild of a table left sparse.
    map->removeIf([&](auto& entry) { return !entry.value || !heap.isMarked(entry.value); });
}

template<typename Map>
static void destroyWeakContainer(RealmWeakMap& record)
{
    record.vm->heap.unregisterWeakMap(&record);
    delete static_cast<Map*>(record.storage);
    record.storage = nullptr;
}

template<typename Key, typename Hash, typename Traits>
const RealmWeakMap::Operations RealmWeakValueMap<Key, Hash, Traits>::operations {
    pruneWeakValues<typename RealmWeakValueMap<Key, Hash, Traits>::Map>,
    destroyWeakContainer<typename RealmWeakValueMap<Key, Hash, Traits>::Map>,
};

template class RealmWeakValueMap<uint64_t, DefaultHash<uint64_t>, HashTraits<uint64_t>>;
template class RealmWeakValueMap<RealmPointerWordKey, RealmPointerWordKeyHash, RealmPointerWordKeyTraits>;
template class RealmWeakValueMap<RealmTwoWordKey, RealmTwoWordKeyHash, RealmTwoWordKeyTraits>;

static void pruneWeakCells(RealmWeakMap& record, bool)
{
    auto* set = static_cast<RealmWeakCellSet::Set*>(record.storage);
    if (!set)
        return;
    Heap& heap = record.vm->heap;
    set->removeIf([&](JSCell* cell) { return !heap.isMarked(cell); });
}

const RealmWeakMap::Operations RealmWeakCellSet::operations { pruneWeakCells, destroyWeakContainer<RealmWeakCellSet::Set> };

void RealmWeakCellSet::add(JSCell* cell)
{
    if (!m_record.storage)
        m_record.storage = new Set;
    set()->add(cell);
}

} // namespace ZVN
