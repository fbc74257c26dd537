#pragma once

// Visiting every live cell of a heap once: the marked blocks' live cells,
// then the precise allocations that are marked or newly allocated. The
// caller brackets the walk with Heap::beginHeapIteration and
// endHeapIteration, so every local allocator has given its block back and
// each cell seen is fully initialised. The functor gets the cell and its
// kind and returns false to end the walk.

#include "heap/Heap.h"
#include "heap/MarkedBlock.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/MarkedSpace.h"
#include "heap/PerClassSubspace.h"
#include "heap/PreciseAllocation.h"

namespace ZVN {

template<typename Func>
void forEachLiveCell(Heap& heap, const Func& func)
{
    MarkedSpace& space = heap.objectSpace();
    HeapVersion markingVersion = space.markingVersion();
    HeapVersion newlyAllocatedVersion = space.newlyAllocatedVersion();
    bool fullCollection = space.isMarkingFullCollection();
    for (MarkedBlock* block : space.blocks().set()) {
        MarkedBlock::Handle& handle = block->handle();
        HeapCellKind kind = handle.attributes().cellKind;
        unsigned step = handle.atomsPerCell();
        for (unsigned atom = handle.startAtom(); atom + step <= MarkedBlock::atomsPerBlock; atom += step) {
            char* cell = block->atomAt(atom);
            if (!handle.isLive(markingVersion, newlyAllocatedVersion, fullCollection, cell))
                continue;
            if (!func(reinterpret_cast<HeapCell*>(cell), kind))
                return;
        }
    }
    for (PreciseAllocation* allocation : space.preciseAllocations()) {
        if (!allocation->isMarked() && !allocation->isNewlyAllocated())
            continue;
        if (!func(allocation->cell(), allocation->attributes().cellKind))
            return;
    }
}

// The same walk over the cells of one per-class space: its directories'
// live blocks, then its lower-tier cells. The functor gets the cell.
template<typename Func>
void forEachLiveCellOfSpace(Heap& heap, PerClassSubspace& space, const Func& func)
{
    MarkedSpace& objectSpace = heap.objectSpace();
    HeapVersion markingVersion = objectSpace.markingVersion();
    HeapVersion newlyAllocatedVersion = objectSpace.newlyAllocatedVersion();
    bool fullCollection = objectSpace.isMarkingFullCollection();
    for (BlockDirectory* directory = space.firstDirectory(); directory; directory = directory->nextDirectoryInSubspace()) {
        directory->forEachLiveBlock([&](MarkedBlock::Handle* handle) {
            MarkedBlock& block = handle->block();
            unsigned step = handle->atomsPerCell();
            for (unsigned atom = handle->startAtom(); atom + step <= MarkedBlock::atomsPerBlock; atom += step) {
                char* cell = block.atomAt(atom);
                if (handle->isLive(markingVersion, newlyAllocatedVersion, fullCollection, cell))
                    func(reinterpret_cast<HeapCell*>(cell));
            }
        });
    }
    space.forEachPreciseAllocation([&](PreciseAllocation& allocation) {
        if (allocation.isMarked() || allocation.isNewlyAllocated())
            func(allocation.cell());
    });
}

} // namespace ZVN
