#pragma once

// A partition of a heap's cells: its directories (one per size class) share
// the subspace's cell attributes, block memory and cell sweeper.
//
// Stand-in: a name, the heap, attributes, block memory and cell sweeper with
// the three hooks block directories call (which do nothing here), the list
// of its directories with the parallel source of their blocks, and the
// reserved-slot lists a per-class subspace keeps (its cell sets stay an empty
// list); it makes no directories itself and allocates nothing in blocks yet.

#include "heap/CellAttributes.h"
#include "heap/MarkedBlock.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Ref.h"

#include <cstdint>

namespace ZVN {

class BlockDirectory;
class BlockMemoryAllocator;
class CellSweeper;
class Heap;
class MarkedSpace;
class PreciseAllocation;
class SubspaceBlockSource;

class Subspace {
public:
    Subspace(const char* name, Heap&, CellAttributes, BlockMemoryAllocator&, CellSweeper* = nullptr);
    virtual ~Subspace();
    Subspace(const Subspace&) = delete;
    Subspace& operator=(const Subspace&) = delete;

    // A directory's bit vectors grew to hold newCapacity blocks.
    virtual void didResizeBits(unsigned newCapacity);
    // The block at blockIndex leaves a directory.
    virtual void didRemoveBlock(unsigned blockIndex);
    // The block is about to be swept into a free list.
    virtual void didBeginSweepingToFreeList(MarkedBlock::Handle*);

    const char* name() const { return m_name; }
    Heap& heap() const { return *m_heap; }
    MarkedSpace& space() const;
    CellAttributes attributes() const { return m_attributes; }
    BlockMemoryAllocator& blockMemoryAllocator() const { return *m_blockMemoryAllocator; }
    // Destroys the dead cells of blocks whose cells need destruction.
    CellSweeper* cellSweeper() const { return m_cellSweeper; }

    // The first of the subspace's directories; the others follow along
    // their subspace links.
    BlockDirectory* firstDirectory() const { return m_firstDirectory; }
    // A new source of the subspace's blocks that hold cells marked in this
    // cycle (heap/SubspaceBlockSource.h), for the threads of one parallel
    // marking task to share.
    Ref<SubspaceBlockSource> parallelBlockSource();

    // The slot bits of the cell sets registered with a per-class subspace.
    Vector<uint32_t*>& cellSetSlotBits() { return m_cellSetSlotBits; }
    // Dead reserved-slot allocations waiting to be handed out again.
    Vector<PreciseAllocation*>& freeSlotAllocations() { return m_freeSlotAllocations; }

protected:
    // The directory becomes the first of the subspace's list.
    void addDirectory(BlockDirectory&);

private:
    const char* m_name;
    Heap* m_heap;
    CellAttributes m_attributes;
    BlockMemoryAllocator* m_blockMemoryAllocator;
    CellSweeper* m_cellSweeper;
    BlockDirectory* m_firstDirectory { nullptr };
    Vector<uint32_t*> m_cellSetSlotBits;
    Vector<PreciseAllocation*> m_freeSlotAllocations;
};

} // namespace ZVN
