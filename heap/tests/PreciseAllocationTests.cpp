#include "heap/PreciseAllocation.h"
#include "heap/PreciseSubspace.h"
#include "heap/tests/BlockTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace ZVN {
namespace {

// Plain memory at a chosen distance past a 64-byte line, filled with 0x55.
class ArenaMemory final : public BlockMemoryAllocator {
public:
    void* allocateAligned(uint64_t, uint64_t) final { return nullptr; }
    void freeAligned(void*) final { }
    void dump(PrintStream&) const final { }
    void* allocate(uint64_t size) final
    {
        requests.push_back(size);
        if (fails)
            return nullptr;
        size_t total = (size + 64 + 63) & ~size_t(63);
        char* memory = static_cast<char*>(aligned_alloc(64, total));
        memset(memory, 0x55, total);
        offsets[memory + offset] = offset;
        return memory + offset;
    }
    void free(void* memory) final
    {
        freed.push_back(memory);
        // The offset it was handed out with, which tests change in between.
        auto found = offsets.find(memory);
        ASSERT_NE(found, offsets.end());
        std::free(static_cast<char*>(memory) - found->second);
        offsets.erase(found);
    }
    void* reallocate(void*, uint64_t) final { return nullptr; }

    unsigned offset { 0 };
    bool fails { false };
    std::vector<uint64_t> requests;
    std::vector<void*> freed;
    std::map<void*, unsigned> offsets;
};

// Records the cells it destroys one at a time.
class DestroyRecorder final : public CellSweeper {
public:
    explicit DestroyRecorder(DestructionMode mode = DestructionMode::NeedsDestruction)
        : CellSweeper({ mode, HeapCellKind::JSCell })
    {
    }
    void destroy(VM* vm, JSCell* cell) final
    {
        vms.push_back(vm);
        destroyed.push_back(cell);
    }
    std::vector<VM*> vms;
    std::vector<JSCell*> destroyed;
};

class PreciseAllocationTest : public BlockTest {
protected:
    void TearDown() override
    {
        // The allocations go with the heap, before their subspaces.
        BlockTest::TearDown();
        m_preciseSubspace.reset();
    }

    PreciseSubspace& preciseSubspace()
    {
        if (!m_preciseSubspace)
            m_preciseSubspace = std::make_unique<PreciseSubspace>("PreciseSubspace test", heap(), m_recorder, m_arena);
        return *m_preciseSubspace;
    }

    std::vector<PreciseAllocation*> listOf(PreciseSubspace& subspace)
    {
        std::vector<PreciseAllocation*> result;
        subspace.forEachAllocation([&](PreciseAllocation& allocation) { result.push_back(&allocation); });
        return result;
    }

    std::vector<PreciseAllocation*> spaceVector()
    {
        return std::vector<PreciseAllocation*>(space().preciseAllocations().begin(), space().preciseAllocations().end());
    }

    PreciseAllocation* allocate(size_t size)
    {
        void* cell = preciseSubspace().tryAllocate(size);
        EXPECT_TRUE(cell);
        return PreciseAllocation::fromCell(cell);
    }

    static const uint8_t* bytes(PreciseAllocation* allocation) { return reinterpret_cast<const uint8_t*>(allocation); }

