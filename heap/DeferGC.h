#pragma once

#include "heap/Heap.h"

namespace ZVN {

// No collection starts while a scope lives: it raises the heap's deferral
// depth, and leaving the outermost scope runs a collection that became due
// meanwhile.
class DeferGC {
public:
    explicit DeferGC(Heap& heap)
        : m_heap(heap)
    {
        m_heap.incrementDeferralDepth();
    }
    ~DeferGC() { m_heap.decrementDeferralDepthAndGCIfNeeded(); }

    DeferGC(const DeferGC&) = delete;
    DeferGC& operator=(const DeferGC&) = delete;

private:
    Heap& m_heap;
};

} // namespace ZVN
