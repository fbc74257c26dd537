#include "heap/CompleteSubspace.h"

#include "heap/BlockDirectory.h"
#include "heap/BlockMemoryAllocator.h"
#include "heap/CellSweeper.h"
#include "heap/GCDeferralContext.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/LocalAllocator.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/SystemFacts.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

#include <cstring>

namespace ZVN {

CompleteSubspace::CompleteSubspace(const char* name, Heap& heap, CellSweeper* cellSweeper, BlockMemoryAllocator& memory, CellAttributes attributes)
    : Subspace(name, heap, cellSweeper ? cellSweeper->attributes() : attributes, memory, cellSweeper)
{
    m_preciseAllocations.initializeAsSentinel();
    MarkedSpace::buildSizeClassTable();
}

CompleteSubspace::~CompleteSubspace()
{
    m_localAllocators.clear();
    m_directories.clear();
}

LocalAllocator* CompleteSubspace::makeAllocatorForSize(size_t size)
{
    size_t step = sizeStep(size);
    size_t cellSize = sizeClassTable[step];
    if (!cellSize)
        return nullptr;

    MarkedSpace& space = this->space();
    Locker locker { space.directoryLock() };
    if (LocalAllocator* allocator = m_allocatorForSizeStep[step])
        return allocator;

    auto directory = std::make_unique<BlockDirectory>(cellSize, *this);
    BlockDirectory* directoryPointer = directory.get();
    m_directories.append(std::move(directory));
    space.addBlockDirectory(locker, directoryPointer);

    auto allocator = std::make_unique<LocalAllocator>(directoryPointer);
    LocalAllocator* allocatorPointer = allocator.get();
    m_localAllocators.append(std::move(allocator));

    size_t classStep = sizeStep(cellSize);
    if (sizeClassTable[classStep] == cellSize) {
        // Publish complete entries only: lookups take no lock.
        std::atomic_thread_fence(std::memory_order_release);
        m_allocatorForSizeStep[classStep] = allocatorPointer;
        for (size_t lower = classStep; lower-- && sizeClassTable[lower] == cellSize;)
            m_allocatorForSizeStep[lower] = allocatorPointer;
    }

    addDirectory(*directoryPointer);
    return allocatorPointer;
}

static void crashForSmallPreciseAllocation(size_t size, int reason)
{
    dataLog("FATAL: attampting to allocate small object using large allocation.\n");
    dataLogF("Requested allocation size: %llu\n", static_cast<unsigned long long>(size));
    crashWithReason(reason);
}

void* CompleteSubspace::allocateSlow(size_t size, GCDeferralContext* deferralContext, AllocationFailureMode failureMode)
{
    void* result = tryAllocateSlow(size, deferralContext);
    if (UNLIKELY(!result && failureMode == AllocationFailureMode::Assert)) {
        crashBecauseMemoryIsExhausted("heap/CompleteSubspace", 109,
            "void *ZVN::CompleteSubspace::allocateSlow(VM &, size_t, GCDeferralContext *, AllocationFailureMode)");
    }
    return result;
}

PreciseAllocation* CompleteSubspace::tryCreatePreciseAllocation(size_t cellSize)
{
    void* memory = blockMemoryAllocator().allocate(cellSize + PreciseAllocation::requestOverhead);
    if (!memory)
        return nullptr;
    PreciseAllocation* allocation = PreciseAllocation::place(memory, cellSize, this, heap().vm());
    // The header is complete before the cell is published.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return allocation;
}

void* CompleteSubspace::tryAllocateSlow(size_t size, GCDeferralContext* deferralContext)
{
    Heap& heap = this->heap();
    if (size <= MarkedSpace::largeCutoff) {
        if (LocalAllocator* allocator = allocatorForSize(size))
            return allocator->allocate(heap, allocator->cellSize(), deferralContext, AllocationFailureMode::ReturnNull);
        if (size <= Options::preciseAllocationCutoff())
            crashForSmallPreciseAllocation(size, 127);
    }

    heap.collectOrDeferWhenDue(deferralContext);

    if (unsigned multiple = Options::maxHeapSizeAsRAMSizeMultiple()) {
        unsigned __int128 limit = static_cast<unsigned __int128>(ramSize()) * multiple;
        if (space().capacity() > limit)
            return nullptr;
    }

    size_t cellSize = (size + MarkedSpace::sizeStep - 1) & ~(MarkedSpace::sizeStep - 1);
    PreciseAllocation* allocation = tryCreatePreciseAllocation(cellSize);
    if (!allocation)
        return nullptr;
    m_preciseAllocations.append(allocation->link());
    space().registerPreciseAllocation(allocation);
    heap.countAllocatedBytes(cellSize);
    return allocation->cell();
}

void* CompleteSubspace::reallocatePreciseAllocationNonVirtual(void* oldCell, size_t size, GCDeferralContext* deferralContext, AllocationFailureMode failureMode)
{
    if (size <= MarkedSpace::largeCutoff && size <= Options::preciseAllocationCutoff())
        crashForSmallPreciseAllocation(size, 166);
    Heap& heap = this->heap();
    heap.collectOrDeferWhenDue(deferralContext);

    PreciseAllocation* old = PreciseAllocation::fromCell(oldCell);
    RELEASE_ASSERT(old->subspace() == this);
    size_t cellSize = (size + MarkedSpace::sizeStep - 1) & ~(MarkedSpace::sizeStep - 1);
    size_t oldSize = old->cellSize();
    // Callers only grow: a smaller size would wrap the counts and copy past
    // the new memory.
    RELEASE_ASSERT_WITH_MESSAGE(cellSize >= oldSize, "a precise allocation may only grow");
    uint32_t index = old->indexInSpace();
    uint32_t oldShift = old->alignmentRecord() & (PreciseAllocation::halfAlignmentShift | PreciseAllocation::cacheLineShift);
    if (old->isOnList())
        old->removeFromList();

    void* memory = blockMemoryAllocator().reallocate(old->basePointer(), cellSize + PreciseAllocation::requestOverhead);
    if (!memory) {
        if (failureMode == AllocationFailureMode::Assert) {
            crashBecauseMemoryIsExhausted("heap/CompleteSubspace", 179,
                "void *ZVN::CompleteSubspace::reallocatePreciseAllocationNonVirtual(VM &, HeapCell *, size_t, GCDeferralContext *, AllocationFailureMode)");
        }
        m_preciseAllocations.append(old->link());
        return nullptr;
    }

    PreciseAllocation* allocation = PreciseAllocation::placeAfterReallocation(memory, oldShift, oldSize, cellSize);
    space().didMovePreciseAllocation(index, static_cast<HeapCell*>(oldCell), allocation, cellSize - oldSize);
    heap.countAllocatedBytes(cellSize - oldSize);
    m_preciseAllocations.append(allocation->link());
    return allocation->cell();
}

void* CompleteSubspace::allocate(size_t size, AllocationFailureMode failureMode)
{
    void* cell;
    if (size <= MarkedSpace::largeCutoff) {
        LocalAllocator* allocator = allocatorForSize(size);
        cell = allocator->allocate(heap(), allocator->cellSize(), nullptr, failureMode);
    } else
        cell = allocateSlow(size, nullptr, failureMode);
    if (cell)
        memset(cell, 0, cellSize(cell));
    return cell;
}

size_t CompleteSubspace::cellSize(const void* cell)
{
    if (isPreciseAllocation(cell))
        return PreciseAllocation::fromCell(cell)->cellSize();
    return MarkedBlock::blockFor(cell)->handle().cellSize();
}

CompleteSubspace* CompleteSubspace::subspaceFor(const void* cell)
{
    Subspace* subspace = isPreciseAllocation(cell)
        ? PreciseAllocation::fromCell(cell)->subspace()
        : MarkedBlock::blockFor(cell)->handle().directory()->subspace();
    return static_cast<CompleteSubspace*>(subspace);
}

void CompleteSubspace::setBlockDestructible(const void* cell)
{
    ASSERT(subspaceFor(cell) == this);
    if (isPreciseAllocation(cell)) {
        Locker locker { m_preciseDestructibleLock };
        m_destructiblePreciseCells.add(reinterpret_cast<uintptr_t>(cell));
        return;
    }
    MarkedBlock::Handle& handle = MarkedBlock::blockFor(cell)->handle();
    BlockDirectory& directory = *handle.directory();
    Locker locker { directory.bitvectorLock() };
    directory.setBit(BlockBit::Destructible, handle.index(), true);
}

bool CompleteSubspace::isBlockDestructible(const void* cell) const
{
    if (isPreciseAllocation(cell)) {
        Locker locker { m_preciseDestructibleLock };
        return m_destructiblePreciseCells.contains(reinterpret_cast<uintptr_t>(cell));
    }
    MarkedBlock::Handle& handle = MarkedBlock::blockFor(cell)->handle();
    BlockDirectory& directory = *handle.directory();
    Locker locker { directory.bitvectorLock() };
    return directory.bit(BlockBit::Destructible, handle.index());
}

} // namespace ZVN
