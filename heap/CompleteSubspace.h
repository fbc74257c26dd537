#pragma once

// A subspace that serves cells of any size of one family (auxiliary storage,
// plain cells, destructible objects...). It keeps one directory and one local
// allocator per size class asked for, made on first use, and a table from
// every 16-byte size step to the allocator of its class that generated code
// reads directly. Larger cells become precise allocations of the subspace.

#include "heap/AllocationFailureMode.h"
#include "heap/MarkedSpace.h"
#include "heap/PreciseAllocation.h"
#include "heap/Subspace.h"
#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/threading/Lock.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZVN {

class BlockDirectory;
class CellSweeper;
class LocalAllocator;
struct GCDeferralContext;

class CompleteSubspace final : public Subspace {
public:
    // Joins the heap's marked space. The cells take the sweeper's
    // attributes, or the given ones without a sweeper.
    CompleteSubspace(const char* name, Heap&, CellSweeper*, BlockMemoryAllocator&, CellAttributes = {});
    ~CompleteSubspace() final;

    static constexpr size_t numberOfSizeSteps = MarkedSpace::numSizeClasses;
    static ALWAYS_INLINE constexpr size_t sizeStep(size_t size) { return (size + MarkedSpace::sizeStep - 1) / MarkedSpace::sizeStep; }

    // The allocator of the size class of size bytes (at most largeCutoff),
    // made on first use; null when the size has no class.
    ALWAYS_INLINE LocalAllocator* allocatorForSize(size_t size)
    {
        if (LocalAllocator* allocator = m_allocatorForSizeStep[sizeStep(size)])
            return allocator;
        return makeAllocatorForSize(size);
    }
    LocalAllocator* allocatorForSizeStep(size_t step) const { return m_allocatorForSizeStep[step]; }
    LocalAllocator* makeAllocatorForSize(size_t size);

    // A new cell of at least size bytes, not zeroed: from the allocator of
    // its size class, else a new precise allocation. With Assert exhausted
    // memory ends the process; with ReturnNull the result is null.
    void* allocateSlow(size_t size, GCDeferralContext*, AllocationFailureMode);
    // Never ends the process for exhausted memory.
    void* tryAllocateSlow(size_t size, GCDeferralContext*);
    // Moves a precise cell of this subspace to memory of newSize bytes, which
    // must not be smaller, keeping its place in the marked space.
    void* reallocatePreciseAllocationNonVirtual(void* oldCell, size_t newSize, GCDeferralContext*, AllocationFailureMode);

    // Zero-filled memory of at least size bytes, for runtime code that
    // allocates through the subspace by name.
    void* allocate(size_t size, AllocationFailureMode);

    // The size of the allocation that holds this cell.
    static size_t cellSize(const void* cell);
    static bool isPreciseAllocation(const void* cell) { return PreciseAllocation::isPreciseCell(cell); }

    template<typename Func>
    void forEachPreciseAllocation(const Func& func)
    {
        for (PreciseAllocationLink* link = m_preciseAllocations.m_next; link != &m_preciseAllocations; link = link->m_next)
            func(*PreciseAllocation::fromLink(link));
    }

    // Marks the block of a cell of this subspace as holding a cell that owns
    // memory outside the heap, released when the cell dies: the directory's
    // Destructible bit, set under its bit-vector lock. A precise allocation
    // is its own block and is kept in a small set instead.
    void setBlockDestructible(const void* cell);
    bool isBlockDestructible(const void* cell) const;

    // The complete subspace a cell came from: its block's directory's, or
    // the one its precise allocation records. The cell must come from a
    // complete subspace.
    static CompleteSubspace* subspaceFor(const void* cell);

private:
    PreciseAllocation* tryCreatePreciseAllocation(size_t cellSize);

    PreciseAllocationLink m_preciseAllocations;
    LocalAllocator* m_allocatorForSizeStep[numberOfSizeSteps] {};
    Vector<std::unique_ptr<BlockDirectory>> m_directories;
    Vector<std::unique_ptr<LocalAllocator>> m_localAllocators;
    mutable Lock m_preciseDestructibleLock;
    HashSet<uintptr_t> m_destructiblePreciseCells;
};

} // namespace ZVN
