#pragma once

// A stack of grey cells in fixed 4 KB segments: a link to the newer segment,
// a link to the older one, then 510 cell pointers. Pushing never moves a
// cell, and whole segments change owner when work moves between marking
// threads; only the partly filled top segment is ever copied cell by cell.
// Every segment below the top one is full, and a stack always keeps one
// segment, so pushing onto an empty stack never allocates.
//
// A stack has no lock: a visitor's stacks belong to its thread, the shared
// stacks are touched under the collector's marking lock.

#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>

namespace KTL {
class PrintStream;
}

namespace ZVN {

using KTL::PrintStream;

class JSCell;

class MarkStack {
public:
    static constexpr size_t segmentSize = 4096;
    static constexpr size_t segmentCapacity = 510;

    struct Segment {
        Segment* newer;
        Segment* older;
        const JSCell* cells[segmentCapacity];
    };
    static_assert(sizeof(Segment) == segmentSize);

    MarkStack();
    ~MarkStack();
    MarkStack(const MarkStack&) = delete;
    MarkStack& operator=(const MarkStack&) = delete;

    ALWAYS_INLINE void append(const JSCell* cell)
    {
        if (UNLIKELY(m_top == segmentCapacity))
            expand();
        m_head->cells[m_top++] = cell;
    }
    // Cells left in the top segment; refill() brings the next one up.
    ALWAYS_INLINE bool canRemoveLast() const { return m_top; }
    ALWAYS_INLINE const JSCell* removeLast() { return m_head->cells[--m_top]; }
    ALWAYS_INLINE const JSCell* peekLast() const { return m_head->cells[m_top - 1]; }
    // Before popping from an empty top segment: frees it when an older one
    // exists. False when the stack is empty.
    bool refill();

    bool isEmpty() const { return !m_top && !m_head->older; }
    size_t size() const { return m_top + segmentCapacity * (m_segmentCount - 1); }
    size_t top() const { return m_top; }
    size_t segmentCount() const { return m_segmentCount; }

    // Moves every cell to another stack; full segments move without copying.
    void transferAll(MarkStack& other);
    // Moves at most limit cells; returns how many moved.
    size_t transferUpTo(MarkStack& other, size_t limit);
    // Gives about half of this stack to another.
    void donateSome(MarkStack& other);
    // Takes about 1 / idleThreadCount of another stack.
    void stealSome(MarkStack& other, size_t idleThreadCount);
    // Frees every segment but the oldest and empties the stack.
    void clear();

    // The cells from the top down, separated by ", ", each by its class's
    // cell printer ("(null)" for a null entry).
    void printCells(PrintStream&) const;

private:
    NEVER_INLINE void expand();
    static Segment* allocateSegment();
    // Moves the newest full segment of this stack to just below the other
    // stack's top segment.
    void moveNewestFullSegmentTo(MarkStack& other);

    Segment* m_head;
    Segment* m_tail;
    uint64_t m_top { 0 };
    uint64_t m_segmentCount { 1 };
};

} // namespace ZVN
