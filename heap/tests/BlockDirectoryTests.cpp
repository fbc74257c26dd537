#include "heap/tests/BlockTestSupport.h"

#include "heap/StructureHeap.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/tests/ChildCheck.h"
#include "ktl/text/CString.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace ZVN {
namespace {

class BlockDirectoryTest : public BlockTest {
protected:
    static void setBits(BlockDirectory& directory, unsigned index, std::initializer_list<BlockBit> bits, bool value = true)
    {
        Locker locker { directory.bitvectorLock() };
        for (BlockBit bit : bits)
            directory.setBit(bit, index, value);
    }

    static void finishUsing(BlockDirectory& directory, MarkedBlock::Handle& handle)
    {
        Locker locker { directory.bitvectorLock() };
        directory.finishUsingBlock(locker, &handle);
    }

    static std::string bitsDump(BlockDirectory& directory)
    {
        KTL::StringPrintStream out;
        directory.dumpBits(out);
        CString text = out.toCString();
        return std::string(text.data(), text.length());
    }
};

TEST_F(BlockDirectoryTest, RemovedIndicesAreReusedBeforeTheArraysGrow)
{
    RecordingSubspace& subspace = makeSubspace();
    BlockDirectory& directory = makeDirectory(32, subspace);
    std::vector<MarkedBlock::Handle*> handles;
    for (unsigned i = 0; i < 16; ++i)
        handles.push_back(&addBlock(directory));
    EXPECT_EQ(subspace.resizes, std::vector<unsigned>({ 16 }));
    EXPECT_EQ(directory.numberOfBits(), 16u);

    // Removal forgets the block and clears its bits; the last removed index
    // is the first reused.
    for (unsigned index : { 3u, 9u }) {
        directory.removeBlock(handles[index], false);
        EXPECT_EQ(handles[index]->index(), 0xffffffffu);
        EXPECT_EQ(handles[index]->directory(), nullptr);
        EXPECT_EQ(handles[index]->block().subspace(), nullptr);
        EXPECT_EQ(directory.blockAt(index), nullptr);
        EXPECT_FALSE(directory.bit(BlockBit::Live, index));
        EXPECT_FALSE(directory.bit(BlockBit::InUse, index));
    }
    EXPECT_EQ(subspace.removedIndices, std::vector<unsigned>({ 3, 9 }));
    directory.addBlock(handles[3]);
    EXPECT_EQ(handles[3]->index(), 9u);
    directory.addBlock(handles[9]);
    EXPECT_EQ(handles[9]->index(), 3u);
    EXPECT_EQ(directory.numberOfBlockEntries(), 16u);
    EXPECT_EQ(subspace.resizes.size(), 1u);

    // Every block's bits, then the 17th block grows the arrays by half.
    for (unsigned i = 0; i < 16; ++i) {
        setBits(directory, i, { BlockBit::InUse }, false);
        setBits(directory, i, { BlockBit::Eden }, i % 3 == 0);
        setBits(directory, i, { BlockBit::MarkingRetired }, i % 5 == 0);
    }
    MarkedBlock::Handle& seventeenth = addBlock(directory);
    EXPECT_EQ(seventeenth.index(), 16u);
    EXPECT_EQ(subspace.resizes, std::vector<unsigned>({ 16, 24 }));
    EXPECT_EQ(directory.numberOfBits(), 24u);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_TRUE(directory.bit(BlockBit::Live, i)) << i;
        EXPECT_EQ(directory.bit(BlockBit::Eden, i), i % 3 == 0) << i;
        EXPECT_EQ(directory.bit(BlockBit::MarkingRetired, i), i % 5 == 0) << i;
    }
    for (unsigned i = 17; i < 24; ++i)
        EXPECT_FALSE(directory.bit(BlockBit::Live, i)) << i;
}

