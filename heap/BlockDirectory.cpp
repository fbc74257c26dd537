#include "heap/BlockDirectory.h"

#include "heap/BlockMemoryAllocator.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedSpace.h"
#include "heap/Subspace.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

#include <algorithm>
#include <cstring>

namespace ZVN {

static constexpr const char* blockBitNames[numberOfBlockBits] = {
    "Live", "Empty", "Allocated", "CanAllocate", "Destructible", "Eden", "Unswept", "InUse", "MarkingNotEmpty", "MarkingRetired"
};

// The blocks another directory may take: empty, not in use, no destructor
// waiting to run.
static uint32_t emptyTakeableBlocks(const BlockDirectory::BitSegment& segment)
{
    return segment[BlockBit::Empty] & ~segment[BlockBit::InUse] & ~segment[BlockBit::Destructible];
}

const char* blockBitName(BlockBit bit)
{
    return blockBitNames[static_cast<unsigned>(bit)];
}

BlockDirectory::BlockDirectory(size_t cellSize, Subspace& subspace)
    : m_attributes(subspace.attributes())
    , m_cellSize(cellSize)
    , m_subspace(&subspace)
{
    m_localAllocators.m_previous = &m_localAllocators;
    m_localAllocators.m_next = &m_localAllocators;
}

BlockDirectory::~BlockDirectory()
{
    unlinkAllLocalAllocators();
    freeMemory(m_segments);
}

MarkedSpace& BlockDirectory::space() const
{
    return m_subspace->space();
}

Heap& BlockDirectory::heap() const
{
    return m_subspace->heap();
}

BlockMemoryAllocator& BlockDirectory::blockMemoryAllocator() const
{
    return m_subspace->blockMemoryAllocator();
}

MarkedBlock::Handle* BlockDirectory::tryCreateBlock(Heap& heap)
{
    MarkedBlock::Handle* handle = MarkedBlock::tryCreate(heap, blockMemoryAllocator());
    if (handle)
        heap.objectSpace().didCreateBlock(handle);
    return handle;
}

void BlockDirectory::resizeBits(unsigned numberOfBits)
{
    unsigned neededSegments = (numberOfBits + 31) / 32;
    if (neededSegments > m_segmentCapacity) {
        unsigned newCapacity = std::max({ neededSegments, m_segmentCapacity + m_segmentCapacity / 2, 2u });
        RELEASE_ASSERT(newCapacity <= 53687091);
        auto* segments = static_cast<BitSegment*>(zeroedMallocOrCrash(newCapacity * sizeof(BitSegment)));
        if (m_numberOfSegments)
            memcpy(segments, m_segments, m_numberOfSegments * sizeof(BitSegment));
        freeMemory(m_segments);
        m_segments = segments;
        m_segmentCapacity = newCapacity;
    }
    m_numberOfSegments = neededSegments;
    m_numberOfBits = numberOfBits;
}

void BlockDirectory::clearBits(unsigned index)
{
    for (unsigned i = 0; i < numberOfBlockBits; ++i)
        setBit(static_cast<BlockBit>(i), index, false);
}

void BlockDirectory::addBlock(MarkedBlock::Handle* handle)
{
    Locker locker { m_bitvectorLock };
    BlockEntry entry { handle, &handle->block() };
    unsigned index;
    if (!m_freeBlockIndices.isEmpty()) {
        index = m_freeBlockIndices.last();
        m_freeBlockIndices.removeLast();
        m_blocks[index] = entry;
    } else {
        index = m_blocks.size();
        RELEASE_ASSERT(index < (1u << 27));
        size_t oldCapacity = m_blocks.capacity();
        m_blocks.append(entry);
        if (m_blocks.capacity() != oldCapacity) {
            m_subspace->didResizeBits(m_blocks.capacity());
            resizeBits(m_blocks.capacity());
        }
    }
    handle->bindToDirectory(*this, index);
    setBit(BlockBit::Live, index, true);
    setBit(BlockBit::Empty, index, true);
    setBit(BlockBit::InUse, index, true);
}

void BlockDirectory::removeBlock(MarkedBlock::Handle* handle, bool willDelete)
{
    unsigned index = handle->index();
    m_subspace->didRemoveBlock(index);
    {
        Locker locker { m_bitvectorLock };
        m_blocks[index] = { nullptr, nullptr };
        m_freeBlockIndices.append(index);
        clearBits(index);
    }
    if (!willDelete)
        handle->unbindFromDirectory();
}

MarkedBlock::Handle* BlockDirectory::takeBlockForAllocation(LocalAllocator& allocator)
{
    Locker locker { m_bitvectorLock };
    unsigned index = findBit(allocator.m_allocationCursor, [](const BitSegment& segment) {
        return segment[BlockBit::CanAllocate] & ~segment[BlockBit::InUse];
    });
    if (!isBlockIndex(index)) {
        allocator.m_allocationCursor = m_numberOfBits;
        return nullptr;
    }
    allocator.m_allocationCursor = index + 1;
    setBit(BlockBit::CanAllocate, index, false);
    setBit(BlockBit::InUse, index, true);
    return m_blocks[index].handle;
}

MarkedBlock::Handle* BlockDirectory::takeEmptyBlock()
{
    Locker locker { m_bitvectorLock };
    unsigned index = findBit(m_emptyCursor, emptyTakeableBlocks);
    if (!isBlockIndex(index)) {
        m_emptyCursor = m_numberOfBits;
        return nullptr;
    }
    m_emptyCursor = index;
    setBit(BlockBit::InUse, index, true);
    return m_blocks[index].handle;
}

MarkedBlock::Handle* BlockDirectory::takeBlockToSweep(unsigned& cursor)
{
    Locker locker { m_bitvectorLock };
    unsigned index = findBit(cursor, [](const BitSegment& segment) {
        return segment[BlockBit::Unswept] & ~segment[BlockBit::InUse];
    });
    if (!isBlockIndex(index)) {
        cursor = m_numberOfBits;
        return nullptr;
    }
    cursor = index;
    setBit(BlockBit::InUse, index, true);
    return m_blocks[index].handle;
}

void BlockDirectory::finishUsingBlock(const AbstractLocker&, MarkedBlock::Handle* handle)
{
    unsigned index = handle->index();
    if (!bit(BlockBit::InUse, index)) {
        dataLogF("Finish using on a block that's not in use: %u\n", index);
        dumpBits(dataLogStream());
        crashWithReason(441);
    }
    setBit(BlockBit::InUse, index, false);
    if (isEmptyTakeable(index)) {
        m_emptyCursor = std::min(m_emptyCursor, index);
        blockMemoryAllocator().noteDirectoryMayHaveEmptyBlocks(*this);
    }
}

template<typename Formula, typename Func>
void BlockDirectory::useEachBlockInTurn(const Formula& formula, const Func& func)
{
    for (unsigned start = 0;;) {
        MarkedBlock::Handle* handle;
        unsigned index;
        {
            Locker locker { m_bitvectorLock };
            index = findBit(start, formula);
            if (!isBlockIndex(index))
                return;
            setBit(BlockBit::InUse, index, true);
            handle = m_blocks[index].handle;
        }
        func(handle, index);
        start = index + 1;
    }
}

void BlockDirectory::sweepAll()
{
    auto isUnsweptAndFree = [](const BitSegment& segment) {
        return segment[BlockBit::Unswept] & ~segment[BlockBit::InUse];
    };
    useEachBlockInTurn(isUnsweptAndFree, [&](MarkedBlock::Handle* handle, unsigned) {
        handle->sweep(nullptr);
        Locker locker { m_bitvectorLock };
        finishUsingBlock(locker, handle);
    });
}

void BlockDirectory::releaseEmptyBlocks()
{
    useEachBlockInTurn(emptyTakeableBlocks, [&](MarkedBlock::Handle* handle, unsigned index) {
        space().freeBlock(handle);
        Locker locker { m_bitvectorLock };
        setBit(BlockBit::InUse, index, false);
    });
}

void BlockDirectory::resetAllocators()
{
    {
        Locker locker { m_localAllocatorsLock };
        forEachLocalAllocator([](LocalAllocator& allocator) { allocator.reset(); });
    }
    m_emptyCursor = 0;

    bool hasEmptyTakeableBlock = false;
    for (unsigned segmentIndex = m_numberOfSegments; segmentIndex-- && !hasEmptyTakeableBlock;)
        hasEmptyTakeableBlock = emptyTakeableBlocks(m_segments[segmentIndex]);
    if (hasEmptyTakeableBlock)
        blockMemoryAllocator().noteDirectoryMayHaveEmptyBlocks(*this);

    for (unsigned segmentIndex = 0; segmentIndex < m_numberOfSegments; ++segmentIndex)
        m_segments[segmentIndex][BlockBit::Eden] = 0;

    if (Options::useImmortalObjects())
        crashWithReason(232);
}

void BlockDirectory::stopAllAllocatorsForGood()
{
    forEachLocalAllocator([](LocalAllocator& allocator) { allocator.stopAllocatingForGood(); });
    unlinkAllLocalAllocators();
}

void BlockDirectory::unlinkAllLocalAllocators()
{
    Locker locker { m_localAllocatorsLock };
    while (m_localAllocators.m_next != &m_localAllocators)
        m_localAllocators.m_next->remove();
}

void BlockDirectory::finishMarking()
{
    bool destructibleFollowsLive = m_attributes.destruction == DestructionMode::NeedsDestruction;
    for (unsigned segmentIndex = 0; segmentIndex < m_numberOfSegments; ++segmentIndex) {
        BitSegment& segment = m_segments[segmentIndex];
        segment[BlockBit::Allocated] = 0;
        segment[BlockBit::Empty] = segment[BlockBit::Live] & ~segment[BlockBit::MarkingNotEmpty];
        // Empty blocks may be allocated in too.
        segment[BlockBit::CanAllocate] = segment[BlockBit::Live] & ~segment[BlockBit::MarkingRetired];
        if (destructibleFollowsLive)
            segment[BlockBit::Destructible] = segment[BlockBit::Live];
    }
}

void BlockDirectory::snapshotUnswept(bool eden)
{
    for (unsigned segmentIndex = 0; segmentIndex < m_numberOfSegments; ++segmentIndex) {
        BitSegment& segment = m_segments[segmentIndex];
        segment[BlockBit::Unswept] = eden ? segment[BlockBit::Unswept] | segment[BlockBit::Eden] : segment[BlockBit::Live];
    }
}

void BlockDirectory::beginMarkingForFullCollection()
{
    for (unsigned segmentIndex = 0; segmentIndex < m_numberOfSegments; ++segmentIndex) {
        m_segments[segmentIndex][BlockBit::MarkingNotEmpty] = 0;
        m_segments[segmentIndex][BlockBit::MarkingRetired] = 0;
    }
}

void BlockDirectory::dumpBits(PrintStream& out)
{
    constexpr size_t nameWidth = 15;
    PrintStream& stream = out.begin();
    for (unsigned i = 0; i < numberOfBlockBits; ++i) {
        BlockBit bit = static_cast<BlockBit>(i);
        const char* name = blockBitName(bit);
        stream.printf("    %s: %*s", name, static_cast<int>(nameWidth - strlen(name)), "");
        Vector<char> line(m_numberOfBits + 1);
        for (unsigned index = 0; index < m_numberOfBits; ++index)
            line[index] = this->bit(bit, index) ? '1' : '-';
        line[m_numberOfBits] = 0;
        stream.printf("%s\n", line.data());
    }
    out.end();
}

MarkedBlock::Handle* BlockDirectory::NotEmptyBlockSource::run()
{
    Locker locker { m_lock };
    if (m_done)
        return nullptr;
    for (;;) {
        unsigned index = m_directory.findBit(m_index, [](const BitSegment& segment) {
            return segment[BlockBit::MarkingNotEmpty];
        });
        if (!m_directory.isBlockIndex(index)) {
            m_done = true;
            return nullptr;
        }
        m_index = index + 1;
        if (MarkedBlock::Handle* handle = m_directory.m_blocks[index].handle)
            return handle;
    }
}

RefPtr<BlockDirectory::NotEmptyBlockSource> BlockDirectory::notEmptyBlockSource()
{
    return adoptRef(new NotEmptyBlockSource(*this));
}

void BlockDirectory::addLocalAllocator(LocalAllocator* allocator)
{
    Locker locker { m_localAllocatorsLock };
    LocalAllocatorLink& link = allocator->m_link;
    link.m_previous = m_localAllocators.m_previous;
    link.m_next = &m_localAllocators;
    m_localAllocators.m_previous->m_next = &link;
    m_localAllocators.m_previous = &link;
}

} // namespace ZVN
