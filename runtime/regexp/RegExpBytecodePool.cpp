#include "runtime/regexp/RegExpBytecodePool.h"

#include "ktl/containers/Vector.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/os/OSMemory.h"
#include "ktl/threading/Locker.h"

#include <limits>
#include <utility>

namespace ZVN {

static constexpr size_t roundUp(size_t value, size_t granule) { return (value + granule - 1) / granule * granule; }

RegExpBytecodePool::~RegExpBytecodePool()
{
    releaseReservationsFrom(m_head);
}

// Segments inside a reservation follow its owner in the chain, so every link
// is read before any memory goes.
void RegExpBytecodePool::releaseReservationsFrom(Segment* first)
{
    Vector<std::pair<void*, size_t>> reservations;
    for (Segment* segment = first; segment; segment = segment->next) {
        if (segment->reservationSize)
            reservations.append({ segment->reservation, segment->reservationSize });
    }
    for (auto& [start, size] : reservations)
        SystemMemory::releaseReservation(start, size);
}

RegExpBytecodePool::Segment* RegExpBytecodePool::makeSegment(size_t dataSize)
{
    size_t needed = roundUp(sizeof(Segment), 16) + dataSize;
    uint8_t* base;
    void* reservation = nullptr;
    size_t ownedSize = 0;
    if (m_reservationCursor && static_cast<size_t>(m_reservationEnd - m_reservationCursor) >= needed) {
        base = m_reservationCursor;
        m_reservationCursor += needed;
    } else {
        RELEASE_ASSERT(dataSize <= std::numeric_limits<size_t>::max() / 2);
        ownedSize = needed > segmentSize ? roundUp(needed, KTL::pageSize()) : reservationSize;
        reservation = SystemMemory::reserveAndCommit(ownedSize, nullptr, true, false);
        base = static_cast<uint8_t*>(reservation);
        m_reservationCursor = base + needed;
        m_reservationEnd = base + ownedSize;
        // A reservation made for one large request takes no further segments.
        if (needed > segmentSize)
            m_reservationCursor = m_reservationEnd;
    }
    auto* segment = reinterpret_cast<Segment*>(base);
    uint8_t* start = base + roundUp(sizeof(Segment), 16);
    *segment = { start, start, nullptr, base + needed, reservation, ownedSize };
    return segment;
}

void* RegExpBytecodePool::allocate(size_t size)
{
    RELEASE_ASSERT(size <= std::numeric_limits<size_t>::max() / 2);
    size = roundUp(size ? size : 1, 8);
    Locker locker { m_lock };
    while (m_current) {
        if (static_cast<size_t>(m_current->end - m_current->cursor) >= size) {
            void* result = m_current->cursor;
            m_current->cursor += size;
            return result;
        }
        if (!m_current->next)
            break;
        m_current = m_current->next;
    }
    Segment* segment = makeSegment(size > segmentSize - roundUp(sizeof(Segment), 16) ? size : segmentSize - roundUp(sizeof(Segment), 16));
    if (m_current)
        m_current->next = segment;
    else
        m_head = segment;
    m_current = segment;
    void* result = segment->cursor;
    segment->cursor += size;
    return result;
}

void RegExpBytecodePool::shrink()
{
    Locker locker { m_lock };
    if (!m_head)
        return;
    Segment* last = m_head;
    last->cursor = last->start;
    while (last->next && !last->next->reservationSize) {
        last = last->next;
        last->cursor = last->start;
    }
    Segment* rest = last->next;
    last->next = nullptr;
    m_current = m_head;
    if (!rest)
        return;
    releaseReservationsFrom(rest);
    // New segments start a new reservation: the first one's unused rest may
    // no longer be the newest.
    m_reservationCursor = nullptr;
    m_reservationEnd = nullptr;
}

unsigned RegExpBytecodePool::segmentCount() const
{
    unsigned count = 0;
    for (Segment* segment = m_head; segment; segment = segment->next)
        ++count;
    return count;
}

unsigned RegExpBytecodePool::reservationCount() const
{
    unsigned count = 0;
    for (Segment* segment = m_head; segment; segment = segment->next)
        count += !!segment->reservationSize;
    return count;
}

} // namespace ZVN
