#include "heap/tests/BlockTestSupport.h"

#include "heap/GCDeferralContext.h"

#include <algorithm>
#include <vector>

namespace ZVN {
namespace {

class LocalAllocatorTest : public BlockTest {
protected:
    void TearDown() override
    {
        heap().setCollectOrDeferHookForTesting(nullptr, nullptr);
        BlockTest::TearDown();
        m_limitedMemory.reset();
    }

    // Outlives the heap, which gives the blocks back at its end.
    std::optional<LimitedBlockMemory> m_limitedMemory;

    static char* allocate(Heap& heap, LocalAllocator& allocator, GCDeferralContext* context = nullptr, AllocationFailureMode mode = AllocationFailureMode::Assert)
    {
        return reinterpret_cast<char*>(allocator.allocate(heap, allocator.cellSize(), context, mode));
    }
};

TEST_F(LocalAllocatorTest, UsedUpListsAreCountedWholeAndNewBlocksFollow)
{
    BlockDirectory& directory = makeDirectory(32);
    LocalAllocator& allocator = makeAllocator(directory);

    // The first cell makes a block; the rest of the block follows in address
    // order without touching the byte count.
    char* first = allocate(heap(), allocator);
    ASSERT_TRUE(first);
    MarkedBlock::Handle* block = allocator.currentBlock();
    ASSERT_TRUE(block);
    EXPECT_EQ(first, cellAt(*block, 0));
    EXPECT_EQ(heap().mutatorState(), MutatorState::Running);
    EXPECT_TRUE(bit(*block, BlockBit::Eden));
    unsigned cells = block->cellsPerBlock();
    for (unsigned i = 1; i < cells; ++i)
        ASSERT_EQ(allocate(heap(), allocator), cellAt(*block, i)) << i;
    EXPECT_EQ(heap().allocatedBytes(), 0u);

    // The next cell counts the used-up list and comes from a second block;
    // the first is given back as allocated.
    char* next = allocate(heap(), allocator);
    EXPECT_EQ(heap().allocatedBytes(), uint64_t(cells) * 32);
    ASSERT_NE(allocator.currentBlock(), block);
    EXPECT_EQ(next, cellAt(*allocator.currentBlock(), 0));
    EXPECT_TRUE(bit(*block, BlockBit::Allocated));
    EXPECT_FALSE(bit(*block, BlockBit::InUse));
    EXPECT_EQ(directory.numberOfBlockEntries(), 2u);
}

TEST_F(LocalAllocatorTest, BlocksWithFreeCellsAndEmptyBlocksOfOtherDirectoriesComeBeforeNewOnes)
{
    // A block of the directory that can allocate is swept and used.
    BlockDirectory& directory = makeDirectory(64);
    LocalAllocator& allocator = makeAllocator(directory);
    MarkedBlock::Handle& existing = addBlock(directory);
    setLiveCells(existing, { 0, 1 });
    {
        Locker locker { directory.bitvectorLock() };
        directory.setBit(BlockBit::CanAllocate, existing.index(), true);
        directory.setBit(BlockBit::InUse, existing.index(), false);
    }
    EXPECT_EQ(allocate(heap(), allocator), cellAt(existing, 2));
    EXPECT_EQ(allocator.currentBlock(), &existing);

    // An empty block of another directory of the same memory moves over
    // before any new block is made.
    BlockDirectory& other = makeDirectory(128);
    BlockDirectory& thief = makeDirectory(48);
    LocalAllocator& thiefAllocator = makeAllocator(thief);
    MarkedBlock::Handle& empty = addBlock(other);
    {
        Locker locker { other.bitvectorLock() };
        other.finishUsingBlock(locker, &empty);
    }
    uint64_t capacity = space().capacity();
    char* cell = allocate(heap(), thiefAllocator);
    EXPECT_EQ(thiefAllocator.currentBlock(), &empty);
    EXPECT_EQ(empty.directory(), &thief);
    EXPECT_EQ(empty.cellSize(), 48u);
    EXPECT_EQ(cell, cellAt(empty, 0));
    EXPECT_EQ(other.blockAt(0), nullptr);
    EXPECT_EQ(space().capacity(), capacity);
}

TEST_F(LocalAllocatorTest, ExhaustedMemoryGivesNullOrTheExhaustionExit)
{
    m_limitedMemory.emplace(1);
    BlockDirectory& directory = makeDirectory(112, makeSubspace({}, nullptr, &*m_limitedMemory));
    LocalAllocator& allocator = makeAllocator(directory);
    unsigned cells = 0;
    while (allocate(heap(), allocator, nullptr, AllocationFailureMode::ReturnNull))
        ++cells;
    EXPECT_EQ(cells, MarkedBlock::Handle::cellsPerBlockFor(112 / MarkedBlock::atomSize));
    EXPECT_EQ(heap().mutatorState(), MutatorState::Running);
    EXPECT_EQ(allocator.currentBlock(), nullptr);

    EXPECT_EXIT({
        Options::exitOnResourceExhaustion() = true;
        allocate(heap(), allocator);
    },
        testing::ExitedWithCode(31), "MemoryExhaustion: Crash intentionally because memory is exhausted\\.\n(.|\n)*heap/LocalAllocator\\(175\\) : void \\*ZVN::LocalAllocator::allocateSlowCase\\(ZVN::Heap &, size_t, GCDeferralContext \\*, AllocationFailureMode\\)");
    EXPECT_EXIT({
        Options::exitOnResourceExhaustion() = false;
        allocate(heap(), allocator);
    },
        testing::KilledBySignal(SIGABRT), "Crash intentionally because memory is exhausted\\.");
}

struct RefillState {
    LocalAllocator* allocator;
    unsigned calls { 0 };
    unsigned cells { 0 };
};

TEST_F(LocalAllocatorTest, ACollectionThatUsesUpTheAllocatorsListStillGivesACell)
{
    BlockDirectory& directory = makeDirectory(1024);
    LocalAllocator& allocator = makeAllocator(directory);
    allocate(heap(), allocator);

    // Code run by the collection allocates through this allocator until its
    // list is used up, once the way into the slow path is closed; and once
    // leaving cells on it.
    for (bool useUp : { true, false }) {
        RefillState state { &allocator };
        auto hook = useUp
            ? +[](Heap& heap, void* argument) {
                  auto& state = *static_cast<RefillState*>(argument);
                  if (state.calls++)
                      return;
                  heap.setMutatorState(MutatorState::Running);
                  LocalAllocator& allocator = *state.allocator;
                  allocator.allocate(heap, allocator.cellSize(), nullptr, AllocationFailureMode::Assert);
                  while (allocator.freeList().allocationWillSucceed()) {
                      allocator.allocate(heap, allocator.cellSize(), nullptr, AllocationFailureMode::Assert);
                      ++state.cells;
                  }
                  heap.setMutatorState(MutatorState::Allocating);
              }
            : +[](Heap& heap, void* argument) {
                  auto& state = *static_cast<RefillState*>(argument);
                  if (state.calls++)
                      return;
                  heap.setMutatorState(MutatorState::Running);
                  state.allocator->allocate(heap, state.allocator->cellSize(), nullptr, AllocationFailureMode::Assert);
                  heap.setMutatorState(MutatorState::Allocating);
              };
        heap().setCollectOrDeferHookForTesting(hook, &state);
        while (allocator.freeList().allocationWillSucceed())
            allocate(heap(), allocator);
        char* cell = allocate(heap(), allocator);
        EXPECT_TRUE(cell) << useUp;
        EXPECT_TRUE(allocator.currentBlock()) << useUp;
        EXPECT_EQ(heap().mutatorState(), MutatorState::Running);
        heap().setCollectOrDeferHookForTesting(nullptr, nullptr);
    }
}

TEST_F(LocalAllocatorTest, BrokenStatesEndTheProcess)
{
    BlockDirectory& directory = makeDirectory(32);
    LocalAllocator& allocator = makeAllocator(directory);
    heap().setMutatorState(MutatorState::Allocating);
    EXPECT_CRASH_REASON(allocate(heap(), allocator), 37);
    heap().setMutatorState(MutatorState::Running);

    allocate(heap(), allocator);
    EXPECT_EXIT({
        ::ZVN::setCrashReasonObserverForTesting(::ZVN::printCrashReason);
        auto* doomed = new LocalAllocator(&directory);
        doomed->setCurrentBlock(allocator.currentBlock());
        delete doomed;
    },
        testing::KilledBySignal(SIGABRT), "FATAL: 0x[0-9A-F]{16}->~LocalAllocator has non-null current block\\.\n(.|\n)*crash reason 91");
}

TEST_F(LocalAllocatorTest, TestCollectionsRunOnEveryNthSlowPathEntryOrAreDeferred)
{
    BlockDirectory& directory = makeDirectory(8032);
    LocalAllocator& allocator = makeAllocator(directory);
    Options::slowPathAllocsBetweenGCs() = 3;
    GCDeferralContext context(heap());
    std::vector<bool> deferred;
    for (unsigned entry = 0; entry < 7; ++entry) {
        while (allocator.freeList().allocationWillSucceed())
            allocate(heap(), allocator, &context);
        context.didDeferWork = false;
        allocate(heap(), allocator, &context);
        deferred.push_back(context.didDeferWork);
    }
    Options::slowPathAllocsBetweenGCs() = 0;
    // The entry count is the process's: a test that ran before in the same
    // process may have left it anywhere in its period, so only the period is
    // fixed here (alone, the first entry is the one that collects).
    size_t first = std::find(deferred.begin(), deferred.end(), true) - deferred.begin();
    ASSERT_LT(first, 3u);
    for (size_t entry = 0; entry < deferred.size(); ++entry)
        EXPECT_EQ(deferred[entry], entry % 3 == first) << entry;
}

} // namespace
} // namespace ZVN
