#include "runtime/vm/VMCaches.h"

#include <cstring>

namespace ZVN {

unsigned StringKeyedCache::indexFor(uintptr_t key, uintptr_t extraKey)
{
    // Strings are 16-byte aligned cells; their low bits carry nothing.
    uintptr_t mixed = (key >> 4) ^ (key >> 10) ^ (extraKey * 0x9e3779b1u);
    return static_cast<unsigned>(mixed % entryCount);
}

StringKeyedCacheEntry* StringKeyedCache::find(uintptr_t key, uintptr_t extraKey)
{
    if (key == StringKeyedCacheEntry::emptyKey)
        return nullptr;
    StringKeyedCacheEntry& entry = m_entries[indexFor(key, extraKey)];
    if (entry.key != key || entry.extraKey != extraKey)
        return nullptr;
    return &entry;
}

StringKeyedCacheEntry& StringKeyedCache::add(uintptr_t key, uintptr_t extraKey, JSCell* first, JSCell* second)
{
    StringKeyedCacheEntry& entry = m_entries[indexFor(key, extraKey)];
    entry.clear();
    entry.key = key;
    entry.extraKey = extraKey;
    entry.cells[0] = first;
    entry.cells[1] = second;
    return entry;
}

void StringKeyedCache::clear()
{
    for (StringKeyedCacheEntry& entry : m_entries)
        entry.clear();
}

void CachedCallEntry::unlinkAndClear()
{
    if (previous)
        previous->next = next;
    if (next)
        next->previous = previous;
    previous = nullptr;
    next = nullptr;
    state = 0;
    stateWords[0] = stateWords[1] = 0;
    cells[0] = cells[1] = nullptr;
}

void ValueCaches::clearTransient()
{
    std::memset(transient, 0, sizeof(transient));
    for (TaggedRecord& record : firstRun)
        record = TaggedRecord();
    for (TaggedRecord& record : secondRun)
        record = TaggedRecord();
}

double BaselineCodeSizeStats::variance() const
{
    if (!sampleCount)
        return 0;
    double mean = this->mean();
    return sumOfSquares / sampleCount - mean * mean;
}

} // namespace ZVN
