#include "heap/FreeList.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"

#include <cstddef>

namespace ZVN {

void FreeList::clear()
{
    // Generated code addresses the fields at these offsets.
    static_assert(sizeof(FreeList) == 40);
    static_assert(offsetof(FreeList, m_intervalStart) == FreeList::offsetOfIntervalStart());
    static_assert(offsetof(FreeList, m_intervalEnd) == FreeList::offsetOfIntervalEnd());
    static_assert(offsetof(FreeList, m_nextInterval) == FreeList::offsetOfNextInterval());
    static_assert(offsetof(FreeList, m_secret) == FreeList::offsetOfSecret());
    static_assert(offsetof(FreeList, m_originalSize) == FreeList::offsetOfOriginalSize());
    static_assert(offsetof(FreeList, m_cellSize) == FreeList::offsetOfCellSize());
    m_intervalStart = nullptr;
    m_intervalEnd = nullptr;
    m_nextInterval = reinterpret_cast<char*>(noNextInterval);
    m_secret = 0;
    m_originalSize = 0;
}

void FreeList::initialize(char* head, uint64_t secret, uint32_t bytes)
{
    ASSERT(head);
    m_secret = secret;
    takeInterval(head);
    m_originalSize = bytes;
}

void FreeList::dump(PrintStream& out) const
{
    out.print("{intervalStart = ", static_cast<const void*>(m_intervalStart), ", intervalEnd = ", static_cast<const void*>(m_intervalEnd),
        ", nextInterval = ", static_cast<const void*>(m_nextInterval), ", secret = ", m_secret, ", originalSize = ", m_originalSize, "}");
}

} // namespace ZVN
