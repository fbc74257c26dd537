#pragma once

// The subspace of one class: cells of one size in the blocks of the one
// directory it embeds, destroyed (or not) by the cell sweeper it names.
//
// Its first cells may live outside blocks: while no block of the directory
// has a free cell, a freed lower-tier cell is handed out again, else a new
// one is made while the subspace's lower-tier budget lasts. Each is a precise
// allocation of its own with a lower-tier index (the budget left after it
// was made, so indices count down to 0), and a dead one waits on the
// subspace's free list instead of being freed.
//
// Cell sets (heap/SubspaceCellSet.h) follow the subspace's blocks: the
// subspace passes each of its block notifications to every set, in the order
// the sets joined. An executable space carries three sets of its own.

#include "heap/BlockDirectory.h"
#include "heap/PreciseAllocation.h"
#include "heap/Subspace.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class HeapCell;
class SubspaceCellSet;

class PerClassSubspace : public Subspace {
public:
    // Joins the heap's marked space: the directory becomes the last of the
    // space's list. Without a sweeper the cells need no destruction.
    PerClassSubspace(const char* name, Heap&, CellSweeper*, size_t cellSize, uint8_t lowerTierBudget, BlockMemoryAllocator&);
    ~PerClassSubspace() override;

    void didResizeBits(unsigned newCapacity) final;
    void didRemoveBlock(unsigned blockIndex) final;
    void didBeginSweepingToFreeList(MarkedBlock::Handle*) final;

    // Sets join when made and leave when destroyed.
    void addCellSet(SubspaceCellSet& set) { m_cellSets.append(&set); }
    void removeCellSet(SubspaceCellSet& set) { m_cellSets.removeFirst(&set); }
    const Vector<SubspaceCellSet*>& cellSets() const { return m_cellSets; }

    static constexpr uint32_t kind = 1;

    BlockDirectory& directory() { return m_directory; }
    size_t cellSize() const { return m_directory.cellSize(); }
    // How many lower-tier cells the subspace may still make; never raised.
    uint8_t lowerTierBudget() const { return m_lowerTierBudget; }

    // A cell outside the directory's blocks, taken by the allocation slow
    // path before it makes a new block: the first freed lower-tier cell, else
    // a new one while budget is left. Null when neither is. Neither the
    // cycle's allocated bytes nor the space's capacity count it.
    HeapCell* tryAllocateLowerTierCell();

    // For a space whose cells may need destruction: the block of this cell
    // now holds one that owns memory outside the heap, released when the
    // cell dies (the directory's Destructible bit, under its bit-vector
    // lock). A lower-tier cell is always swept by its sweeper.
    void setBlockDestructible(const void* cell);
    bool isBlockDestructible(const void* cell);

    // The subspace's lower-tier cells in use, oldest first.
    template<typename Func>
    void forEachPreciseAllocation(const Func& func)
    {
        for (PreciseAllocationLink* link = m_preciseAllocations.m_next; link != &m_preciseAllocations;) {
            PreciseAllocationLink* next = link->m_next;
            func(*PreciseAllocation::fromLink(link));
            link = next;
        }
    }

private:
    BlockDirectory m_directory;
    PreciseAllocationLink m_preciseAllocations;
    Vector<SubspaceCellSet*> m_cellSets;
    uint8_t m_lowerTierBudget;
};

} // namespace ZVN
