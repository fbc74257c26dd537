#pragma once

// A set of cells of one per-class subspace, kept as bits beside the
// subspace's blocks: one bit per block slot of its directory saying that the
// slot has a bitmap, and per such slot a 128-byte bitmap with one bit per
// 16-byte atom of the block. A lower-tier cell is a member when the bit of its
// lower-tier index is set.
//
// Cells are added from any thread, marking threads included: the common add
// is one load, one null test and one atomic OR; the directory's bit-vector
// lock is taken once per block and set. The set follows its subspace's blocks
// through the subspace's notifications: a removed block leaves it, and a sweep
// keeps only the members that survived (newly allocated or marked).
//
// The bitmap entries live in segments of eight that never move; a grown
// segment table replaces the old one, which is kept until the set goes, so a
// reader that took the old table without the lock still finds every entry.

#include "heap/MarkedBlock.h"
#include "heap/PerClassSubspace.h"
#include "heap/PreciseAllocation.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ZVN {

class SubspaceCellSet {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // Empty, sized to the owner's block slots, and last in its list of sets.
    explicit SubspaceCellSet(PerClassSubspace&);
    // Leaves the owner's list and frees every bitmap.
    ~SubspaceCellSet();
    SubspaceCellSet(const SubspaceCellSet&) = delete;
    SubspaceCellSet& operator=(const SubspaceCellSet&) = delete;

    static constexpr unsigned wordsPerBitmap = MarkedBlock::atomsPerBlock / 64;
    struct Bitmap {
        std::atomic<uint64_t> words[wordsPerBitmap];
    };
    static_assert(sizeof(Bitmap) == 128);

    // The cell must be one of the owner's.
    ALWAYS_INLINE void add(const void* cell)
    {
        if (PreciseAllocation::isPreciseCell(cell)) {
            m_lowerTierBits.fetch_or(lowerTierBit(cell), std::memory_order_relaxed);
            return;
        }
        unsigned index = MarkedBlock::blockFor(cell)->handle().index();
        Bitmap* bitmap = bitmapAt(index);
        if (UNLIKELY(!bitmap))
            bitmap = bitmapForBlockSlow(index);
        unsigned atom = MarkedBlock::atomNumber(cell);
        bitmap->words[atom / 64].fetch_or(uint64_t(1) << (atom % 64), std::memory_order_relaxed);
    }
    void remove(const void* cell);
    bool contains(const void* cell) const;
    // The slow half of add: the slot's bitmap, made under the directory's
    // bit-vector lock when the slot has none.
    NEVER_INLINE Bitmap* bitmapForBlockSlow(unsigned blockIndex);

    // The owner's notifications. The first runs with the directory's
    // bit-vector lock held (its storage of block slots grew to count slots).
    void blockSlotsResized(unsigned count);
    void blockRemoved(unsigned blockIndex);
    void blockSweepStarting(MarkedBlock::Handle*);

    // Every member in order: the block cells by slot and atom, then the
    // lower-tier cells in the owner's list order. The function decides
    // whether a member is alive.
    template<typename Func>
    void forEachMember(const Func&);

    uint32_t lowerTierBits() const { return m_lowerTierBits.load(std::memory_order_relaxed); }
    bool hasBlockBit(unsigned blockIndex) const;
    size_t blockBitsLength() const { return m_blockBitsLength; }
    // Null for a slot without members (or beyond the slots).
    Bitmap* bitmapAt(unsigned blockIndex) const
    {
        // The count first: a grown table is published before its count.
        if (blockIndex >= m_bitmapCount.load(std::memory_order_acquire))
            return nullptr;
        Segment* const* table = m_segments.load(std::memory_order_acquire);
        return table[blockIndex / segmentSize]->entries[blockIndex % segmentSize].load(std::memory_order_acquire);
    }

    PerClassSubspace& subspace() const { return *m_subspace; }

private:
    static constexpr unsigned segmentSize = 8;
    struct Segment {
        std::atomic<Bitmap*> entries[segmentSize];
    };

    static uint32_t lowerTierBit(const void* cell) { return uint32_t(1) << (PreciseAllocation::fromCell(cell)->slotIndex() % 32); }
    // Called with the bit-vector lock held.
    void growBitmaps(unsigned count);
    void setBlockBit(unsigned blockIndex, bool);
    void dropBlock(unsigned blockIndex);
    static void intersect(Bitmap&, const BlockBitmap&);

    std::atomic<uint32_t> m_lowerTierBits { 0 };
    PerClassSubspace* m_subspace;
    Vector<uint32_t> m_blockBits;
    size_t m_blockBitsLength { 0 };
    std::atomic<Segment**> m_segments { nullptr };
    unsigned m_segmentCount { 0 };
    std::atomic<unsigned> m_bitmapCount { 0 };
    Vector<Segment**> m_retiredSegmentTables;
};

template<typename Func>
void SubspaceCellSet::forEachMember(const Func& func)
{
    BlockDirectory& directory = m_subspace->directory();
    for (size_t index = 0; index < m_blockBitsLength; ++index) {
        if (!hasBlockBit(index))
            continue;
        Bitmap* bitmap = bitmapAt(index);
        MarkedBlock::Handle* handle = directory.blockAt(index);
        if (!bitmap || !handle)
            continue;
        char* base = reinterpret_cast<char*>(&handle->block());
        for (unsigned atom = handle->startAtom(); atom < MarkedBlock::atomsPerBlock; atom += handle->atomsPerCell()) {
            if (bitmap->words[atom / 64].load(std::memory_order_relaxed) & (uint64_t(1) << (atom % 64)))
                func(static_cast<void*>(base + atom * MarkedBlock::atomSize));
        }
    }
    uint32_t lowerTier = lowerTierBits();
    m_subspace->forEachPreciseAllocation([&](PreciseAllocation& allocation) {
        if (lowerTier & (uint32_t(1) << (allocation.slotIndex() % 32)))
            func(static_cast<void*>(allocation.cell()));
    });
}

} // namespace ZVN
