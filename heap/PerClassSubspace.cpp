#include "heap/PerClassSubspace.h"

#include "heap/CellSweeper.h"
#include "heap/Heap.h"
#include "heap/MarkedSpace.h"
#include "heap/SubspaceCellSet.h"
#include "ktl/threading/Locker.h"

namespace ZVN {

static CellAttributes attributesOf(CellSweeper* cellSweeper)
{
    return cellSweeper ? cellSweeper->attributes() : CellAttributes {};
}

PerClassSubspace::PerClassSubspace(const char* name, Heap& heap, CellSweeper* cellSweeper, size_t cellSize, uint8_t lowerTierBudget, BlockMemoryAllocator& memory)
    : Subspace(name, heap, attributesOf(cellSweeper), memory, cellSweeper)
    , m_directory((cellSize + MarkedSpace::sizeStep - 1) & ~(MarkedSpace::sizeStep - 1), *this)
    , m_lowerTierBudget(lowerTierBudget)
{
    RELEASE_ASSERT(m_directory.cellSize() <= MarkedSpace::largeCutoff);
    m_preciseAllocations.initializeAsSentinel();
    space().addBlockDirectory(&m_directory);
    addDirectory(m_directory);
}

// The marked space frees the lower-tier cells, in use or not, with the heap.
PerClassSubspace::~PerClassSubspace() = default;

void PerClassSubspace::setBlockDestructible(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return;
    MarkedBlock::Handle& handle = MarkedBlock::blockFor(cell)->handle();
    ASSERT(handle.directory() == &m_directory);
    Locker locker { m_directory.bitvectorLock() };
    m_directory.setBit(BlockBit::Destructible, handle.index(), true);
}

bool PerClassSubspace::isBlockDestructible(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return attributes().needsDestruction();
    MarkedBlock::Handle& handle = MarkedBlock::blockFor(cell)->handle();
    Locker locker { m_directory.bitvectorLock() };
    return m_directory.bit(BlockBit::Destructible, handle.index());
}

void PerClassSubspace::didResizeBits(unsigned newCapacity)
{
    for (SubspaceCellSet* set : m_cellSets)
        set->blockSlotsResized(newCapacity);
}

void PerClassSubspace::didRemoveBlock(unsigned blockIndex)
{
    for (SubspaceCellSet* set : m_cellSets)
        set->blockRemoved(blockIndex);
}

void PerClassSubspace::didBeginSweepingToFreeList(MarkedBlock::Handle* handle)
{
    for (SubspaceCellSet* set : m_cellSets)
        set->blockSweepStarting(handle);
}

HeapCell* PerClassSubspace::tryAllocateLowerTierCell()
{
    PreciseAllocation* allocation;
    Vector<PreciseAllocation*>& freed = freeSlotAllocations();
    if (!freed.isEmpty()) {
        allocation = freed.first();
        freed.remove(0);
    } else {
        if (!m_lowerTierBudget)
            return nullptr;
        --m_lowerTierBudget;
        allocation = PreciseAllocation::tryCreateForSlot(heap(), cellSize(), this, m_lowerTierBudget);
        if (!allocation)
            return nullptr;
    }
    m_preciseAllocations.append(allocation->link());
    space().registerPreciseAllocation(allocation, false);
    return allocation->cell();
}

} // namespace ZVN
