#pragma once

// The visit that keeps the cells of weak handles alive when their owners
// find them reachable from the opaque roots the marking visitor collected.
//
// A visitor provides: isAnalyzingHeap(); isMarkedForWeakVisit(container,
// cell), its own test of the cell's mark (a precise allocation's flag, or the
// block's marks at the visitor's marking version); enterOpaqueRootContext()
// and exitOpaqueRootContext(), which the abstract visitors use to push and
// pop their referrer context (a nested one ends the process) and the
// marking visitor leaves empty; asAbstractVisitor(), what owners are asked
// with; and appendFromWeakHandle(container, cell, reason), which marks the
// cell (bringing an old block up to its marking version first) and, during
// a heap analysis, gives the reason to the analyzer. Another marking thread
// may mark the same cell meanwhile; marking it twice does no harm.

#include "heap/WeakBlock.h"

namespace ZVN {

template<typename Visitor>
void WeakBlock::visitReachableHandles(Visitor& visitor)
{
    for (WeakHandleSlot& slot : m_slots) {
        if (slot.state() != WeakHandleState::Live)
            continue;
        WeakOwner* owner = slot.owner();
        if (!owner)
            continue;
        JSValue value = slot.jsValue();
        if (value.isCell() && visitor.isMarkedForWeakVisit(m_container, value.asCell()))
            continue;
        const char* reasonText = "";
        const char** reason = visitor.isAnalyzingHeap() ? &reasonText : nullptr;
        visitor.enterOpaqueRootContext();
        bool reachable = owner->isReachable(value, slot.context, visitor.asAbstractVisitor(), reason);
        visitor.exitOpaqueRootContext();
        if (reachable && value.isCell())
            visitor.appendFromWeakHandle(m_container, value.asCell(), reason ? *reason : nullptr);
    }
}

} // namespace ZVN