TEST_F(BlockDirectoryTest, SearchesAndTheirCursors)
{
    BlockDirectory& directory = makeDirectory(32);
    LocalAllocator& allocator = makeAllocator(directory);
    // 40 blocks: two segments.
    for (unsigned i = 0; i < 40; ++i) {
        addBlock(directory);
        setBits(directory, i, { BlockBit::InUse }, false);
    }
    for (unsigned index : { 5u, 33u, 35u })
        setBits(directory, index, { BlockBit::CanAllocate, BlockBit::Unswept });
    setBits(directory, 33, { BlockBit::InUse });

    // Allocation moves the cursor past the block and takes its permission.
    EXPECT_EQ(directory.takeBlockForAllocation(allocator), directory.blockAt(5));
    EXPECT_EQ(allocator.allocationCursor(), 6u);
    EXPECT_FALSE(directory.bit(BlockBit::CanAllocate, 5));
    EXPECT_TRUE(directory.bit(BlockBit::InUse, 5));
    EXPECT_EQ(directory.takeBlockForAllocation(allocator), directory.blockAt(35));
    EXPECT_EQ(allocator.allocationCursor(), 36u);
    EXPECT_EQ(directory.takeBlockForAllocation(allocator), nullptr);
    EXPECT_EQ(allocator.allocationCursor(), directory.numberOfBits());

    // Sweeping leaves the cursor on the block.
    setBits(directory, 5, { BlockBit::InUse }, false);
    unsigned cursor = 0;
    EXPECT_EQ(directory.takeBlockToSweep(cursor), directory.blockAt(5));
    EXPECT_EQ(cursor, 5u);
    EXPECT_EQ(directory.takeBlockToSweep(cursor), nullptr);
    EXPECT_EQ(cursor, directory.numberOfBits());
    for (unsigned index : { 5u, 33u, 35u })
        setBits(directory, index, { BlockBit::InUse }, false);
}

TEST_F(BlockDirectoryTest, EndOfMarkingRecomputesTheBits)
{
    struct Case {
        bool marked;
        bool retired;
        DestructionMode destruction;
        bool destructibleBefore;
        // After.
        bool empty;
        bool canAllocate;
        bool destructible;
    };
    const Case cases[] = {
        { false, false, DestructionMode::DoesNotNeedDestruction, false, true, true, false },
        { true, false, DestructionMode::DoesNotNeedDestruction, false, false, true, false },
        { true, true, DestructionMode::DoesNotNeedDestruction, false, false, false, false },
        { true, false, DestructionMode::NeedsDestruction, false, false, true, true },
        { false, false, DestructionMode::NeedsDestruction, false, true, true, true },
        // Only directories that surely need destruction recompute it.
        { true, false, DestructionMode::MayNeedDestruction, false, false, true, false },
        { true, false, DestructionMode::MayNeedDestruction, true, false, true, true },
    };
    for (const Case& c : cases) {
        BlockDirectory& directory = makeDirectory(32, { c.destruction, HeapCellKind::JSCell });
        addBlock(directory);
        setBits(directory, 0, { BlockBit::Allocated });
        setBits(directory, 0, { BlockBit::MarkingNotEmpty }, c.marked);
        setBits(directory, 0, { BlockBit::MarkingRetired }, c.retired);
        setBits(directory, 0, { BlockBit::Destructible }, c.destructibleBefore);
        directory.finishMarking();
        EXPECT_FALSE(directory.bit(BlockBit::Allocated, 0));
        EXPECT_EQ(directory.bit(BlockBit::Empty, 0), c.empty);
        EXPECT_EQ(directory.bit(BlockBit::CanAllocate, 0), c.canAllocate);
        EXPECT_EQ(directory.bit(BlockBit::Destructible, 0), c.destructible);
        setBits(directory, 0, { BlockBit::InUse, BlockBit::Destructible }, false);
    }
}

TEST_F(BlockDirectoryTest, EmptyBlocksWithDestructorsPendingAreNeverTakenOrReleased)
{
    BlockDirectory& directory = makeDirectory(32);
    MarkedBlock::Handle& handle = addBlock(directory);
    setBits(directory, 0, { BlockBit::Destructible });
    finishUsing(directory, handle);
    EXPECT_TRUE(directory.bit(BlockBit::Empty, 0));

    EXPECT_EQ(directory.takeEmptyBlock(), nullptr);
    EXPECT_EQ(m_blockMemory.takeEmptyBlockFromAnyDirectory(), nullptr);
    directory.releaseEmptyBlocks();
    EXPECT_EQ(directory.blockAt(0), &handle);
    EXPECT_EQ(space().capacity(), MarkedBlock::blockSize);

    // Once its destructors ran it is free to go.
    setBits(directory, 0, { BlockBit::Destructible }, false);
    directory.releaseEmptyBlocks();
    EXPECT_EQ(directory.blockAt(0), nullptr);
    EXPECT_EQ(space().capacity(), 0u);
    EXPECT_EQ(heap().blockBytes(), 0u);
    EXPECT_TRUE(space().blocks().set().isEmpty());
    EXPECT_EQ(space().blocks().filter(), 0u);
}

