#include "heap/MarkedBlock.h"

#include "heap/BlockDirectory.h"
#include "heap/BlockMemoryAllocator.h"
#include "heap/CellSweeper.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/MarkedSpace.h"
#include "heap/Subspace.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

#include <new>

namespace ZVN {

namespace {

// Sweeping runs under the "sweeping" mutator state and restores the one
// before on every way out.
class SweepingMutatorStateScope {
public:
    explicit SweepingMutatorStateScope(Heap& heap)
        : m_heap(heap)
        , m_saved(heap.mutatorState())
    {
        heap.setMutatorState(MutatorState::Sweeping);
    }
    ~SweepingMutatorStateScope() { m_heap.setMutatorState(m_saved); }

private:
    Heap& m_heap;
    MutatorState m_saved;
};

} // namespace

MarkedBlock::Handle::Handle(Heap& heap, BlockMemoryAllocator& allocator, void* memory)
    : m_lastSweepMarkingVersion(heap.objectSpace().markingVersion())
    , m_allocator(&allocator)
    , m_block(static_cast<MarkedBlock*>(memory))
    , m_weakSet(heap.vm())
{
    Header& header = m_block->header();
    header.m_handle = this;
    header.m_vm = heap.vm();
    header.m_subspace = nullptr;
    new (&header.m_lock) CountingLock;
    memset(reinterpret_cast<char*>(&header) + offsetof(Header, m_biasedMarkCount), 0, headerSize - offsetof(Header, m_biasedMarkCount));
}

MarkedBlock::Handle::~Handle() = default;

MarkedBlock::Handle* MarkedBlock::tryCreate(Heap& heap, BlockMemoryAllocator& allocator)
{
    void* memory = allocator.allocateAligned(blockSize, blockSize);
    if (!memory)
        return nullptr;
    if (Options::scribbleFreeCells()) {
        for (size_t offset = 0; offset < blockSize; offset += sizeof(uint64_t))
            *reinterpret_cast<uint64_t*>(static_cast<char*>(memory) + offset) = scribbleWord;
    }
    Handle* handle = new Handle(heap, allocator, memory);
    heap.didAddBlock();
    return handle;
}

MarkedSpace& MarkedBlock::Handle::space() const
{
    return m_directory->space();
}

Heap& MarkedBlock::Handle::heap() const
{
    return m_directory->heap();
}

bool MarkedBlock::Handle::isMarkingFullCollection() const
{
    return space().isMarkingFullCollection();
}

void MarkedBlock::Handle::bindToDirectory(BlockDirectory& directory, unsigned index)
{
    if (&directory.blockMemoryAllocator() != m_allocator)
        crashWithReason(439);

    m_index = index;
    m_directory = &directory;
    m_block->header().m_subspace = directory.subspace();

    m_atomsPerCell = (directory.cellSize() + atomSize - 1) / atomSize;
    m_startAtom = startAtomFor(m_atomsPerCell);
    m_attributes = directory.attributes();

    if (m_attributes.needsDestruction() && !m_attributes.isJSCell())
        crashWithReason(459);

    double bias = -(Options::minMarkedBlockUtilization() * cellsPerBlock());
    if (!(bias > -32768))
        crashWithReason(464);
    if (!(bias < 0))
        crashWithReason(465);
    int16_t truncated = static_cast<int16_t>(static_cast<int32_t>(bias));
    m_block->header().m_markCountBias = truncated;
    m_block->header().m_biasedMarkCount = truncated;
}

void MarkedBlock::Handle::unbindFromDirectory()
{
    m_index = 0xffffffff;
    m_directory = nullptr;
    m_block->header().m_subspace = nullptr;
}

void MarkedBlock::Handle::crashBecauseSweepingBlockInState(const char* state) const
{
    dataLog("FATAL: ", static_cast<const void*>(this), "->sweep: block is ", state, ".\n");
    crashWithReason(state[0] == 'f' ? 686 : 691);
}

void MarkedBlock::Handle::sweep(FreeList* freeList)
{
    BlockDirectory& directory = *m_directory;
    MarkedSpace& space = directory.space();

    bool isUnswept;
    bool isDestructible;
    {
        Locker locker { directory.bitvectorLock() };
        isUnswept = directory.bit(BlockBit::Unswept, m_index);
        isDestructible = directory.bit(BlockBit::Destructible, m_index);
    }
    bool needsDestruction = m_attributes.needsDestruction() && isDestructible;

    if (!freeList && !needsDestruction && !isUnswept)
        return;

    if (!space.isMarkingFullCollection())
        m_lastSweepMarkingVersion = space.markingVersion();

    SweepingMutatorStateScope mutatorStateScope(space.heap());

    m_weakSet.sweep();

    if (!freeList && !needsDestruction) {
        Locker locker { directory.bitvectorLock() };
        directory.setBit(BlockBit::Unswept, m_index, false);
        return;
    }

    m_pagesDecommittedAtSweep = m_decommittedPages;
    if (freeList && m_decommittedPages) {
        if (Options::poisonDecommittedMarkedBlockPages())
            restoreDecommittedPages();
        m_decommittedPages = 0;
    }

    if (m_isFreeListed)
        crashBecauseSweepingBlockInState("free-listed");
    bool isAllocated;
    {
        Locker locker { directory.bitvectorLock() };
        isAllocated = directory.bit(BlockBit::Allocated, m_index);
    }
    if (isAllocated)
        crashBecauseSweepingBlockInState("allocated");

    // Released by the sweep once it has written the directory bits.
    if (space.isMarking())
        m_block->lock().lock();

    if (freeList)
        directory.subspace()->didBeginSweepingToFreeList(this);

    if (needsDestruction) {
        CellSweeper* cellSweeper = directory.subspace()->cellSweeper();
        RELEASE_ASSERT(cellSweeper);
        cellSweeper->sweepBlock(*this, freeList);
    } else {
        constexpr SweepShape withoutDestruction {
            SweepCondition::No,
            SweepCondition::AtRunTime,
            SweepCondition::Yes,
            SweepCondition::AtRunTime,
            SweepCondition::AtRunTime,
            SweepCondition::AtRunTime,
            SweepCondition::AtRunTime,
        };
        sweepCellsAs<withoutDestruction>(sweepConditions(freeList, false), freeList, [](HeapCell*) {});
    }

    m_pagesDecommittedAtSweep = 0;
}

void reportMarksNotEmptyAndCrash(MarkedBlock& block)
{
    MarkedSpace& space = block.handle().space();
    dataLog("Block ", static_cast<const void*>(&block), ": marks not empty!\n",
        "Block lock is held: ", block.lock().isHeld(), "\n",
        "Marking version of block: ", block.markingVersion(), "\n",
        "Marking version of heap: ", space.markingVersion(), "\n");
    crashWithReason(1272);
}

void MarkedBlock::Handle::stopAllocating(const FreeList& freeList, bool forGood)
{
    Locker blockLocker { m_block->lock() };
    if (!m_isFreeListed)
        return;
    RELEASE_ASSERT(freeList.cellSize() == cellSize());

    bool zapFreeCells = needsDestruction();
    if (forGood) {
        if (zapFreeCells)
            freeList.forEach([&](HeapCell* cell) { zap(cell, zapReasonStopAllocating); });
    } else {
        // From now on the newly-allocated bits alone say which cells live.
        Header& header = m_block->header();
        header.m_newlyAllocated.clearAll();
        header.m_newlyAllocatedVersion = space().newlyAllocatedVersion();
        for (unsigned atom = m_startAtom; atom < atomsPerBlock; atom += m_atomsPerCell)
            header.m_newlyAllocated.set(atom);
        freeList.forEach([&](HeapCell* cell) {
            if (zapFreeCells)
                zap(cell, zapReasonStopAllocating);
            header.m_newlyAllocated.clear(atomNumber(cell));
        });
    }

    m_isFreeListed = false;
    Locker directoryLocker { m_directory->bitvectorLock() };
    m_directory->finishUsingBlock(directoryLocker, this);
}

void MarkedBlock::Handle::resumeAllocating(FreeList& freeList)
{
    {
        Locker blockLocker { m_block->lock() };
        // Used up when allocation stopped: nothing to take.
        if (m_block->header().m_newlyAllocatedVersion != space().newlyAllocatedVersion()) {
            freeList.clear();
            return;
        }
    }
    {
        Locker directoryLocker { m_directory->bitvectorLock() };
        m_directory->setBit(BlockBit::InUse, m_index, true);
    }
    sweep(&freeList);
}

void MarkedBlock::Handle::freeListUsedUp()
{
    Locker blockLocker { m_block->lock() };
    m_isFreeListed = false;
    Locker directoryLocker { m_directory->bitvectorLock() };
    m_directory->setBit(BlockBit::Allocated, m_index, true);
    m_directory->finishUsingBlock(directoryLocker, this);
}

bool MarkedBlock::Handle::holdsLiveCell(HeapVersion markingVersion, HeapVersion newlyAllocatedVersion, bool isMarkingFullCollection, const void* address) const
{
    uintptr_t offset = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(m_block);
    if (offset >= blockSize)
        return false;
    unsigned atom = static_cast<unsigned>(offset / atomSize);
    if (atom < m_startAtom || (atom - m_startAtom) % m_atomsPerCell)
        return false;
    if (m_directory->bit(BlockBit::Allocated, m_index))
        return true;

    const Header& header = m_block->header();
    // Read with relaxed atomics: the first try runs without the lock while a
    // marking thread may be resetting the block under it.
    auto loadVersion = [](const HeapVersion& version) { return std::atomic_ref<HeapVersion>(const_cast<HeapVersion&>(version)).load(std::memory_order_relaxed); };
    auto answer = [&] {
        if (loadVersion(header.m_newlyAllocatedVersion) == newlyAllocatedVersion)
            return header.m_newlyAllocated.concurrentGet(atom);
        if (marksAreValid(loadVersion(header.m_markingVersion), markingVersion, isMarkingFullCollection))
            return header.m_marks.concurrentGet(atom);
        return false;
    };
    CountingLock& lock = m_block->header().m_lock;
    uint32_t before = lock.rawValue();
    if (!(before & CountingLock::isHeldBit)) {
        std::atomic_thread_fence(std::memory_order_acquire);
        bool result = answer();
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((lock.rawValue() | CountingLock::lockBits) == (before | CountingLock::lockBits))
            return result;
    }
    Locker locker { lock };
    return answer();
}

void MarkedBlock::Handle::finalizeBeforeTeardown()
{
    // The heap is going away and no other thread runs: no directory lock.
    Header& header = m_block->header();
    MarkedSpace& space = this->space();
    m_directory->setBit(BlockBit::Allocated, m_index, false);
    m_directory->setBit(BlockBit::Destructible, m_index, true);
    m_directory->setBit(BlockBit::Unswept, m_index, true);
    header.m_marks.clearAll();
    header.m_biasedMarkCount = header.m_markCountBias;
    header.m_markingVersion = space.markingVersion();
    header.m_newlyAllocated.clearAll();
    header.m_newlyAllocatedVersion = space.newlyAllocatedVersion();
    m_directory->setBit(BlockBit::InUse, m_index, true);
    sweep(nullptr);
}

void MarkedBlock::Handle::decommitFreePages()
{
}

void MarkedBlock::Handle::restoreDecommittedPages()
{
    size_t pageSize = KTL::pageSize();
    if (pageSize > blockSize)
        return;
    char* base = reinterpret_cast<char*>(m_block);
    for (size_t page = 0; page < blockSize / pageSize; ++page) {
        if (m_decommittedPages & (1u << page))
            memset(base + page * pageSize, 0, pageSize);
    }
}

void MarkedBlock::Handle::dumpState(PrintStream& out) const
{
    Locker locker { m_directory->bitvectorLock() };
    PrintStream& stream = out.begin();
    for (unsigned i = 0; i < numberOfBlockBits; ++i) {
        BlockBit bit = static_cast<BlockBit>(i);
        stream.print(i ? ", " : "", blockBitName(bit), ":", m_directory->bit(bit, m_index) ? "YES" : "no");
    }
    out.end();
}

void MarkedBlock::aboutToMarkSlow(HeapVersion markingVersion)
{
    Locker blockLocker { lock() };
    Header& header = this->header();
    if (header.m_markingVersion == markingVersion)
        return;
    // Without a handle the block cannot be reached through any directory.
    RELEASE_ASSERT(header.m_handle);

    Handle& handle = *header.m_handle;
    BlockDirectory& directory = *handle.directory();
    MarkedSpace& space = directory.space();
    bool isAllocated;
    {
        Locker directoryLocker { directory.bitvectorLock() };
        isAllocated = directory.bit(BlockBit::Allocated, handle.index());
    }

    bool isFullCollection = space.heap().collectionScope() == CollectionScope::Full;
    if (isAllocated || !isFullCollection
        || (header.m_markingVersion != nullVersion && markingVersion != nextVersion(header.m_markingVersion))
        || header.m_newlyAllocatedVersion == space.newlyAllocatedVersion())
        header.m_marks.concurrentClearAll();
    else {
        // The old marks are the only record of which cells live.
        header.m_newlyAllocated.concurrentCopyFrom(header.m_marks);
        header.m_marks.concurrentClearAll();
        std::atomic_ref<HeapVersion>(header.m_newlyAllocatedVersion).store(space.newlyAllocatedVersion(), std::memory_order_relaxed);
    }

    std::atomic_ref<int16_t>(header.m_biasedMarkCount).store(header.m_markCountBias, std::memory_order_relaxed);
    // Marking threads that see the new version see the reset bits too.
    std::atomic_ref<HeapVersion>(header.m_markingVersion).store(markingVersion, std::memory_order_release);

    Locker directoryLocker { directory.bitvectorLock() };
    directory.setBit(BlockBit::MarkingNotEmpty, handle.index(), true);
}

void MarkedBlock::noteMarkedSlow()
{
    Handle& handle = this->handle();
    Locker directoryLocker { handle.directory()->bitvectorLock() };
    handle.directory()->setBit(BlockBit::MarkingRetired, handle.index(), true);
}

unsigned MarkedBlock::markCount()
{
    if (header().m_markingVersion != handle().space().markingVersion())
        return 0;
    return header().m_marks.count();
}

} // namespace ZVN
