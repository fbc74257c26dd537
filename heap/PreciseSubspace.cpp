#include "heap/PreciseSubspace.h"

#include "heap/BlockMemoryAllocator.h"
#include "heap/CellSweeper.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedSpace.h"

namespace ZVN {

PreciseSubspace::PreciseSubspace(const char* name, Heap& heap, CellSweeper& cellSweeper, BlockMemoryAllocator& memory)
    : Subspace(name, heap, cellSweeper.attributes(), memory, &cellSweeper)
{
    m_allocations.initializeAsSentinel();
}

PreciseSubspace::~PreciseSubspace() = default;

void PreciseSubspace::didResizeBits(unsigned)
{
    crashWithReason(1272);
}

void PreciseSubspace::didRemoveBlock(unsigned)
{
    crashWithReason(1272);
}

void PreciseSubspace::didBeginSweepingToFreeList(MarkedBlock::Handle*)
{
    crashWithReason(1272);
}

void* PreciseSubspace::tryAllocate(size_t size)
{
    void* memory = blockMemoryAllocator().allocate(size + PreciseAllocation::requestOverhead);
    if (!memory)
        return nullptr;
    MarkedSpace& space = this->space();
    PreciseAllocation* allocation = PreciseAllocation::place(memory, size, this, heap().vm());
    m_allocations.append(allocation->link());
    space.registerPreciseAllocation(allocation);
    heap().countAllocatedBytes(size);
    return allocation->cell();
}

} // namespace ZVN