TEST_F(BlockDirectoryTest, EmptyBlocksMoveBetweenDirectoriesOfTheSameMemory)
{
    BlockDirectory& small = makeDirectory(32);
    BlockDirectory& large = makeDirectory(1024);
    MarkedBlock::Handle& first = addBlock(small);
    MarkedBlock::Handle& second = addBlock(small);
    MarkedBlock::Handle& full = addBlock(large);
    setBits(large, 0, { BlockBit::Empty }, false);
    finishUsing(large, full);

    // Finishing an empty block puts its directory on the list.
    finishUsing(small, second);
    EXPECT_EQ(m_blockMemory.firstDirectoryWithEmptyBlocks(), &small);
    EXPECT_EQ(small.emptyCursor(), 0u);
    EXPECT_EQ(m_blockMemory.takeEmptyBlockFromAnyDirectory(), &second);
    EXPECT_EQ(small.emptyCursor(), 1u);
    EXPECT_TRUE(small.bit(BlockBit::InUse, 1));
    // Nothing else is empty: the directory leaves the list.
    EXPECT_EQ(m_blockMemory.takeEmptyBlockFromAnyDirectory(), nullptr);
    EXPECT_EQ(m_blockMemory.firstDirectoryWithEmptyBlocks(), nullptr);

    // It comes back when a block of it becomes empty-takeable again.
    finishUsing(small, first);
    EXPECT_EQ(m_blockMemory.firstDirectoryWithEmptyBlocks(), &small);
    EXPECT_EQ(m_blockMemory.takeEmptyBlockFromAnyDirectory(), &first);
    small.removeBlock(&second, false);
    large.addBlock(&second);
    EXPECT_EQ(second.cellSize(), 1024u);
    EXPECT_EQ(second.index(), 1u);
    setBits(small, 0, { BlockBit::InUse }, false);
    setBits(large, 1, { BlockBit::InUse }, false);
}

TEST_F(BlockDirectoryTest, SweepingAllClearsEveryUnsweptBlockNotInUse)
{
    BlockDirectory& directory = makeDirectory(32);
    for (unsigned i = 0; i < 35; ++i) {
        addBlock(directory);
        setBits(directory, i, { BlockBit::InUse }, i == 7);
        setBits(directory, i, { BlockBit::Unswept });
    }
    directory.sweepAll();
    for (unsigned i = 0; i < 35; ++i) {
        EXPECT_EQ(directory.bit(BlockBit::Unswept, i), i == 7) << i;
        EXPECT_EQ(directory.bit(BlockBit::InUse, i), i == 7) << i;
    }
    setBits(directory, 7, { BlockBit::InUse }, false);
}

TEST_F(BlockDirectoryTest, ResettingAllocatorsStartsANewPeriod)
{
    BlockDirectory& directory = makeDirectory(32);
    LocalAllocator& allocator = makeAllocator(directory);
    MarkedBlock::Handle& handle = addBlock(directory);
    allocator.setCurrentBlock(&handle);
    handle.sweep(&allocator.freeList());
    handle.stopAllocating(allocator.freeList(), false);
    allocator.setLastActiveBlock(&handle);
    allocator.allocationCursor() = 9;
    setBits(directory, 0, { BlockBit::Eden, BlockBit::Empty });

    directory.resetAllocators();
    EXPECT_EQ(allocator.currentBlock(), nullptr);
    EXPECT_EQ(allocator.lastActiveBlock(), nullptr);
    EXPECT_EQ(allocator.allocationCursor(), 0u);
    EXPECT_TRUE(allocator.freeList().allocationWillFail());
    EXPECT_FALSE(directory.bit(BlockBit::Eden, 0));
    EXPECT_EQ(m_blockMemory.firstDirectoryWithEmptyBlocks(), &directory);

    Options::useImmortalObjects() = true;
    EXPECT_CRASH_REASON(directory.resetAllocators(), 232);
}