    ArenaMemory m_arena;
    DestroyRecorder m_recorder;
    std::unique_ptr<PreciseSubspace> m_preciseSubspace;
};

TEST_F(PreciseAllocationTest, PlacementKeepsBit3AndTheCellsFirstBytesInOneLine)
{
    struct Case {
        unsigned offsetInLine;
        unsigned headerDelta;
        uint32_t record;
    };
    const Case cases[] = {
        // A multiple of 16 gives a header 8 bytes higher, unless that header
        // would start 8 bytes into a line: then it moves on to 24.
        { 0, 24, 24 },
        { 8, 16, 16 },
        { 16, 8, 8 },
        { 24, 0, 0 },
        { 32, 8, 8 },
        { 40, 0, 0 },
        { 48, 8, 8 },
        { 56, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetInLine);
        m_arena.offset = c.offsetInLine;
        m_arena.requests.clear();
        PreciseAllocation* allocation = allocate(8100);
        EXPECT_EQ(m_arena.requests, std::vector<uint64_t>({ 8100 + 136 }));
        char* base = static_cast<char*>(allocation->basePointer());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 64, c.offsetInLine);
        EXPECT_EQ(reinterpret_cast<char*>(allocation) - base, c.headerDelta);
        EXPECT_EQ(allocation->alignmentRecord() & PreciseAllocation::alignmentRecordMask, c.record);
        // The upper bits of the record are left as they were.
        EXPECT_EQ(allocation->alignmentRecord() & ~PreciseAllocation::alignmentRecordMask, 0x55555555u & ~PreciseAllocation::alignmentRecordMask);
        uintptr_t cell = reinterpret_cast<uintptr_t>(allocation->cell());
        EXPECT_TRUE(PreciseAllocation::isPreciseCell(allocation->cell()));
        EXPECT_EQ(cell % 16, 8u);
        EXPECT_NE(cell % 64, 56u);
        EXPECT_LE(cell + 8100, reinterpret_cast<uintptr_t>(base) + 8100 + 136);
        EXPECT_EQ(PreciseAllocation::fromCell(allocation->cell()), allocation);
    }
}

TEST_F(PreciseAllocationTest, ANewAllocationIsLinkedRegisteredAndCounted)
{
    space().enablePreciseAllocationSet();
    PreciseAllocation* first = allocate(9000);
    PreciseAllocation* second = allocate(10000);
    EXPECT_EQ(listOf(preciseSubspace()), std::vector<PreciseAllocation*>({ first, second }));
    EXPECT_EQ(spaceVector(), std::vector<PreciseAllocation*>({ first, second }));
    EXPECT_EQ(first->indexInSpace(), 0u);
    EXPECT_EQ(second->indexInSpace(), 1u);
    EXPECT_TRUE(space().preciseAllocationSet()->contains(second->cell()));
    EXPECT_EQ(heap().allocatedBytes(), 19000u);
    EXPECT_EQ(space().capacity(), 19000u);
    EXPECT_EQ(second->cellSize(), 10000u);
    EXPECT_TRUE(second->isNewlyAllocated());
    EXPECT_TRUE(second->hasValidCell());
    EXPECT_FALSE(second->isMarked());
    EXPECT_EQ(second->slotIndex(), PreciseAllocation::noSlot);
    EXPECT_EQ(second->subspace(), &preciseSubspace());
    EXPECT_EQ(second->attributes(), m_recorder.attributes());

    // A failing allocator gives null and changes nothing.
    m_arena.fails = true;
    EXPECT_EQ(preciseSubspace().tryAllocate(9000), nullptr);
    EXPECT_EQ(listOf(preciseSubspace()).size(), 2u);
    EXPECT_EQ(space().preciseAllocations().size(), 2u);
    EXPECT_EQ(heap().allocatedBytes(), 19000u);
    EXPECT_EQ(space().capacity(), 19000u);
}

TEST_F(PreciseAllocationTest, ScribblingFillsTheCellsWordsFromTheHeaderStart)
{
    // Three words of the header that no field covers tell how many words
    // were scribbled: bytes 20-23 (word 2), 33-35 (word 4) and 45-47 (word 5).
    struct Case {
        size_t size;
        bool word2, word4, word5;
    };
    const Case cases[] = {
        { 4, false, false, false },
        { 40, true, true, false },
        { 48, true, true, true },
    };
    m_arena.offset = 24;
    Options::scribbleFreeCells() = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const uint8_t* header = bytes(allocate(c.size));
        auto expect = [&](unsigned from, unsigned to, bool scribbled, uint64_t byteOfWord) {
            for (unsigned i = from; i <= to; ++i)
                EXPECT_EQ(header[i], scribbled ? static_cast<uint8_t>(byteOfWord >> (8 * (i % 8))) : 0x55) << i;
        };
        expect(20, 23, c.word2, MarkedBlock::scribbleWord);
        expect(33, 35, c.word4, MarkedBlock::scribbleWord);
        expect(45, 47, c.word5, MarkedBlock::scribbleWord);
    }
    Options::scribbleFreeCells() = false;
}

