#include "heap/ConcurrentSegmentedVector.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Allocation.h"

#include <algorithm>
#include <cstring>

namespace ZVN {

static constexpr size_t segmentBytes = ConcurrentSegmentedVector::elementsPerSegment * sizeof(uint64_t);

ConcurrentSegmentedVector::~ConcurrentSegmentedVector()
{
    for (uint64_t i = 0; i < m_segmentCount; ++i)
        KTL::freeMemory(m_table.load()->segments[i]);
    for (SegmentTable* table : m_tables)
        KTL::freeMemory(table);
}

void ConcurrentSegmentedVector::grow(uint64_t n)
{
    uint64_t first = m_size ? (m_size + elementsPerSegment - 1) / elementsPerSegment - 1 : 0;
    uint64_t needed = (n + elementsPerSegment - 1) / elementsPerSegment;
    for (uint64_t index = first; index < needed; ++index) {
        if (index != m_segmentCount)
            continue;
        SegmentTable* table = m_table.load(std::memory_order_relaxed);
        if (!table || table->capacity <= index) {
            uint64_t oldCapacity = table ? table->capacity : 0;
            uint64_t capacity = std::max(2 * oldCapacity, index + 1);
            if (capacity >= (uint64_t(1) << 61))
                crashWithReason(1);
            auto* grown = static_cast<SegmentTable*>(zeroedMallocOrCrash(sizeof(uint64_t) + capacity * sizeof(uint64_t*)));
            grown->capacity = capacity;
            if (table)
                memcpy(grown->segments, table->segments, oldCapacity * sizeof(uint64_t*));
            m_table.store(grown, std::memory_order_release);
            m_tables.append(grown);
            table = grown;
        }
        if (table->segments[index])
            KTL::freeMemory(table->segments[index]);
        table->segments[index] = static_cast<uint64_t*>(zeroedMallocOrCrash(segmentBytes));
        ++m_segmentCount;
    }
}

} // namespace ZVN
