#include "heap/MarkStack.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Allocation.h"
#include "ktl/print/PrintStream.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/Structure.h"

namespace ZVN {

MarkStack::Segment* MarkStack::allocateSegment()
{
    auto* segment = static_cast<Segment*>(KTL::mallocOrCrash(sizeof(Segment)));
    segment->newer = nullptr;
    segment->older = nullptr;
    return segment;
}

MarkStack::MarkStack()
    : m_head(allocateSegment())
    , m_tail(m_head)
{
}

MarkStack::~MarkStack()
{
    clear();
    KTL::freeMemory(m_head);
}

void MarkStack::expand()
{
    Segment* segment = allocateSegment();
    segment->older = m_head;
    m_head->newer = segment;
    m_head = segment;
    ++m_segmentCount;
    m_top = 0;
}

bool MarkStack::refill()
{
    if (m_top)
        return true;
    Segment* older = m_head->older;
    if (!older)
        return false;
    KTL::freeMemory(m_head);
    older->newer = nullptr;
    m_head = older;
    --m_segmentCount;
    m_top = segmentCapacity;
    return true;
}

// Links the chain newest..oldest (full segments, newest first) in just below
// the other stack's top segment.
static void spliceBelowHead(MarkStack::Segment* otherHead, MarkStack::Segment*& otherTail, MarkStack::Segment* newest, MarkStack::Segment* oldest)
{
    oldest->older = otherHead->older;
    if (otherHead->older)
        otherHead->older->newer = oldest;
    else
        otherTail = oldest;
    newest->newer = otherHead;
    otherHead->older = newest;
}

void MarkStack::moveNewestFullSegmentTo(MarkStack& other)
{
    Segment* segment = m_head->older;
    ASSERT(segment);
    m_head->older = segment->older;
    if (segment->older)
        segment->older->newer = m_head;
    else
        m_tail = m_head;
    --m_segmentCount;

    spliceBelowHead(other.m_head, other.m_tail, segment, segment);
    ++other.m_segmentCount;
}

void MarkStack::transferAll(MarkStack& other)
{
    if (this == &other)
        crashWithReason(40);

    if (m_segmentCount > 1) {
        // The whole chain of full segments goes, in order, just below the
        // other stack's top segment.
        spliceBelowHead(other.m_head, other.m_tail, m_head->older, m_tail);
        other.m_segmentCount += m_segmentCount - 1;

        m_head->older = nullptr;
        m_tail = m_head;
        m_segmentCount = 1;
    }
    while (m_top)
        other.append(removeLast());
}

size_t MarkStack::transferUpTo(MarkStack& other, size_t limit)
{
    size_t count = 0;
    while (count < limit && refill()) {
        while (count < limit && m_top) {
            other.append(removeLast());
            ++count;
        }
    }
    if (count > limit)
        crashWithReason(76);
    return count;
}

void MarkStack::donateSome(MarkStack& other)
{
    size_t segmentsToMove = m_segmentCount / 2;
    if (!segmentsToMove) {
        for (size_t cells = m_top / 2; cells; --cells)
            other.append(removeLast());
        return;
    }
    while (segmentsToMove--)
        moveNewestFullSegmentTo(other);
}

void MarkStack::stealSome(MarkStack& other, size_t idleThreadCount)
{
    if (other.m_segmentCount > 1) {
        other.moveNewestFullSegmentTo(*this);
        return;
    }
    if (!idleThreadCount)
        idleThreadCount = 1;
    size_t cells = (other.size() + idleThreadCount - 1) / idleThreadCount;
    while (cells-- && other.canRemoveLast())
        append(other.removeLast());
}

void MarkStack::clear()
{
    while (m_head != m_tail) {
        Segment* older = m_head->older;
        KTL::freeMemory(m_head);
        m_head = older;
    }
    m_head->newer = nullptr;
    m_top = 0;
    m_segmentCount = 1;
}

void MarkStack::printCells(PrintStream& out) const
{
    const char* separator = "";
    size_t count = m_top;
    for (const Segment* segment = m_head; segment; segment = segment->older, count = segmentCapacity) {
        for (size_t i = 0; i < count; ++i) {
            out.print(separator);
            separator = ", ";
            const JSCell* cell = segment->cells[i];
            if (!cell) {
                out.print("(null)");
                continue;
            }
            cell->methodTable()->dumpCell(cell, out);
        }
    }
}

} // namespace ZVN
