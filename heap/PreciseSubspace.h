#pragma once

// A subspace every cell of which is a precise allocation; it never owns
// blocks, so the block hooks end the process.

#include "heap/PreciseAllocation.h"
#include "heap/Subspace.h"

namespace ZVN {

class PreciseSubspace final : public Subspace {
public:
    PreciseSubspace(const char* name, Heap&, CellSweeper&, BlockMemoryAllocator&);
    ~PreciseSubspace() final;

    void didResizeBits(unsigned newCapacity) final;
    void didRemoveBlock(unsigned blockIndex) final;
    void didBeginSweepingToFreeList(MarkedBlock::Handle*) final;

    // A new cell of size bytes, linked, registered with the marked space
    // and counted; null when the block memory has none.
    void* tryAllocate(size_t size);

    // Oldest first.
    template<typename Func>
    void forEachAllocation(const Func& func)
    {
        for (PreciseAllocationLink* link = m_allocations.m_next; link != &m_allocations;) {
            PreciseAllocationLink* next = link->m_next;
            func(*PreciseAllocation::fromLink(link));
            link = next;
        }
    }

private:
    PreciseAllocationLink m_allocations;
};

} // namespace ZVN
