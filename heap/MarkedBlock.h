#pragma once

// A marked block: 16 KB aligned to 16 KB holding cells of one size, packed so
// that the last cell ends at the end of the block. The header at the start
// carries the mark bits and newly-allocated bits (one per 16-byte atom) with
// the versions they are valid for; the out-of-line MarkedBlock::Handle says
// which directory owns the block and how it is cut into cells.
//
// Lock order: a block's lock, then its directory's bit-vector lock, never the
// reverse.

#include "heap/CellAttributes.h"
#include "heap/FreeList.h"
#include "heap/HeapVersion.h"
#include "heap/WeakSet.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Compiler.h"
#include "ktl/threading/CountingLock.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ZVN {

class BlockDirectory;
class BlockMemoryAllocator;
class Heap;
class HeapCell;
class MarkedSpace;
class Subspace;
class VM;

// 1024 bits, one per atom of a block: bit (atom & 63) of word (atom >> 6).
class BlockBitmap {
public:
    static constexpr unsigned numBits = 1024;
    static constexpr unsigned numWords = numBits / 64;

    ALWAYS_INLINE bool get(unsigned atom) const { return (m_words[atom >> 6] >> (atom & 63)) & 1; }
    // A read that races with marking threads' bit sets.
    ALWAYS_INLINE bool concurrentGet(unsigned atom) const
    {
        return (std::atomic_ref<uint64_t>(const_cast<uint64_t&>(m_words[atom >> 6])).load(std::memory_order_relaxed) >> (atom & 63)) & 1;
    }
    ALWAYS_INLINE void set(unsigned atom) { m_words[atom >> 6] |= uint64_t(1) << (atom & 63); }
    ALWAYS_INLINE void clear(unsigned atom) { m_words[atom >> 6] &= ~(uint64_t(1) << (atom & 63)); }
    // Marking threads race on the same words.
    ALWAYS_INLINE bool concurrentTestAndSet(unsigned atom)
    {
        uint64_t mask = uint64_t(1) << (atom & 63);
        return std::atomic_ref<uint64_t>(m_words[atom >> 6]).fetch_or(mask, std::memory_order_relaxed) & mask;
    }
    void clearAll() { memset(m_words, 0, sizeof(m_words)); }
    // Word by word, for a bitmap that lock-free readers may be reading (the
    // conservative scan's optimistic check).
    void concurrentClearAll()
    {
        for (uint64_t& word : m_words)
            std::atomic_ref<uint64_t>(word).store(0, std::memory_order_relaxed);
    }
    void concurrentCopyFrom(const BlockBitmap& other)
    {
        for (unsigned i = 0; i < numWords; ++i)
            std::atomic_ref<uint64_t>(m_words[i]).store(std::atomic_ref<uint64_t>(const_cast<uint64_t&>(other.m_words[i])).load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    bool isEmpty() const
    {
        uint64_t any = 0;
        for (uint64_t word : m_words)
            any |= word;
        return !any;
    }
    unsigned count() const
    {
        unsigned result = 0;
        for (uint64_t word : m_words)
            result += std::popcount(word);
        return result;
    }
    uint64_t word(unsigned index) const { return m_words[index]; }
    // A word that marking threads may be setting bits of (the sweep copies
    // mark bits while allocation resumes during concurrent marking).
    uint64_t concurrentWord(unsigned index) const { return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(m_words[index])).load(std::memory_order_relaxed); }
    bool concurrentIsEmpty() const
    {
        uint64_t any = 0;
        for (unsigned i = 0; i < numWords; ++i)
            any |= concurrentWord(i);
        return !any;
    }
    uint64_t& word(unsigned index) { return m_words[index]; }

private:
    uint64_t m_words[numWords];
};

static_assert(sizeof(BlockBitmap) == 128);

// What a block sweep depends on, read once when it starts.
struct SweepConditions {
    // The block's cells need destruction (its cell sweeper runs the sweep).
    bool destruction;
    // The block's "Empty" bit is set.
    bool flaggedEmpty;
    bool toFreeList;
    // The mark bits / newly-allocated bits tell which cells live.
    bool marksCurrent;
    bool newlyAllocatedCurrent;
    bool scribble;
    // Some of the block's pages count as decommitted for this sweep.
    bool decommittedPages;
};

// A condition of one form of the sweep: fixed when the form is compiled, or
// taken from the SweepConditions when it runs.
enum class SweepCondition : uint8_t { No,
    Yes,
    AtRunTime };

struct SweepShape {
    SweepCondition destruction;
    SweepCondition flaggedEmpty;
    SweepCondition toFreeList;
    SweepCondition marksCurrent;
    SweepCondition newlyAllocatedCurrent;
    SweepCondition scribble;
    SweepCondition decommittedPages;
};

class MarkedBlock {
public:
    static constexpr size_t blockSize = 16384;
    static constexpr uintptr_t blockMask = ~(blockSize - 1);
    static constexpr size_t atomSize = 16;
    static constexpr unsigned atomsPerBlock = blockSize / atomSize;
    static constexpr size_t headerSize = 304;
    static constexpr unsigned headerAtoms = headerSize / atomSize;
    static constexpr unsigned payloadAtoms = atomsPerBlock - headerAtoms;
    // A zapped cell: first 32-bit word 0, the reason in the 32-bit word at byte 8.
    static constexpr uint32_t zapReasonDestructed = 1;
    static constexpr uint32_t zapReasonStopAllocating = 2;
    static constexpr uint64_t scribbleWord = 0xbadbeef0;

