#pragma once

// One cell in memory of its own rather than in a marked block: cells larger
// than the largest size class, every cell of a precise subspace, and the
// reserved slots of a per-class subspace. A 112-byte header lies right before
// the cell. A precise cell's address is 8 more than a multiple of 16 and a
// block cell's a multiple of 16, so bit 3 of a cell address alone tells which
// kind of container holds it.

#include "heap/CellAttributes.h"
#include "heap/WeakSet.h"
#include "ktl/core/Compiler.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ZVN {

class Heap;
class HeapCell;
class Subspace;
class VM;

// The links of a subspace's circular list of precise allocations; the
// subspace holds the sentinel.
struct PreciseAllocationLink {
    PreciseAllocationLink* m_next { nullptr };
    PreciseAllocationLink* m_previous { nullptr };

    void initializeAsSentinel()
    {
        m_next = this;
        m_previous = this;
    }
    bool isEmptySentinel() const { return m_next == this; }
    void append(PreciseAllocationLink* node)
    {
        node->m_previous = m_previous;
        node->m_next = this;
        m_previous->m_next = node;
        m_previous = node;
    }
};

class PreciseAllocation {
public:
    static constexpr size_t headerSize = 112;
    // Bytes asked beyond the cell: the header, 8 for the half alignment and
    // 16 for the cache-line rule.
    static constexpr size_t requestOverhead = headerSize + 8 + 16;
    static constexpr uint8_t noSlot = 255;
    static constexpr uint32_t halfAlignmentShift = 8;
    static constexpr uint32_t cacheLineShift = 16;
    static constexpr uint32_t alignmentRecordMask = 31;

    static ALWAYS_INLINE bool isPreciseCell(const void* cell) { return reinterpret_cast<uintptr_t>(cell) & 8; }
    static ALWAYS_INLINE PreciseAllocation* fromCell(const void* cell)
    {
        return reinterpret_cast<PreciseAllocation*>(reinterpret_cast<uintptr_t>(cell) - headerSize);
    }

    // Places a header and cell of size bytes in memory of at least
    // size + requestOverhead bytes, aligned to 8, from the subspace's block
    // memory. The allocation is linked nowhere.
    static PreciseAllocation* place(void* memory, size_t size, Subspace*, VM*);
    // The memory of an allocation whose header lay oldShift bytes into it
    // was reallocated, with room for newSize bytes: the header goes where a
    // new placement in memory puts it, moving the header and the old cell
    // when the shift differs, and records the new size.
    static PreciseAllocation* placeAfterReallocation(void* memory, uint32_t oldShift, size_t oldSize, size_t newSize);
    // For a reserved slot of a per-class subspace; the caller links and
    // counts it. A failing allocator ends the process.
    static PreciseAllocation* tryCreateForSlot(Heap&, size_t size, Subspace*, uint8_t slotIndex);
    // A dead reserved-slot allocation made fresh again, without a valid cell
    // until its subspace hands it out.
    PreciseAllocation* reuseForSlot();

    // Sweeps the weak set, then destroys the cell when it is dead.
    void sweep();
    // The last finalisation at heap teardown: the cell counts as dead.
    void finalizeBeforeTeardown();
    // Neither marked nor newly allocated, and no weak handle keeps it.
    bool isEmpty() const { return !isMarked() && !isNewlyAllocated() && m_weakSet.isEmpty(); }
    // Unlinks the allocation from its subspace's and the heap's lists and
    // gives its memory back.
    void destroy();

    HeapCell* cell() const { return reinterpret_cast<HeapCell*>(reinterpret_cast<uintptr_t>(this) + headerSize); }
    // Where the memory it lives in starts.
    void* basePointer() const { return reinterpret_cast<char*>(const_cast<PreciseAllocation*>(this)) - (m_alignmentRecord & (halfAlignmentShift | cacheLineShift)); }
    size_t cellSize() const { return m_cellSize; }
    uint32_t indexInSpace() const { return m_indexInSpace; }
    void setIndexInSpace(uint32_t index) { m_indexInSpace = index; }
    uint32_t alignmentRecord() const { return m_alignmentRecord; }
    CellAttributes attributes() const { return m_attributes; }
    uint8_t slotIndex() const { return m_slotIndex; }
    Subspace* subspace() const { return m_subspace; }
    WeakSet& weakSet() { return m_weakSet; }
    VM* vm() const { return m_weakSet.vm(); }

    bool isNewlyAllocated() const { return m_flags & isNewlyAllocatedFlag; }
    void setIsNewlyAllocated(bool value) { setFlag(isNewlyAllocatedFlag, value); }
    bool hasValidCell() const { return m_flags & hasValidCellFlag; }
    void setHasValidCell(bool value) { setFlag(hasValidCellFlag, value); }

    bool isMarked() const { return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(m_isMarked)).load(std::memory_order_relaxed); }
    // Marking threads race here: exactly one turns the flag from 0 to 1.
    // Returns whether it was set already.
    ALWAYS_INLINE bool testAndSetMarked()
    {
        uint8_t expected = 0;
        return !std::atomic_ref<uint8_t>(m_isMarked).compare_exchange_strong(expected, 1, std::memory_order_relaxed);
    }
    void clearMarked() { std::atomic_ref<uint8_t>(m_isMarked).exchange(0, std::memory_order_relaxed); }

    // In a subspace's list: the previous link is set.
    bool isOnList() const { return m_link.m_previous; }
    void removeFromList();
    PreciseAllocationLink* link() { return &m_link; }
    static PreciseAllocation* fromLink(PreciseAllocationLink* link) { return reinterpret_cast<PreciseAllocation*>(link); }

private:
    static constexpr uint8_t isNewlyAllocatedFlag = 1;
    static constexpr uint8_t hasValidCellFlag = 2;

    PreciseAllocation() = delete;
    void setFlag(uint8_t flag, bool value) { m_flags = value ? m_flags | flag : m_flags & ~flag; }
    // Writes every field but the upper bits of the alignment record.
    void initializeHeader(size_t size, Subspace*, VM*, uint32_t alignment);
    void destroyCellIfDead();

    PreciseAllocationLink m_link;
    uint32_t m_indexInSpace;
    uint64_t m_cellSize;
    uint8_t m_flags;
    uint32_t m_alignmentRecord;
    uint8_t m_isMarked;
    alignas(2) CellAttributes m_attributes;
    uint8_t m_slotIndex;
    Subspace* m_subspace;
    uint64_t m_reserved;
    // Its last word, the VM, is the word right before the cell.
    WeakSet m_weakSet;

    friend struct PreciseAllocationLayout;
};

// Clears a reserved slot's bit in a cell set's slot bits (32 to a word);
// marking threads may read the bits meanwhile.
ALWAYS_INLINE void clearSlotBit(uint32_t* slotBits, unsigned slotIndex)
{
    std::atomic_ref<uint32_t>(slotBits[slotIndex / 32]).fetch_and(~(uint32_t(1) << (slotIndex % 32)), std::memory_order_relaxed);
}

} // namespace ZVN