TEST_F(BlockDirectoryTest, StoppingAllocatorsForGoodGivesTheirBlocksBack)
{
    BlockDirectory& directory = makeDirectory(32);
    LocalAllocator& allocator = makeAllocator(directory);
    MarkedBlock::Handle& handle = addBlock(directory);
    allocator.setCurrentBlock(&handle);
    handle.sweep(&allocator.freeList());
    directory.stopAllAllocatorsForGood();
    EXPECT_FALSE(handle.isFreeListed());
    EXPECT_FALSE(directory.bit(BlockBit::InUse, 0));
    EXPECT_EQ(allocator.currentBlock(), nullptr);
    unsigned count = 0;
    directory.forEachLocalAllocator([&](LocalAllocator&) { ++count; });
    EXPECT_EQ(count, 0u);
}

TEST_F(BlockDirectoryTest, FinishingABlockTwiceEndsTheProcessWithTheBits)
{
    BlockDirectory& directory = makeDirectory(32);
    MarkedBlock::Handle& handle = addBlock(directory);
    finishUsing(directory, handle);
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(printCrashReason);
        finishUsing(directory, handle);
    },
        ::testing::KilledBySignal(SIGABRT), "^Finish using on a block that's not in use: 0\n"
                                            "    Live:            1.*\n"
                                            "    Empty:           1.*\n"
                                            "    InUse:           -.*\n"
                                            "    MarkingRetired:  -.*\n"
                                            "crash reason 441\n$");
}

TEST_F(BlockDirectoryTest, BitDumpHasOneColumnPerBlock)
{
    BlockDirectory& directory = makeDirectory(32);
    addBlock(directory);
    addBlock(directory);
    setBits(directory, 1, { BlockBit::InUse, BlockBit::Empty }, false);
    setBits(directory, 1, { BlockBit::Unswept, BlockBit::MarkingNotEmpty });
    const char* absent = "----------------";
    // The bits start in column 22.
    std::string expected = std::string()
        + "    Live:            11" + (absent + 2) + "\n"
        + "    Empty:           1-" + (absent + 2) + "\n"
        + "    Allocated:       --" + (absent + 2) + "\n"
        + "    CanAllocate:     --" + (absent + 2) + "\n"
        + "    Destructible:    --" + (absent + 2) + "\n"
        + "    Eden:            --" + (absent + 2) + "\n"
        + "    Unswept:         -1" + (absent + 2) + "\n"
        + "    InUse:           1-" + (absent + 2) + "\n"
        + "    MarkingNotEmpty: -1" + (absent + 2) + "\n"
        + "    MarkingRetired:  --" + (absent + 2) + "\n";
    EXPECT_EQ(bitsDump(directory), expected);
    setBits(directory, 0, { BlockBit::InUse }, false);
}

TEST_F(BlockDirectoryTest, NotEmptyBlockSourceHandsOutMarkedBlocksOnce)
{
    BlockDirectory& directory = makeDirectory(32);
    for (unsigned i = 0; i < 70; ++i) {
        addBlock(directory);
        setBits(directory, i, { BlockBit::InUse }, false);
        setBits(directory, i, { BlockBit::MarkingNotEmpty }, i == 2 || i == 33 || i == 69);
    }
    RefPtr<BlockDirectory::NotEmptyBlockSource> source = directory.notEmptyBlockSource();
    EXPECT_EQ(source->run(), directory.blockAt(2));
    EXPECT_EQ(source->run(), directory.blockAt(33));
    EXPECT_EQ(source->run(), directory.blockAt(69));
    EXPECT_EQ(source->run(), nullptr);
    setBits(directory, 3, { BlockBit::MarkingNotEmpty });
    EXPECT_EQ(source->run(), nullptr);
}

