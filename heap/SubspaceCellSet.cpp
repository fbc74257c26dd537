#include "heap/SubspaceCellSet.h"

#include "heap/BlockDirectory.h"
#include "heap/Heap.h"
#include "heap/MarkedSpace.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/DataLog.h"
#include "ktl/threading/Locker.h"

#include <cinttypes>
#include <cstring>

namespace ZVN {

SubspaceCellSet::SubspaceCellSet(PerClassSubspace& subspace)
    : m_subspace(&subspace)
{
    BlockDirectory& directory = subspace.directory();
    {
        Locker locker { directory.bitvectorLock() };
        // Every slot the directory can hold without growing, so that a block
        // added into spare room has its entry already.
        if (unsigned slots = directory.blockCapacity())
            blockSlotsResized(slots);
    }
    subspace.addCellSet(*this);
}

SubspaceCellSet::~SubspaceCellSet()
{
    m_subspace->removeCellSet(*this);
    Segment** table = m_segments.load(std::memory_order_relaxed);
    for (unsigned segment = 0; segment < m_segmentCount; ++segment) {
        for (auto& entry : table[segment]->entries)
            KTL::freeMemory(entry.load(std::memory_order_relaxed));
        KTL::freeMemory(table[segment]);
    }
    KTL::freeMemory(table);
    for (Segment** retired : m_retiredSegmentTables)
        KTL::freeMemory(retired);
}

bool SubspaceCellSet::hasBlockBit(unsigned blockIndex) const
{
    if (blockIndex >= m_blockBitsLength)
        return false;
    return std::atomic_ref<const uint32_t>(m_blockBits[blockIndex / 32]).load(std::memory_order_relaxed) & (uint32_t(1) << (blockIndex % 32));
}

void SubspaceCellSet::setBlockBit(unsigned blockIndex, bool value)
{
    RELEASE_ASSERT(blockIndex < m_blockBitsLength);
    std::atomic_ref<uint32_t> word(m_blockBits[blockIndex / 32]);
    uint32_t mask = uint32_t(1) << (blockIndex % 32);
    if (value)
        word.fetch_or(mask, std::memory_order_relaxed);
    else
        word.fetch_and(~mask, std::memory_order_relaxed);
}

void SubspaceCellSet::remove(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell)) {
        m_lowerTierBits.fetch_and(~lowerTierBit(cell), std::memory_order_relaxed);
        return;
    }
    Bitmap* bitmap = bitmapAt(MarkedBlock::blockFor(cell)->handle().index());
    if (!bitmap)
        return;
    unsigned atom = MarkedBlock::atomNumber(cell);
    bitmap->words[atom / 64].fetch_and(~(uint64_t(1) << (atom % 64)), std::memory_order_relaxed);
}

bool SubspaceCellSet::contains(const void* cell) const
{
    if (PreciseAllocation::isPreciseCell(cell))
        return lowerTierBits() & lowerTierBit(cell);
    Bitmap* bitmap = bitmapAt(MarkedBlock::blockFor(cell)->handle().index());
    if (!bitmap)
        return false;
    unsigned atom = MarkedBlock::atomNumber(cell);
    return bitmap->words[atom / 64].load(std::memory_order_relaxed) & (uint64_t(1) << (atom % 64));
}

SubspaceCellSet::Bitmap* SubspaceCellSet::bitmapForBlockSlow(unsigned blockIndex)
{
    Locker locker { m_subspace->directory().bitvectorLock() };
    RELEASE_ASSERT(blockIndex < m_blockBitsLength && blockIndex < m_bitmapCount.load(std::memory_order_relaxed));
    Segment** table = m_segments.load(std::memory_order_relaxed);
    std::atomic<Bitmap*>& entry = table[blockIndex / segmentSize]->entries[blockIndex % segmentSize];
    if (Bitmap* existing = entry.load(std::memory_order_relaxed))
        return existing;
    auto* bitmap = static_cast<Bitmap*>(KTL::zeroedMallocOrCrash(sizeof(Bitmap)));
    entry.store(bitmap, std::memory_order_release);
    setBlockBit(blockIndex, true);
    return bitmap;
}