TEST_F(PreciseAllocationTest, ExactlyOneMarkerSetsTheMark)
{
    PreciseAllocation* allocation = allocate(9000);
    for (int round = 0; round < 50; ++round) {
        allocation->clearMarked();
        std::atomic<int> winners { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] { winners += !allocation->testAndSetMarked(); });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(winners, 1);
        EXPECT_TRUE(allocation->isMarked());
    }
}

TEST_F(PreciseAllocationTest, ReservedSlotsAreCreatedAndReused)
{
    RecordingSubspace& subspace = makeSubspace({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell }, &m_recorder, &m_arena);
    PreciseAllocation* allocation = PreciseAllocation::tryCreateForSlot(heap(), 96, &subspace, 7);
    EXPECT_EQ(allocation->slotIndex(), 7u);
    EXPECT_FALSE(allocation->isOnList());
    EXPECT_EQ(space().preciseAllocations().size(), 0u);
    EXPECT_EQ(heap().allocatedBytes(), 0u);

    PreciseAllocationLink list;
    list.initializeAsSentinel();
    list.append(allocation->link());
    allocation->testAndSetMarked();
    allocation->setIsNewlyAllocated(false);
    uint32_t record = allocation->alignmentRecord();
    EXPECT_EQ(allocation->reuseForSlot(), allocation);
    EXPECT_TRUE(allocation->isNewlyAllocated());
    EXPECT_FALSE(allocation->hasValidCell());
    EXPECT_FALSE(allocation->isMarked());
    EXPECT_EQ(allocation->cellSize(), 96u);
    EXPECT_EQ(allocation->slotIndex(), 7u);
    EXPECT_EQ(allocation->vm(), heap().vm());
    EXPECT_EQ(allocation->alignmentRecord(), record);
    EXPECT_FALSE(allocation->isOnList());
    EXPECT_TRUE(list.isEmptySentinel());
    void* base = allocation->basePointer();
    allocation->destroy();
    EXPECT_EQ(m_arena.freed, std::vector<void*>({ base }));

    m_arena.fails = true;
    EXPECT_CRASH_REASON(PreciseAllocation::tryCreateForSlot(heap(), 96, &subspace, 7), 169);
}

TEST_F(PreciseAllocationTest, PreciseSubspacesRefuseBlocks)
{
    for (int hook = 0; hook < 3; ++hook) {
        SCOPED_TRACE(hook);
        PreciseSubspace& subspace = preciseSubspace();
        EXPECT_CRASH_REASON({
            if (hook == 0)
                subspace.didResizeBits(32);
            else if (hook == 1)
                subspace.didRemoveBlock(0);
            else
                subspace.didBeginSweepingToFreeList(nullptr);
        },
            1272);
    }
}

TEST_F(PreciseAllocationTest, AWeakSetWithWeakBlocksCannotBeReusedOrFreed)
{
    RecordingSubspace& subspace = makeSubspace({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell }, &m_recorder, &m_arena);
    PreciseAllocation* allocation = PreciseAllocation::tryCreateForSlot(heap(), 96, &subspace, 3);
    // The weak set's first weak block (its third word).
    int weakBlock;
    reinterpret_cast<void**>(&allocation->weakSet())[2] = &weakBlock;
    ASSERT_TRUE(allocation->weakSet().hasWeakBlocks());
    EXPECT_CRASH_REASON(allocation->reuseForSlot(), 42);
    EXPECT_CRASH_REASON(allocation->destroy(), 42);
    reinterpret_cast<void**>(&allocation->weakSet())[2] = nullptr;
    allocation->destroy();
}

class MarkedSpaceTest : public PreciseAllocationTest {
protected:
    void fullCollectionBegins()
    {
        heap().setCollectionScope(CollectionScope::Full);
        space().beginMarking();
    }
    void collectionEnds(CollectionScope scope)
    {
        space().endMarking();
        heap().setCollectionScope(std::nullopt);
        space().prepareForPreciseAllocationSweep(scope);
    }
};