TEST(CellAttributesTest, PrintsItsNamesAndRefusesBadValues)
{
    struct Case {
        CellAttributes attributes;
        const char* expected;
    };
    const Case cases[] = {
        { { DestructionMode::DoesNotNeedDestruction, HeapCellKind::JSCell }, "{DoesNotNeedDestruction, JSCell}" },
        { { DestructionMode::NeedsDestruction, HeapCellKind::JSCellWithIndexingHeader }, "{NeedsDestruction, JSCellWithIndexingHeader}" },
        { { DestructionMode::MayNeedDestruction, HeapCellKind::Auxiliary }, "{MayNeedDestruction, Auxiliary}" },
    };
    for (const Case& c : cases) {
        KTL::StringPrintStream out;
        c.attributes.dump(out);
        EXPECT_STREQ(out.toCString().data(), c.expected);
    }
    KTL::StringPrintStream out;
    EXPECT_CRASH_REASON((CellAttributes { static_cast<DestructionMode>(3), HeapCellKind::JSCell }.dump(out)), 49);
    EXPECT_CRASH_REASON((CellAttributes { DestructionMode::NeedsDestruction, static_cast<HeapCellKind>(3) }.dump(out)), 74);
}

TEST(BlockMemoryAllocatorTest, DefaultAllocatorServesAlignedBlocks)
{
    FastMallocBlockAllocator allocator;
    KTL::StringPrintStream out;
    allocator.dump(out);
    EXPECT_STREQ(out.toCString().data(), "FastMalloc");
    void* block = allocator.allocateAligned(16384, 16384);
    ASSERT_TRUE(block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16384, 0u);
    allocator.freeAligned(block);
    EXPECT_EQ(allocator.allocateAligned(3000, 16384), nullptr);
}

TEST_F(BlockDirectoryTest, BlockSetFiltersPointersOutsideItsBlocks)
{
    BlockDirectory& directory = makeDirectory(32);
    MarkedBlock::Handle& handle = addBlock(directory);
    MarkedBlockSet& blocks = space().blocks();
    EXPECT_TRUE(blocks.contains(&handle.block()));
    EXPECT_TRUE(blocks.mayContain(&handle.block()));
    EXPECT_FALSE(blocks.contains(reinterpret_cast<MarkedBlock*>(reinterpret_cast<uintptr_t>(&handle.block()) + 16384)));
    EXPECT_FALSE(blocks.mayContain(reinterpret_cast<MarkedBlock*>(~uintptr_t(0) & MarkedBlock::blockMask)));
}

TEST_F(BlockDirectoryTest, MarkingVersionsMoveOnOnlyInFullCollections)
{
    HeapVersion marking = space().markingVersion();
    HeapVersion eden = space().edenVersion();
    heap().setCollectionScope(CollectionScope::Eden);
    space().beginMarking();
    EXPECT_EQ(space().markingVersion(), marking);
    EXPECT_EQ(space().edenVersion(), eden + 1);
    space().endMarking();
    heap().setCollectionScope(CollectionScope::Full);
    for (int i = 0; i < 2; ++i) {
        space().beginMarking();
        EXPECT_TRUE(space().isMarkingFullCollection());
        space().endMarking();
    }
    EXPECT_EQ(space().markingVersion(), marking + 2);
    heap().setCollectionScope(std::nullopt);
    // Marking needs a collection.
    EXPECT_DEATH(space().beginMarking(), "");
}

