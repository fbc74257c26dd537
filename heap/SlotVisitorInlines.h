#pragma once

// The fast mark test every markChildren operation inlines: a cell that is
// already marked costs a load or two and no call.

#include "heap/MarkedBlock.h"
#include "heap/PreciseAllocation.h"
#include "heap/SlotVisitor.h"
#include "runtime/object/JSValue.h"

namespace ZVN {

ALWAYS_INLINE bool SlotVisitor::isMarkedInline(const void* cell) const
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->isMarked();
    return MarkedBlock::blockFor(cell)->isMarked(m_markingVersion, cell);
}

ALWAYS_INLINE void SlotVisitor::append(JSCell* cell)
{
    if (!cell)
        return;
    // While the heap is analysed, marked cells still report their edge.
    if (isMarkedInline(cell) && LIKELY(!m_isAnalyzingHeap))
        return;
    appendSlow(cell);
}

ALWAYS_INLINE void SlotVisitor::append(JSValue value)
{
    if (value.isCell())
        append(value.asCell());
}

ALWAYS_INLINE void SlotVisitor::appendUnbarriered(const JSCell* cell)
{
    append(const_cast<JSCell*>(cell));
}

ALWAYS_INLINE void SlotVisitor::appendUnbarriered(JSValue value)
{
    append(value);
}

ALWAYS_INLINE void SlotVisitor::appendHidden(JSCell* cell)
{
    if (!cell || isMarkedInline(cell))
        return;
    appendUnreportedSlow(cell);
}

} // namespace ZVN