TEST_F(MarkedSpaceTest, VersionsAndTheCollectionOffset)
{
    HeapVersion marking = space().markingVersion();
    HeapVersion eden = space().edenVersion();
    allocate(9000);
    for (CollectionScope scope : { CollectionScope::Full, CollectionScope::Full, CollectionScope::Eden }) {
        heap().setCollectionScope(scope);
        space().beginMarking();
        EXPECT_TRUE(space().isMarking());
        collectionEnds(scope);
    }
    EXPECT_EQ(space().markingVersion(), marking + 2);
    EXPECT_EQ(space().edenVersion(), eden + 1);
    // An eden collection looks at the allocations made since the last one.
    allocate(9000);
    heap().setCollectionScope(CollectionScope::Eden);
    space().beginMarking();
    EXPECT_EQ(space().collectionOffset(), 1u);
    collectionEnds(CollectionScope::Eden);
    fullCollectionBegins();
    EXPECT_EQ(space().collectionOffset(), 0u);
    collectionEnds(CollectionScope::Full);
}

TEST_F(MarkedSpaceTest, APreciseCellMarkedLastCycleSurvivesTheNextCyclesStart)
{
    PreciseAllocation* marked = allocate(9000);
    PreciseAllocation* unmarked = allocate(9000);
    marked->setIsNewlyAllocated(false);
    unmarked->setIsNewlyAllocated(false);
    marked->testAndSetMarked();

    fullCollectionBegins();
    EXPECT_TRUE(marked->isNewlyAllocated());
    EXPECT_FALSE(marked->isMarked());
    EXPECT_FALSE(unmarked->isNewlyAllocated());
    // Marking finds it again; the end of marking drops the flag that kept it
    // alive meanwhile.
    marked->testAndSetMarked();
    collectionEnds(CollectionScope::Full);
    EXPECT_FALSE(marked->isNewlyAllocated());
    space().sweepPreciseAllocations();
    EXPECT_EQ(spaceVector(), std::vector<PreciseAllocation*>({ marked }));
    EXPECT_EQ(m_recorder.destroyed, std::vector<JSCell*>({ reinterpret_cast<JSCell*>(unmarked->cell()) }));
}

TEST_F(MarkedSpaceTest, SweepingPreciseAllocationsKeepsTheSurvivorsInOrder)
{
    space().enablePreciseAllocationSet();
    PreciseAllocation* old[2] = { allocate(9000), allocate(9000) };
    for (PreciseAllocation* allocation : old)
        allocation->testAndSetMarked();
    collectionEnds(CollectionScope::Full);
    space().sweepPreciseAllocations();
    for (PreciseAllocation* allocation : old)
        allocation->setIsNewlyAllocated(false);

    // Four allocations since; an eden collection finds the second and the
    // fourth alive. The old ones lie below the sweep and stay.
    PreciseAllocation* young[4] = { allocate(9008), allocate(9024), allocate(9040), allocate(9056) };
    for (PreciseAllocation* allocation : young)
        allocation->setIsNewlyAllocated(false);
    young[1]->testAndSetMarked();
    young[3]->testAndSetMarked();
    uint64_t capacity = space().capacity();
    collectionEnds(CollectionScope::Eden);
    EXPECT_EQ(space().sweepOffset(), 2u);
    space().sweepPreciseAllocations();

    EXPECT_EQ(spaceVector(), std::vector<PreciseAllocation*>({ old[0], old[1], young[1], young[3] }));
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(space().preciseAllocations()[i]->indexInSpace(), i);
    EXPECT_EQ(space().nurseryOffset(), 4u);
    EXPECT_EQ(m_recorder.destroyed, std::vector<JSCell*>({ reinterpret_cast<JSCell*>(young[0]->cell()), reinterpret_cast<JSCell*>(young[2]->cell()) }));
    EXPECT_EQ(m_recorder.vms, std::vector<VM*>(2, heap().vm()));
    EXPECT_EQ(m_arena.freed.size(), 2u);
    EXPECT_EQ(space().capacity(), capacity - 9008 - 9040);
    EXPECT_EQ(listOf(preciseSubspace()), std::vector<PreciseAllocation*>({ old[0], old[1], young[1], young[3] }));
    EXPECT_EQ(space().preciseAllocationSet()->size(), 4u);
    EXPECT_TRUE(space().preciseAllocationSet()->contains(young[3]->cell()));

    // An allocation made after the collection prepared its sweep is pending.
    allocate(9000);
    EXPECT_CRASH_REASON(space().sweepPreciseAllocations(), 258);
}