TEST_F(BlockDirectoryTest, MarkingThreadsShareTheNotEmptyBlocks)
{
    BlockDirectory& directory = makeDirectory(32);
    constexpr unsigned blockCount = 200;
    for (unsigned i = 0; i < blockCount; ++i) {
        addBlock(directory);
        setBits(directory, i, { BlockBit::InUse }, false);
        setBits(directory, i, { BlockBit::MarkingNotEmpty }, i % 3 != 1);
    }
    RefPtr<BlockDirectory::NotEmptyBlockSource> source = directory.notEmptyBlockSource();
    std::vector<std::vector<MarkedBlock::Handle*>> taken(4);
    std::vector<std::thread> threads;
    for (auto& list : taken) {
        threads.emplace_back([&] {
            while (MarkedBlock::Handle* handle = source->run())
                list.push_back(handle);
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<unsigned> indices;
    for (auto& list : taken) {
        for (MarkedBlock::Handle* handle : list)
            indices.push_back(handle->index());
    }
    std::sort(indices.begin(), indices.end());
    std::vector<unsigned> expected;
    for (unsigned i = 0; i < blockCount; ++i) {
        if (i % 3 != 1)
            expected.push_back(i);
    }
    EXPECT_EQ(indices, expected);
}

TEST_F(BlockDirectoryTest, SweepingDuringMarkingReleasesTheBlockLock)
{
    BlockDirectory& directory = makeDirectory(32);
    MarkedBlock::Handle& handle = addBlock(directory);
    heap().setCollectionScope(CollectionScope::Full);
    space().beginMarking();
    uint32_t acquisitions = handle.block().lock().count();
    FreeList list(32);
    handle.sweep(&list);
    EXPECT_FALSE(handle.block().lock().isHeld());
    EXPECT_EQ(handle.block().lock().count(), acquisitions + 1);
    // Marking a full collection leaves the last sweep's version alone.
    EXPECT_EQ(handle.lastSweepMarkingVersion(), initialVersion);
    handle.stopAllocating(list, false);
    space().endMarking();
    heap().setCollectionScope(std::nullopt);
}

TEST_F(BlockDirectoryTest, StructureBlocksComeFromTheRegion)
{
    // The child needs a process that never reserved or set up what it
    // checks, whatever ran before in this one: it re-runs the program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        reserveStructureHeapOfKB("1048576");
        StructureBlockAllocator structureMemory;
        BlockDirectory& directory = makeDirectory(112, makeSubspace({}, nullptr, &structureMemory));
        MarkedBlock::Handle& handle = addBlock(directory);
        CHILD_CHECK(reinterpret_cast<uintptr_t>(&handle.block()) == g_config.structureHeapBase + MarkedBlock::blockSize);
        FreeList list(112);
        handle.sweep(&list);
        handle.stopAllocating(list, false);
        space().endMarking();
        directory.releaseEmptyBlocks();
        CHILD_CHECK(!directory.blockAt(0));
        // The region's block is free again.
        void* again = structureMemory.allocateAligned(MarkedBlock::blockSize, MarkedBlock::blockSize);
        CHILD_CHECK(reinterpret_cast<uintptr_t>(again) == g_config.structureHeapBase + MarkedBlock::blockSize);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(BlockDirectoryTest, VersionsWrapWithoutReviving)
{
    BlockDirectory& directory = makeDirectory(32);
    MarkedBlock::Handle& current = addBlock(directory);
    MarkedBlock::Handle& stale = addBlock(directory);
    for (MarkedBlock::Handle* handle : { &current, &stale }) {
        setBits(directory, handle->index(), { BlockBit::InUse }, false);
        handle->block().marks().set(handle->startAtom());
        handle->block().newlyAllocated().set(handle->startAtom() + 2 * handle->atomsPerCell());
    }
    space().setVersionsForTesting(0xffffffff, 0xffffffff);
    current.block().header().m_markingVersion = 0xffffffff;
    current.block().header().m_newlyAllocatedVersion = 0xffffffff;
    // From long ago: its versions come round again after the wrap.
    stale.block().header().m_markingVersion = 2;
    stale.block().header().m_newlyAllocatedVersion = 3;

    heap().setCollectionScope(CollectionScope::Full);
    space().beginMarking();
    EXPECT_EQ(space().markingVersion(), 2u);
    // The current marks still tell which cells live while marking runs.
    EXPECT_TRUE(current.isLive(space().markingVersion(), space().newlyAllocatedVersion(), true, cellAt(current, 0)));
    EXPECT_FALSE(stale.isLive(space().markingVersion(), space().newlyAllocatedVersion(), true, cellAt(stale, 0)));
    space().endMarking();
    heap().setCollectionScope(std::nullopt);
    EXPECT_EQ(space().newlyAllocatedVersion(), 2u);
    space().setVersionsForTesting(2, 3);
    for (MarkedBlock::Handle* handle : { &current, &stale }) {
        EXPECT_EQ(handle->block().newlyAllocatedVersion(), nullVersion);
        EXPECT_FALSE(handle->isLive(2, 3, false, cellAt(*handle, 0)));
        EXPECT_FALSE(handle->isLive(2, 3, false, cellAt(*handle, 2)));
    }
}

} // namespace
} // namespace ZVN
