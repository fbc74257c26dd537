#pragma once

// A named space of cells (or of auxiliary memory) of every size class.
//
// Stand-in until the marked space and its allocators land: cells are carved
// by bump pointer from 16 KB blocks, one block per size class in use at a
// time, 16-byte aligned, with sizes rounded up by the real size classes so
// that cell and vector sizes stay the same when real blocks replace these.
// Requests above the large cutoff become precise allocations (address bit 3
// set). Nothing is ever swept or collected; the blocks go back when the
// subspace is destroyed.

#include "heap/AllocationFailureMode.h"
#include "heap/MarkedSpace.h"
#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/threading/Lock.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class BlockMemoryAllocator;
class Heap;

class CompleteSubspace {
public:
    // Blocks come from the given block memory, or from the general allocator
    // when it is null.
    CompleteSubspace(const char* name, BlockMemoryAllocator* = nullptr);
    ~CompleteSubspace();
    CompleteSubspace(const CompleteSubspace&) = delete;
    CompleteSubspace& operator=(const CompleteSubspace&) = delete;

    const char* name() const { return m_name; }

    // Zero-filled memory of at least size bytes. With Assert an exhausted
    // heap ends the process with the memory-exhaustion report; with
    // ReturnNull the result is null instead.
    void* allocate(size_t size, AllocationFailureMode);

    // The size of the allocation that holds this cell: the block's cell size,
    // or the size recorded with a precise allocation.
    static size_t cellSize(const void* cell);
    static bool isPreciseAllocation(const void* cell) { return reinterpret_cast<uintptr_t>(cell) & 8; }

    // Tests only: the next block request fails as if memory were exhausted.
    void failNextBlockForTesting() { m_failNextBlock = true; }

    // The Destructible set: blocks holding a cell that owns memory outside
    // the heap, released when the cell dies. Entered under the bit-set lock.
    void setBlockDestructible(const void* cell);
    bool isBlockDestructible(const void* cell) const;

    // The heap that owns the subspace, and the subspace a cell came from
    // (kept in its block's footer or its precise allocation's header).
    void setHeap(Heap* heap) { m_heap = heap; }
    Heap* heap() const { return m_heap; }
    static CompleteSubspace* subspaceFor(const void* cell);

private:
    struct BumpRange {
        char* cursor { nullptr };
        char* end { nullptr };
    };

    void* allocateSlow(size_t cellSize, AllocationFailureMode);
    void* allocatePrecise(size_t size, AllocationFailureMode);
    void* allocateBlock();

    const char* m_name;
    BlockMemoryAllocator* m_blockMemory;
    BumpRange m_ranges[MarkedSpace::numSizeClasses];
    Vector<void*> m_blocks;
    Vector<void*> m_preciseAllocations;
    bool m_failNextBlock { false };
    Heap* m_heap { nullptr };
    mutable Lock m_bitSetLock;
    HashSet<uintptr_t> m_destructibleBlocks;
};

} // namespace ZVN
