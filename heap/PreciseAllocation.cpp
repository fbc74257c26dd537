#include "heap/PreciseAllocation.h"

#include "heap/BlockMemoryAllocator.h"
#include "heap/CellSweeper.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/Subspace.h"
#include "runtime/options/Options.h"

#include <cstring>
#include <new>

namespace ZVN {

struct PreciseAllocationLayout {
    static_assert(offsetof(PreciseAllocation, m_link) == 0);
    static_assert(offsetof(PreciseAllocation, m_indexInSpace) == 16);
    static_assert(offsetof(PreciseAllocation, m_cellSize) == 24);
    static_assert(offsetof(PreciseAllocation, m_flags) == 32);
    static_assert(offsetof(PreciseAllocation, m_alignmentRecord) == 36);
    static_assert(offsetof(PreciseAllocation, m_isMarked) == 40);
    static_assert(offsetof(PreciseAllocation, m_attributes) == 42);
    static_assert(offsetof(PreciseAllocation, m_slotIndex) == 44);
    static_assert(offsetof(PreciseAllocation, m_subspace) == 48);
    static_assert(offsetof(PreciseAllocation, m_weakSet) + sizeof(WeakSet) == PreciseAllocation::headerSize);
    static_assert(sizeof(PreciseAllocation) == PreciseAllocation::headerSize);
};

void PreciseAllocation::initializeHeader(size_t size, Subspace* subspace, VM* vm, uint32_t alignment)
{
    m_link = {};
    m_indexInSpace = 0;
    m_cellSize = size;
    m_flags = isNewlyAllocatedFlag | hasValidCellFlag;
    m_alignmentRecord = (m_alignmentRecord & ~alignmentRecordMask) | alignment;
    m_isMarked = 0;
    m_attributes = subspace->attributes();
    m_slotIndex = noSlot;
    m_subspace = subspace;
    new (&m_weakSet) WeakSet(vm);
    clearMarked();
}

// Where the header goes in memory aligned to 8, and the shifts that put it there.
static uintptr_t headerPlacement(void* memory, uint32_t& alignment)
{
    uintptr_t header = reinterpret_cast<uintptr_t>(memory);
    RELEASE_ASSERT(!(header & 7));
    alignment = 0;
    // The cell, 112 bytes on, must be 8 mod 16.
    if ((header + 8) % 16) {
        header += 8;
        alignment |= PreciseAllocation::halfAlignmentShift;
    }
    // Keep the cell's first 16 bytes in one 64-byte line.
    if ((header + 48) % 64 >= 49) {
        header += 16;
        alignment |= PreciseAllocation::cacheLineShift;
    }
    return header;
}

PreciseAllocation* PreciseAllocation::place(void* memory, size_t size, Subspace* subspace, VM* vm)
{
    uint32_t alignment;
    uintptr_t header = headerPlacement(memory, alignment);
    if (Options::scribbleFreeCells() && size >= 8) {
        auto* words = reinterpret_cast<uint64_t*>(header);
        for (size_t i = 0; i < size / 8; ++i)
            words[i] = MarkedBlock::scribbleWord;
    }
    auto* allocation = reinterpret_cast<PreciseAllocation*>(header);
    allocation->initializeHeader(size, subspace, vm, alignment);
    return allocation;
}

PreciseAllocation* PreciseAllocation::tryCreateForSlot(Heap& heap, size_t size, Subspace* subspace, uint8_t slotIndex)
{
    void* memory = subspace->blockMemoryAllocator().allocate(size + requestOverhead);
    if (!memory)
        crashWithReason(169);
    PreciseAllocation* allocation = place(memory, size, subspace, heap.vm());
    allocation->m_slotIndex = slotIndex;
    return allocation;
}

PreciseAllocation* PreciseAllocation::placeAfterReallocation(void* memory, uint32_t oldShift, size_t oldSize, size_t newSize)
{
    uint32_t alignment;
    uintptr_t header = headerPlacement(memory, alignment);
    if (alignment != oldShift)
        memmove(reinterpret_cast<void*>(header), static_cast<char*>(memory) + oldShift, oldSize + headerSize);
    auto* allocation = reinterpret_cast<PreciseAllocation*>(header);
    allocation->m_cellSize = newSize;
    allocation->m_alignmentRecord = (allocation->m_alignmentRecord & ~alignmentRecordMask) | alignment;
    return allocation;
}

PreciseAllocation* PreciseAllocation::reuseForSlot()
{
    VM* vm = this->vm();
    size_t size = m_cellSize;
    Subspace* subspace = m_subspace;
    uint32_t alignment = m_alignmentRecord & alignmentRecordMask;
    uint8_t slotIndex = m_slotIndex;

    if (isOnList())
        removeFromList();
    m_weakSet.remove();
    // A reused allocation must have no weak handles left.
    if (m_weakSet.hasWeakBlocks())
        crashWithReason(42);

    initializeHeader(size, subspace, vm, alignment);
    m_slotIndex = slotIndex;
    setHasValidCell(false);
    return this;
}

void PreciseAllocation::removeFromList()
{
    m_link.m_previous->m_next = m_link.m_next;
    m_link.m_next->m_previous = m_link.m_previous;
    m_link = {};
}

void PreciseAllocation::destroyCellIfDead()
{
    if (!hasValidCell() || isMarked() || isNewlyAllocated())
        return;
    if (m_attributes.needsDestruction()) {
        CellSweeper* sweeper = m_subspace->cellSweeper();
        RELEASE_ASSERT(sweeper);
        sweeper->destroy(vm(), reinterpret_cast<JSCell*>(cell()));
    }
    if (m_slotIndex != noSlot) {
        for (uint32_t* slotBits : m_subspace->cellSetSlotBits())
            clearSlotBit(slotBits, m_slotIndex);
    }
    setHasValidCell(false);
}

void PreciseAllocation::sweep()
{
    m_weakSet.sweep();
    destroyCellIfDead();
}

void PreciseAllocation::finalizeBeforeTeardown()
{
    // The weak set holds no weak handles to finalise yet.
    clearMarked();
    setIsNewlyAllocated(false);
    m_weakSet.sweep();
    destroyCellIfDead();
}

void PreciseAllocation::destroy()
{
    if (isOnList())
        removeFromList();
    m_weakSet.remove();
    if (m_weakSet.hasWeakBlocks())
        crashWithReason(42);
    m_subspace->blockMemoryAllocator().free(basePointer());
}

} // namespace ZVN