    class Handle;

    struct Header {
        Handle* m_handle;
        VM* m_vm;
        Subspace* m_subspace;
        CountingLock m_lock;
        int16_t m_biasedMarkCount;
        int16_t m_markCountBias;
        HeapVersion m_markingVersion;
        HeapVersion m_newlyAllocatedVersion;
        BlockBitmap m_marks;
        BlockBitmap m_newlyAllocated;
        uint64_t m_spare;
    };

    class Handle {
        KTL_MAKE_FAST_ALLOCATED;

    public:
        Handle(Heap&, BlockMemoryAllocator&, void* memory);
        ~Handle();
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;

        MarkedBlock& block() const { return *m_block; }
        BlockDirectory* directory() const { return m_directory; }
        BlockMemoryAllocator& blockMemoryAllocator() const { return *m_allocator; }
        WeakSet& weakSet() { return m_weakSet; }
        // The space and heap of the owning directory.
        MarkedSpace& space() const;
        Heap& heap() const;

        unsigned index() const { return m_index; }
        unsigned atomsPerCell() const { return m_atomsPerCell; }
        unsigned startAtom() const { return m_startAtom; }
        size_t cellSize() const { return m_atomsPerCell * atomSize; }
        unsigned cellsPerBlock() const { return cellsPerBlockFor(m_atomsPerCell); }
        CellAttributes attributes() const { return m_attributes; }
        bool needsDestruction() const { return m_attributes.needsDestruction(); }
        bool isFreeListed() const { return m_isFreeListed; }
        // A sweep into a free list found no free cell.
        void clearFreeListed() { m_isFreeListed = false; }
        uint16_t decommittedPages() const { return m_decommittedPages; }
        HeapVersion lastSweepMarkingVersion() const { return m_lastSweepMarkingVersion; }

        // Takes an index in the directory; the block's cells take the
        // directory's size and attributes.
        void bindToDirectory(BlockDirectory&, unsigned index);
        // Forgets the directory (the block stays allocated).
        void unbindFromDirectory();

        // With a free list, rebuilds the block's free list into it and marks
        // the block free-listed; without, runs destructors of dead cells (when
        // the block needs them) or only clears its "Unswept" bit.
        void sweep(FreeList*);
        // Sweeps the cells with a destroy rule, called with each dead cell
        // that still has a structure while the block is "Unswept". The cell
        // sweeper of a block whose cells need destruction runs it; it takes
        // one of the eight specialised forms in the common case (no
        // scribbling, no decommitted pages, stale newly-allocated bits) and
        // the general form otherwise. While the space is marking the caller
        // holds the block's lock; the sweep releases it right after the
        // directory bits are written, before any destroy rule runs.
        template<typename DestroyFunc>
        void sweepCells(FreeList*, const DestroyFunc&);
        // One specialised form, for a block in its state: cells that need
        // destruction, neither scribbling nor decommitted pages, and stale
        // newly-allocated bits.
        template<bool flaggedEmpty, bool toFreeList, bool marksCurrent, typename DestroyFunc>
        void sweepCellsSpecialized(FreeList*, const DestroyFunc&);
        // The general form with every condition read from the block.
        template<typename DestroyFunc>
        void sweepCellsGeneral(FreeList*, const DestroyFunc&);
        // The one sweep routine: each condition fixed by the shape or taken
        // from the conditions read at the start of the sweep.
        template<SweepShape, typename DestroyFunc>
        void sweepCellsAs(const SweepConditions&, FreeList*, const DestroyFunc&);
        SweepConditions sweepConditions(FreeList*, bool destruction) const;

