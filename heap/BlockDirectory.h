#pragma once

// All marked blocks of one subspace and one cell size. Per block it keeps ten
// bits saying what the block may be used for, stored 32 blocks to a 40-byte
// segment so that every search combines the bits word by word, one cache line
// per 32 blocks.
//
// The bit-vector lock guards the bits and the cursors. A block's lock is taken
// before it, never after; "InUse" gives one user at a time the block without
// any lock held.

#include "heap/CellAttributes.h"
#include "heap/LocalAllocator.h"
#include "heap/MarkedBlock.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <bit>
#include <cstdint>

namespace ZVN {

class BlockMemoryAllocator;
class Heap;
class MarkedSpace;
class Subspace;

enum class BlockBit : uint8_t {
    Live,
    Empty,
    Allocated,
    CanAllocate,
    Destructible,
    Eden,
    Unswept,
    InUse,
    MarkingNotEmpty,
    MarkingRetired,
};
constexpr unsigned numberOfBlockBits = 10;
const char* blockBitName(BlockBit);

class BlockDirectory {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // Ten words, one per bit, for 32 blocks.
    struct BitSegment {
        uint32_t words[numberOfBlockBits];
        uint32_t& operator[](BlockBit bit) { return words[static_cast<unsigned>(bit)]; }
        uint32_t operator[](BlockBit bit) const { return words[static_cast<unsigned>(bit)]; }
    };
    static_assert(sizeof(BitSegment) == 40);

    struct BlockEntry {
        MarkedBlock::Handle* handle;
        MarkedBlock* block;
    };

    BlockDirectory(size_t cellSize, Subspace&);
    ~BlockDirectory();
    BlockDirectory(const BlockDirectory&) = delete;
    BlockDirectory& operator=(const BlockDirectory&) = delete;

    size_t cellSize() const { return m_cellSize; }
    CellAttributes attributes() const { return m_attributes; }
    bool needsDestruction() const { return m_attributes.needsDestruction(); }
    Subspace* subspace() const { return m_subspace; }
    MarkedSpace& space() const;
    Heap& heap() const;
    BlockMemoryAllocator& blockMemoryAllocator() const;

    Lock& bitvectorLock() { return m_bitvectorLock; }
    Lock& localAllocatorsLock() { return m_localAllocatorsLock; }

    // Block entries, removed ones included.
    unsigned numberOfBlockEntries() const { return m_blocks.size(); }
    unsigned blockCapacity() const { return m_blocks.capacity(); }
    // Always the capacity of the block entries.
    unsigned numberOfBits() const { return m_numberOfBits; }
    MarkedBlock::Handle* blockAt(unsigned index) const { return index < m_blocks.size() ? m_blocks[index].handle : nullptr; }
    unsigned emptyCursor() const { return m_emptyCursor; }

    bool bit(BlockBit bit, unsigned index) const
    {
        return (m_segments[index / 32][bit] >> (index % 32)) & 1;
    }
    void setBit(BlockBit bit, unsigned index, bool value)
    {
        uint32_t mask = uint32_t(1) << (index % 32);
        uint32_t& word = m_segments[index / 32][bit];
        word = value ? word | mask : word & ~mask;
    }
    // Whether another directory may take the block: empty, not in use, and
    // with no destructor waiting to run.
    bool isEmptyTakeable(unsigned index) const
    {
        return bit(BlockBit::Empty, index) && !bit(BlockBit::InUse, index) && !bit(BlockBit::Destructible, index);
    }

    // A new block from the subspace's block memory, counted in the marked
    // space but in no directory yet; null when no memory is left.
    MarkedBlock::Handle* tryCreateBlock(Heap&);
    // Gives the block an index, reusing the last removed one first; the block
    // is "Live", "Empty" and "InUse" for the caller, who allocates in it.
    void addBlock(MarkedBlock::Handle*);
    void removeBlock(MarkedBlock::Handle*, bool willDelete);

    MarkedBlock::Handle* takeBlockForAllocation(LocalAllocator&);
    MarkedBlock::Handle* takeEmptyBlock();
    // The cursor stays on the block found.
    MarkedBlock::Handle* takeBlockToSweep(unsigned& cursor);
    // The bit-vector lock is held. Finishing a block not in use crashes.
    void finishUsingBlock(const AbstractLocker&, MarkedBlock::Handle*);

