#pragma once

// The allocator of one VM for one block directory: the free list it bumps
// through and the block that list came from. Generated code allocates inline
// from the free list at a fixed offset.
//
// The slow path serves a directory from its blocks, an empty block of another
// directory, or a new block; the directory of a per-class subspace first
// spends the subspace's lower-tier cells before it takes a new block.

#include "heap/AllocationFailureMode.h"
#include "heap/FreeList.h"
#include "heap/MarkedBlock.h"

#include <cstddef>

namespace ZVN {

class BlockDirectory;
class Heap;
class HeapCell;
struct GCDeferralContext;

// The links of a directory's list of local allocators; the directory holds
// the sentinel.
struct LocalAllocatorLink {
    LocalAllocatorLink* m_previous { nullptr };
    LocalAllocatorLink* m_next { nullptr };

    bool isOnList() const { return m_next; }
    void remove()
    {
        m_previous->m_next = m_next;
        m_next->m_previous = m_previous;
        m_previous = nullptr;
        m_next = nullptr;
    }
};

class LocalAllocator {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // Joins the directory's list of local allocators.
    explicit LocalAllocator(BlockDirectory*);
    ~LocalAllocator();
    LocalAllocator(const LocalAllocator&) = delete;
    LocalAllocator& operator=(const LocalAllocator&) = delete;

    BlockDirectory* directory() const { return m_directory; }
    FreeList& freeList() { return m_freeList; }
    size_t cellSize() const { return m_freeList.cellSize(); }

    MarkedBlock::Handle* currentBlock() const { return m_currentBlock; }
    void setCurrentBlock(MarkedBlock::Handle* block) { m_currentBlock = block; }
    MarkedBlock::Handle* lastActiveBlock() const { return m_lastActiveBlock; }
    void setLastActiveBlock(MarkedBlock::Handle* block) { m_lastActiveBlock = block; }
    // Where the directory's search for a block to allocate in starts.
    unsigned& allocationCursor() { return m_allocationCursor; }

    // The next cell of cellSize bytes (the allocator's own cell size); null
    // only with ReturnNull when memory is exhausted. Inline at every
    // allocation site: the free list's current run, else its next run, else
    // the slow path.
    ALWAYS_INLINE HeapCell* allocate(Heap& heap, size_t cellSize, GCDeferralContext* deferralContext, AllocationFailureMode failureMode)
    {
        return m_freeList.allocate([&]() {
            return allocateSlowCase(heap, cellSize, deferralContext, failureMode);
        });
    }
    // The free list is used up: counts it, lets a due collection run, then
    // takes the next block with free cells, an empty block of another
    // directory of the same memory, or a new block.
    HeapCell* allocateSlowCase(Heap&, size_t cellSize, GCDeferralContext*, AllocationFailureMode);
    // Sweeps the block into the free list and allocates from it; null (the
    // block given back) when it has no free cell.
    HeapCell* allocateFromBlock(MarkedBlock::Handle*, size_t cellSize);
    // The same for a block that must have free cells.
    HeapCell* mustAllocateFromBlock(MarkedBlock::Handle*, size_t cellSize);

    // A new allocation period: empty free list, no blocks, cursor 0.
    void reset();
    // Gives the current block back for good (the directory stops all its
    // allocators) and resets.
    void stopAllocatingForGood();

    static constexpr ptrdiff_t offsetOfFreeList() { return 24; }
    static constexpr ptrdiff_t offsetOfCellSize() { return offsetOfFreeList() + FreeList::offsetOfCellSize(); }

private:
    friend class BlockDirectory;

    static LocalAllocator* fromLink(LocalAllocatorLink* link) { return reinterpret_cast<LocalAllocator*>(link); }

    // First, so that a link is its allocator's address.
    LocalAllocatorLink m_link;
    BlockDirectory* m_directory;
    FreeList m_freeList;
    MarkedBlock::Handle* m_currentBlock { nullptr };
    MarkedBlock::Handle* m_lastActiveBlock { nullptr };
    unsigned m_allocationCursor { 0 };
};

} // namespace ZVN