        // A local allocator gives the block back with part of its free list.
        void stopAllocating(const FreeList&, bool forGood);
        // Takes the block back after a stop; fills the free list or empties it.
        void resumeAllocating(FreeList&);
        // A local allocator has used the whole free list.
        void freeListUsedUp();

        void finalizeBeforeTeardown();
        // Returns the block's interior pages that hold no live cell to the
        // system and records them in decommittedPages.
        void decommitFreePages();
        void restoreDecommittedPages();

        // Live for the given versions: the cell's valid mark bit or its valid
        // newly-allocated bit is set, or the whole block counts as allocated
        // (heap/MarkedBlockInlines.h).
        bool isLive(HeapVersion markingVersion, HeapVersion newlyAllocatedVersion, bool isMarkingFullCollection, const void* cell) const;
        // Whether the address is the start of one of the block's cells and
        // that cell is live: the newly-allocated bits when they are current,
        // else the marks when they count (the previous cycle's while a full
        // collection marks). Reads the bits without the block's lock and
        // again under it when a writer intervened. For conservative roots.
        bool holdsLiveCell(HeapVersion markingVersion, HeapVersion newlyAllocatedVersion, bool isMarkingFullCollection, const void* address) const;

        // The ten directory bits: "Live:YES, Empty:no, ...".
        void dumpState(PrintStream&) const;

        static unsigned cellsPerBlockFor(unsigned atomsPerCell) { return atomsPerCell ? payloadAtoms / atomsPerCell : 0; }
        static unsigned startAtomFor(unsigned atomsPerCell) { return headerAtoms + payloadAtoms % atomsPerCell; }

        void setDecommittedPages(uint16_t pages) { m_decommittedPages = pages; }
        // The pages a sweep treats as decommitted; the sweep entry records
        // them from decommittedPages.
        uint16_t pagesDecommittedAtSweep() const { return m_pagesDecommittedAtSweep; }
        void setPagesDecommittedAtSweep(uint16_t pages) { m_pagesDecommittedAtSweep = pages; }

    private:
        friend class MarkedBlock;

        bool isMarkingFullCollection() const;
        static ALWAYS_INLINE void zap(void* cell, uint32_t reason)
        {
            static_cast<uint32_t*>(cell)[0] = 0;
            static_cast<uint32_t*>(cell)[2] = reason;
        }
        [[noreturn]] void crashBecauseSweepingBlockInState(const char* state) const;
        bool cellIsOnDecommittedPage(const char* cell, unsigned pageShift) const
        {
            return (m_pagesDecommittedAtSweep >> ((cell - reinterpret_cast<const char*>(m_block)) >> pageShift)) & 1;
        }

        uint32_t m_atomsPerCell { 0xffffffff };
        uint32_t m_startAtom { 0xffffffff };
        CellAttributes m_attributes;
        bool m_isFreeListed { false };
        uint16_t m_decommittedPages { 0 };
        uint16_t m_pagesDecommittedAtSweep { 0 };
        HeapVersion m_lastSweepMarkingVersion;
        uint32_t m_index { 0xffffffff };
        BlockMemoryAllocator* m_allocator;
        BlockDirectory* m_directory { nullptr };
        MarkedBlock* m_block;
        WeakSet m_weakSet;
    };

    // Makes a block from the allocator's memory; null when it has none. The
    // block belongs to no directory yet.
    static Handle* tryCreate(Heap&, BlockMemoryAllocator&);

    static ALWAYS_INLINE MarkedBlock* blockFor(const void* pointer)
    {
        return reinterpret_cast<MarkedBlock*>(reinterpret_cast<uintptr_t>(pointer) & blockMask);
    }
    static ALWAYS_INLINE unsigned atomNumber(const void* pointer)
    {
        return (reinterpret_cast<uintptr_t>(pointer) >> 4) & (atomsPerBlock - 1);
    }