TEST_F(MarkedSpaceTest, OnlyThisCyclesMarksKeepALargeCellPastTheEndOfMarking)
{
    // Fresh allocations, as the mutator leaves them: still flagged new.
    PreciseAllocation* dead = allocate(9000);
    PreciseAllocation* live = allocate(9008);
    void* deadBase = dead->basePointer();
    JSCell* deadCell = reinterpret_cast<JSCell*>(dead->cell());
    uint64_t capacity = space().capacity();

    fullCollectionBegins();
    live->testAndSetMarked();
    space().endMarking();
    EXPECT_FALSE(dead->isNewlyAllocated());
    EXPECT_FALSE(live->isNewlyAllocated());
    // Made while the collection finishes, before its sweep is prepared: no
    // marking saw it, so its flag alone must carry it through this sweep.
    PreciseAllocation* newcomer = allocate(9024);
    heap().setCollectionScope(std::nullopt);
    space().prepareForPreciseAllocationSweep(CollectionScope::Full);
    space().sweepPreciseAllocations();

    EXPECT_EQ(spaceVector(), std::vector<PreciseAllocation*>({ live, newcomer }));
    EXPECT_EQ(m_recorder.destroyed, std::vector<JSCell*>({ deadCell }));
    EXPECT_EQ(m_arena.freed, std::vector<void*>({ deadBase }));
    EXPECT_EQ(space().capacity(), capacity - 9000 + 9024);
    EXPECT_TRUE(newcomer->isNewlyAllocated());
    EXPECT_TRUE(newcomer->hasValidCell());

    // The next full cycle marks nothing: both die then.
    fullCollectionBegins();
    collectionEnds(CollectionScope::Full);
    space().sweepPreciseAllocations();
    EXPECT_TRUE(space().preciseAllocations().isEmpty());
    EXPECT_EQ(m_recorder.destroyed.size(), 3u);
    EXPECT_EQ(m_arena.freed.size(), 3u);
}

TEST_F(MarkedSpaceTest, DeadReservedSlotsAreRevivedAndTheirSetBitsCleared)
{
    RecordingSubspace& subspace = makeSubspace({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell }, &m_recorder, &m_arena);
    uint32_t slotBits[2][2] = { { 0xffffffff, 0xffffffff }, { 0, 0x20 } };
    subspace.cellSetSlotBits().append(slotBits[0]);
    subspace.cellSetSlotBits().append(slotBits[1]);
    PreciseAllocation* slot = PreciseAllocation::tryCreateForSlot(heap(), 96, &subspace, 37);
    space().registerPreciseAllocation(slot);
    slot->setIsNewlyAllocated(false);
    uint64_t capacity = space().capacity();

    collectionEnds(CollectionScope::Full);
    space().sweepPreciseAllocations();
    EXPECT_EQ(m_recorder.destroyed, std::vector<JSCell*>({ reinterpret_cast<JSCell*>(slot->cell()) }));
    EXPECT_EQ(slotBits[0][0], 0xffffffffu);
    EXPECT_EQ(slotBits[0][1], 0xffffffdfu);
    EXPECT_EQ(slotBits[1][1], 0u);
    EXPECT_TRUE(space().preciseAllocations().isEmpty());
    EXPECT_EQ(subspace.freeSlotAllocations().size(), 1u);
    EXPECT_EQ(subspace.freeSlotAllocations()[0], slot);
    EXPECT_FALSE(slot->hasValidCell());
    EXPECT_EQ(space().capacity(), capacity);
    EXPECT_TRUE(m_arena.freed.empty());
    // The teardown frees the waiting allocation too.
    void* base = slot->basePointer();
    m_heap.reset();
    EXPECT_EQ(m_arena.freed, std::vector<void*>({ base }));
}