    void sweepAll();
    void releaseEmptyBlocks();
    void resetAllocators();
    void stopAllAllocatorsForGood();
    void finishMarking();
    // After marking: the blocks that may hold dead cells become "Unswept":
    // after an eden collection those allocated in since the last one as
    // well, after a full one every live block.
    void snapshotUnswept(bool eden);
    // Clears "MarkingNotEmpty" and "MarkingRetired" of every block.
    void beginMarkingForFullCollection();

    // One line per bit: its name, then "1" or "-" per block.
    void dumpBits(PrintStream&);

    // Hands out the blocks marked into this cycle, to several threads at once.
    class NotEmptyBlockSource : public KTL::ThreadSafeRefCounted<NotEmptyBlockSource> {
        KTL_MAKE_FAST_ALLOCATED;

    public:
        explicit NotEmptyBlockSource(BlockDirectory& directory)
            : m_directory(directory)
        {
        }
        // Null once every such block was handed out.
        MarkedBlock::Handle* run();

    private:
        BlockDirectory& m_directory;
        unsigned m_index { 0 };
        Lock m_lock;
        bool m_done { false };
    };
    RefPtr<NotEmptyBlockSource> notEmptyBlockSource();

    // The marked space's list of all directories.
    BlockDirectory* nextDirectory() const { return m_nextDirectory; }
    void setNextDirectory(BlockDirectory* directory) { m_nextDirectory = directory; }
    // The subspace's own list.
    BlockDirectory* nextDirectoryInSubspace() const { return m_nextDirectoryInSubspace; }
    void setNextDirectoryInSubspace(BlockDirectory* directory) { m_nextDirectoryInSubspace = directory; }

    void addLocalAllocator(LocalAllocator*);
    template<typename Func>
    void forEachLocalAllocator(const Func& func)
    {
        for (LocalAllocatorLink* link = m_localAllocators.m_next; link != &m_localAllocators;) {
            LocalAllocatorLink* next = link->m_next;
            func(*LocalAllocator::fromLink(link));
            link = next;
        }
    }

    // Keeps the blocks that are "Live" (read without the lock).
    template<typename Func>
    void forEachLiveBlock(const Func& func)
    {
        for (unsigned index = 0; index < m_blocks.size(); ++index) {
            if (bit(BlockBit::Live, index))
                func(m_blocks[index].handle);
        }
    }

private:
    friend class BlockMemoryAllocator;

    // The first index at or after start whose bits satisfy formula, computed
    // a segment at a time; numberOfBits when none does.
    template<typename Formula>
    unsigned findBit(unsigned start, const Formula& formula) const
    {
        unsigned segmentIndex = start / 32;
        if (segmentIndex >= m_numberOfSegments)
            return m_numberOfBits;
        uint32_t word = formula(m_segments[segmentIndex]) & (~uint32_t(0) << (start % 32));
        for (;;) {
            if (word)
                return segmentIndex * 32 + std::countr_zero(word);
            if (++segmentIndex >= m_numberOfSegments)
                return m_numberOfBits;
            word = formula(m_segments[segmentIndex]);
        }
    }
    // A found index beyond the block entries counts as none.
    bool isBlockIndex(unsigned index) const { return index < m_blocks.size(); }
    // Takes every block whose bits satisfy formula, in index order: marks it
    // "InUse" under the lock, then calls func(handle, index) without it.
    template<typename Formula, typename Func>
    void useEachBlockInTurn(const Formula&, const Func&);
    void resizeBits(unsigned numberOfBits);
    void clearBits(unsigned index);
    void unlinkAllLocalAllocators();

    Vector<BlockEntry> m_blocks;
    Vector<unsigned> m_freeBlockIndices;
    BitSegment* m_segments { nullptr };
    unsigned m_segmentCapacity { 0 };
    unsigned m_numberOfSegments { 0 };
    unsigned m_numberOfBits { 0 };
    Lock m_bitvectorLock;
    Lock m_localAllocatorsLock;
    CellAttributes m_attributes;
    unsigned m_cellSize;
    unsigned m_emptyCursor { 0 };
    Subspace* m_subspace;
    BlockDirectory* m_nextDirectory { nullptr };
    BlockDirectory* m_nextDirectoryInSubspace { nullptr };
    // The block-memory allocator's list of directories that may have empty blocks.
    BlockDirectory* m_nextDirectoryWithEmptyBlocks { nullptr };
    uint8_t m_isOnListOfDirectoriesWithEmptyBlocks { 0 };
    LocalAllocatorLink m_localAllocators;
};

} // namespace ZVN
