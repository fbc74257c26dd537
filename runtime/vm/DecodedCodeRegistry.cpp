#include "runtime/vm/DecodedCodeRegistry.h"

#include "heap/Heap.h"
#include "ktl/core/Assertions.h"

namespace ZVN {

void DecodedCodeRegistry::add(uint64_t key, JSCell* cell)
{
    // A null cell would read as no entry, and the collector tests each cell.
    RELEASE_ASSERT(cell);
    m_entries.set(key, cell);
}

void DecodedCodeRegistry::finalizeUnconditionally(Heap& heap, CollectionScope)
{
    ++m_collectionCount;
    unsigned before = m_entries.size();
    m_entries.removeIf([&](const auto& entry) { return !heap.isMarkedOrNewlyAllocated(entry.value); });
    m_droppedEntryCount += before - m_entries.size();
}

} // namespace ZVN