TEST_F(MarkedSpaceTest, TeardownDestroysEveryValidPreciseCellThenFreesIt)
{
    PreciseAllocation* live = allocate(9000);
    PreciseAllocation* swept = allocate(9000);
    live->testAndSetMarked();
    swept->setIsNewlyAllocated(false);
    swept->sweep();
    EXPECT_EQ(m_recorder.destroyed.size(), 1u);
    void* bases[2] = { live->basePointer(), swept->basePointer() };
    m_heap.reset();
    // Only the cell still valid is destroyed again.
    EXPECT_EQ(m_recorder.destroyed.size(), 2u);
    EXPECT_EQ(m_recorder.destroyed[1], reinterpret_cast<JSCell*>(live->cell()));
    EXPECT_EQ(m_arena.freed, std::vector<void*>({ bases[0], bases[1] }));
}

TEST_F(MarkedSpaceTest, StoppingAndResumingGiveEveryAllocatorItsBlock)
{
    BlockDirectory& small = makeDirectory(32);
    BlockDirectory& large = makeDirectory(256);
    LocalAllocator* allocators[3] = { &makeAllocator(small), &makeAllocator(large), &makeAllocator(large) };
    MarkedBlock::Handle* blocks[2] = { &addBlock(small), &addBlock(large) };
    std::vector<HeapCell*> allocated[2];
    for (int i = 0; i < 2; ++i) {
        allocators[i]->setCurrentBlock(blocks[i]);
        blocks[i]->sweep(&allocators[i]->freeList());
        for (int n = 0; n < 3; ++n)
            allocated[i].push_back(allocators[i]->freeList().allocate([] { return nullptr; }));
    }

    space().stopAllocating();
    EXPECT_TRUE(space().isAllocationStopped());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(allocators[i]->currentBlock(), nullptr);
        EXPECT_EQ(allocators[i]->lastActiveBlock(), blocks[i]);
        EXPECT_TRUE(allocators[i]->freeList().allocationWillFail());
        EXPECT_FALSE(blocks[i]->isFreeListed());
    }
    EXPECT_EQ(allocators[2]->lastActiveBlock(), nullptr);

    space().resumeAllocating();
    EXPECT_FALSE(space().isAllocationStopped());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(allocators[i]->currentBlock(), blocks[i]);
        EXPECT_EQ(allocators[i]->lastActiveBlock(), nullptr);
        // The cells allocated before the stop are not handed out again.
        HeapCell* next = allocators[i]->freeList().allocate([] { return nullptr; });
        EXPECT_TRUE(next);
        EXPECT_EQ(std::count(allocated[i].begin(), allocated[i].end(), next), 0);
        EXPECT_EQ(allocators[i]->freeList().originalSize(), (blocks[i]->cellsPerBlock() - 3) * blocks[i]->cellSize());
    }
    EXPECT_EQ(allocators[2]->currentBlock(), nullptr);
    for (int i = 0; i < 2; ++i)
        blocks[i]->stopAllocating(allocators[i]->freeList(), false);
}

TEST_F(MarkedSpaceTest, MarkedBytesCountCurrentMarksOnly)
{
    MarkedBlock::Handle& current = addBlock(makeDirectory(48));
    MarkedBlock::Handle& stale = addBlock(makeDirectory(64));
    for (MarkedBlock::Handle* handle : { &current, &stale }) {
        for (unsigned i : { 0, 3, 9 })
            handle->block().marks().set(handle->startAtom() + i * handle->atomsPerCell());
    }
    current.block().header().m_markingVersion = space().markingVersion();
    stale.block().header().m_markingVersion = nullVersion;
    PreciseAllocation* marked = allocate(9000);
    allocate(10000);
    marked->testAndSetMarked();
    EXPECT_EQ(space().markedBytes(), 3 * 48 + 9000u);
    current.block().marks().clearAll();
    stale.block().marks().clearAll();
}

} // namespace
} // namespace ZVN