void SubspaceCellSet::growBitmaps(unsigned count)
{
    unsigned segments = (count + segmentSize - 1) / segmentSize;
    if (segments > m_segmentCount) {
        Segment** old = m_segments.load(std::memory_order_relaxed);
        auto** table = static_cast<Segment**>(KTL::mallocOrCrash(segments * sizeof(Segment*)));
        if (m_segmentCount)
            memcpy(table, old, m_segmentCount * sizeof(Segment*));
        for (unsigned segment = m_segmentCount; segment < segments; ++segment)
            table[segment] = static_cast<Segment*>(KTL::zeroedMallocOrCrash(sizeof(Segment)));
        m_segments.store(table, std::memory_order_release);
        // A reader may still hold the old table.
        if (old)
            m_retiredSegmentTables.append(old);
        m_segmentCount = segments;
    }
    if (count > m_bitmapCount.load(std::memory_order_relaxed))
        m_bitmapCount.store(count, std::memory_order_release);
}

void SubspaceCellSet::blockSlotsResized(unsigned count)
{
    size_t words = (static_cast<size_t>(count) + 31) / 32;
    if (words != (m_blockBitsLength + 31) / 32)
        m_blockBits.resize(words);
    // New words start clear.
    for (size_t word = (m_blockBitsLength + 31) / 32; word < words; ++word)
        m_blockBits[word] = 0;
    m_blockBitsLength = count;
    growBitmaps(count);
}

void SubspaceCellSet::dropBlock(unsigned blockIndex)
{
    {
        Locker locker { m_subspace->directory().bitvectorLock() };
        setBlockBit(blockIndex, false);
    }
    if (blockIndex >= m_bitmapCount.load(std::memory_order_acquire))
        return;
    Segment** table = m_segments.load(std::memory_order_acquire);
    Bitmap* bitmap = table[blockIndex / segmentSize]->entries[blockIndex % segmentSize].exchange(nullptr, std::memory_order_acq_rel);
    KTL::freeMemory(bitmap);
}

void SubspaceCellSet::blockRemoved(unsigned blockIndex)
{
    dropBlock(blockIndex);
}

void SubspaceCellSet::intersect(Bitmap& bitmap, const BlockBitmap& blockBits)
{
    for (unsigned word = 0; word < wordsPerBitmap; ++word) {
        uint64_t keep = std::atomic_ref<const uint64_t>(blockBits.word(word)).load(std::memory_order_relaxed);
        if (!keep) {
            bitmap.words[word].store(0, std::memory_order_relaxed);
            continue;
        }
        // A concurrent add into another bit of the word is never lost.
        uint64_t value = bitmap.words[word].load(std::memory_order_relaxed);
        while ((value & keep) != value && !bitmap.words[word].compare_exchange_weak(value, value & keep, std::memory_order_relaxed)) { }
    }
}

void SubspaceCellSet::blockSweepStarting(MarkedBlock::Handle* handle)
{
    BlockDirectory& directory = m_subspace->directory();
    unsigned index = handle->index();
    bool isEmpty;
    {
        Locker locker { directory.bitvectorLock() };
        RELEASE_ASSERT(!directory.bit(BlockBit::Allocated, index));
        RELEASE_ASSERT(index < m_blockBitsLength);
        if (!hasBlockBit(index))
            return;
        isEmpty = directory.bit(BlockBit::Empty, index);
    }
    Bitmap* bitmap = bitmapAt(index);
    if (!bitmap) {
        dataLogF("FATAL: for block index %u:\n", index);
        dataLog("Blocks with bits says: ", hasBlockBit(index) ? "true" : "false", "\n");
        dataLog("Bits says: ", RawPointer(bitmap), "\n");
        RELEASE_ASSERT_NOT_REACHED();
    }

    MarkedBlock& block = handle->block();
    MarkedSpace& space = m_subspace->space();
    if (block.newlyAllocatedVersion() == space.newlyAllocatedVersion()) {
        intersect(*bitmap, block.newlyAllocated());
        return;
    }
    if (isEmpty) {
        dropBlock(index);
        return;
    }
    HeapVersion blockVersion = block.markingVersion();
    HeapVersion spaceVersion = space.markingVersion();
    bool marksAreCurrent = blockVersion == spaceVersion;
    // While a full collection marks, marks of the cycle before still count.
    if (space.isMarking() && m_subspace->heap().collectionScope() == CollectionScope::Full)
        marksAreCurrent = marksAreCurrent || blockVersion == nullVersion || nextVersion(blockVersion) == spaceVersion;
    if (marksAreCurrent)
        intersect(*bitmap, block.marks());
    else
        dropBlock(index);
}

} // namespace ZVN