    Header& header() { return *reinterpret_cast<Header*>(this); }
    const Header& header() const { return *reinterpret_cast<const Header*>(this); }
    Handle& handle() const { return *header().m_handle; }
    VM* vm() const { return header().m_vm; }
    Subspace* subspace() const { return header().m_subspace; }
    CountingLock& lock() { return header().m_lock; }
    char* atomAt(unsigned atom) { return reinterpret_cast<char*>(this) + atom * atomSize; }

    HeapVersion markingVersion() const { return header().m_markingVersion; }
    HeapVersion newlyAllocatedVersion() const { return header().m_newlyAllocatedVersion; }
    BlockBitmap& marks() { return header().m_marks; }
    BlockBitmap& newlyAllocated() { return header().m_newlyAllocated; }
    int16_t biasedMarkCount() const { return header().m_biasedMarkCount; }
    int16_t markCountBias() const { return header().m_markCountBias; }

    // Whether the mark bits of a block at blockVersion still tell which cells
    // are live when the space is at spaceVersion. While a full collection
    // marks, a block it has not reached yet keeps the previous cycle's marks.
    static ALWAYS_INLINE bool marksAreValid(HeapVersion blockVersion, HeapVersion spaceVersion, bool isMarkingFullCollection)
    {
        if (blockVersion == spaceVersion)
            return true;
        return isMarkingFullCollection && (blockVersion == nullVersion || spaceVersion == nextVersion(blockVersion));
    }
    static ALWAYS_INLINE bool newlyAllocatedIsValid(HeapVersion blockVersion, HeapVersion spaceVersion)
    {
        return blockVersion == spaceVersion;
    }

    // The marking version as marking threads read it: the block's slow path
    // publishes a new version only after it has reset the mark bits.
    ALWAYS_INLINE HeapVersion markingVersionConcurrently() const
    {
        return std::atomic_ref<HeapVersion>(const_cast<HeapVersion&>(header().m_markingVersion)).load(std::memory_order_acquire);
    }
    // The one "marks current" test of marking: the mark bits count only for
    // the version they were set in.
    ALWAYS_INLINE bool areMarksCurrent(HeapVersion markingVersion) const { return markingVersionConcurrently() == markingVersion; }
    ALWAYS_INLINE bool isMarked(HeapVersion markingVersion, const void* cell) const
    {
        return areMarksCurrent(markingVersion) && header().m_marks.concurrentGet(atomNumber(cell));
    }

    // Before a marking thread marks the first cell of this block in a cycle.
    ALWAYS_INLINE void aboutToMark(HeapVersion markingVersion)
    {
        if (UNLIKELY(!areMarksCurrent(markingVersion)))
            aboutToMarkSlow(markingVersion);
    }
    void aboutToMarkSlow(HeapVersion markingVersion);
    // Counts one mark; past minMarkedBlockUtilization the block retires.
    // Concurrent markers may lose an increment to each other, which only
    // delays the retirement.
    ALWAYS_INLINE void noteMarked()
    {
        std::atomic_ref<int16_t> count(header().m_biasedMarkCount);
        int16_t value = static_cast<int16_t>(count.load(std::memory_order_relaxed) + 1);
        count.store(value, std::memory_order_relaxed);
        if (UNLIKELY(!value))
            noteMarkedSlow();
    }
    void noteMarkedSlow();
    // Set mark bits while the marks are those of the space's version, else 0.
    unsigned markCount();

private:
    MarkedBlock() = delete;
};

static_assert(sizeof(MarkedBlock::Header) == MarkedBlock::headerSize);
static_assert(offsetof(MarkedBlock::Header, m_handle) == 0);
static_assert(offsetof(MarkedBlock::Header, m_vm) == 8);
static_assert(offsetof(MarkedBlock::Header, m_subspace) == 16);
static_assert(offsetof(MarkedBlock::Header, m_lock) == 24);
static_assert(offsetof(MarkedBlock::Header, m_biasedMarkCount) == 28);
static_assert(offsetof(MarkedBlock::Header, m_markCountBias) == 30);
static_assert(offsetof(MarkedBlock::Header, m_markingVersion) == 32);
static_assert(offsetof(MarkedBlock::Header, m_newlyAllocatedVersion) == 36);
static_assert(offsetof(MarkedBlock::Header, m_marks) == 40);
static_assert(offsetof(MarkedBlock::Header, m_newlyAllocated) == 168);
static_assert(offsetof(MarkedBlock::Header, m_spare) == 296);

} // namespace ZVN
