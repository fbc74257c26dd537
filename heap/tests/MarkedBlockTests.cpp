#include "heap/MarkedBlockInlines.h"
#include "heap/tests/BlockTestSupport.h"

#include "ktl/core/ProcessConfig.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/text/CString.h"

#include <string>

namespace ZVN {
namespace {

using Intervals = std::vector<std::pair<char*, uint32_t>>;

class MarkedBlockTest : public BlockTest { };

std::string printed(const auto& printable)
{
    KTL::StringPrintStream out;
    printable(out);
    CString text = out.toCString();
    return std::string(text.data(), text.length());
}

TEST_F(MarkedBlockTest, CellsArePackedAgainstTheBlockEnd)
{
    struct Case {
        size_t cellSize;
        unsigned atomsPerCell;
        unsigned startAtom;
        unsigned cells;
        int16_t bias;
    };
    const Case cases[] = {
        { 16, 1, 19, 1005, -904 },
        { 32, 2, 20, 502, -451 },
        { 112, 7, 23, 143, -128 },
        { 8032, 502, 20, 2, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cellSize);
        MarkedBlock::Handle& handle = addBlock(makeDirectory(c.cellSize));
        EXPECT_EQ(handle.atomsPerCell(), c.atomsPerCell);
        EXPECT_EQ(handle.startAtom(), c.startAtom);
        EXPECT_EQ(handle.cellsPerBlock(), c.cells);
        EXPECT_EQ(handle.startAtom() + handle.cellsPerBlock() * handle.atomsPerCell(), MarkedBlock::atomsPerBlock);
        EXPECT_EQ(handle.block().markCountBias(), c.bias);
        EXPECT_EQ(handle.block().biasedMarkCount(), c.bias);
        EXPECT_EQ(&handle.block().handle(), &handle);
        EXPECT_EQ(MarkedBlock::blockFor(cellAt(handle, c.cells - 1) + 15), &handle.block());
    }
    // Every block is 16 KB of the heap.
    EXPECT_EQ(heap().blockBytes(), std::size(cases) * MarkedBlock::blockSize);
    EXPECT_EQ(space().capacity(), std::size(cases) * MarkedBlock::blockSize);
}

TEST_F(MarkedBlockTest, SweepBuildsTheFreeListFromTheGapsBetweenLiveCells)
{
    struct Case {
        const char* name;
        size_t cellSize;
        std::initializer_list<unsigned> liveCells;
        // Free intervals as (first cell, cell count).
        std::vector<std::pair<unsigned, unsigned>> expected;
    };
    const Case cases[] = {
        { "first and last live", 16, { 0, 1004 }, { { 1, 1003 } } },
        { "adjacent live cells make no empty interval", 32, { 3, 4, 5, 9 }, { { 0, 3 }, { 6, 3 }, { 10, 492 } } },
        { "a live cell at the end", 8032, { 1 }, { { 0, 1 } } },
        { "a live cell at the start", 8032, { 0 }, { { 1, 1 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BlockDirectory& directory = makeDirectory(c.cellSize);
        MarkedBlock::Handle& handle = addBlock(directory);
        setLiveCells(handle, c.liveCells);
        FreeList list(c.cellSize);
        handle.sweep(&list);

        Intervals expected;
        uint32_t total = 0;
        for (auto [first, count] : c.expected) {
            expected.push_back({ cellAt(handle, first), static_cast<uint32_t>(count * c.cellSize) });
            total += count * c.cellSize;
        }
        EXPECT_EQ(intervals(list), expected);
        EXPECT_EQ(list.originalSize(), total);
        // The last link carries offset 1.
        char* last = expected.back().first;
        uint64_t link = FreeList::linkOf(last) ^ list.secret();
        EXPECT_EQ(static_cast<int32_t>(link), 1);
        EXPECT_EQ(link >> 32, expected.back().second);

        EXPECT_TRUE(handle.isFreeListed());
        EXPECT_FALSE(bit(handle, BlockBit::Empty));
        EXPECT_FALSE(bit(handle, BlockBit::Unswept));
        // The newly-allocated bits were folded into the free list.
        EXPECT_EQ(handle.block().newlyAllocatedVersion(), nullVersion);

        // The allocator hands out exactly the free cells, in address order.
        std::vector<char*> handedOut;
        while (HeapCell* cell = list.allocate([] { return nullptr; }))
            handedOut.push_back(reinterpret_cast<char*>(cell));
        std::vector<char*> freeCells;
        for (auto [start, length] : expected) {
            for (uint32_t offset = 0; offset < length; offset += c.cellSize)
                freeCells.push_back(start + offset);
        }
        EXPECT_EQ(handedOut, freeCells);
        EXPECT_TRUE(list.allocationWillFail());
        handle.freeListUsedUp();
    }
}

TEST_F(MarkedBlockTest, AnEmptyBlockSweepsToOneIntervalOverItsWholePayload)
{
    for (size_t cellSize : { size_t(16), size_t(8032) }) {
        SCOPED_TRACE(cellSize);
        MarkedBlock::Handle& handle = addBlock(makeDirectory(cellSize));
        FreeList list(cellSize);
        handle.sweep(&list);
        char* start = cellAt(handle, 0);
        uint32_t length = MarkedBlock::blockSize - MarkedBlock::atomSize * handle.startAtom();
        EXPECT_EQ(list.intervalStart(), start);
        EXPECT_EQ(list.intervalEnd(), start + length);
        EXPECT_EQ(list.nextInterval(), start + 1);
        EXPECT_EQ(list.originalSize(), length);
        handle.stopAllocating(list, false);
    }
}

TEST_F(MarkedBlockTest, ABlockWithoutGapsGivesTheEmptyListYetIsFreeListed)
{
    MarkedBlock::Handle& handle = addBlock(makeDirectory(8032));
    setLiveCells(handle, { 0, 1 });
    FreeList list(8032);
    handle.sweep(&list);
    EXPECT_EQ(list.intervalStart(), nullptr);
    EXPECT_EQ(list.intervalEnd(), nullptr);
    EXPECT_EQ(list.nextInterval(), reinterpret_cast<char*>(1));
    EXPECT_EQ(list.secret(), 0u);
    EXPECT_EQ(list.originalSize(), 0u);
    EXPECT_TRUE(list.allocationWillFail());
    EXPECT_TRUE(handle.isFreeListed());
    handle.freeListUsedUp();
}

TEST_F(MarkedBlockTest, LinkWordsOfTheWorkedExample)
{
    // 32-byte cells from byte 320: a run of 96 bytes at byte 512 and one of
    // 32 bytes at byte 1024, every other cell live.
    MarkedBlock::Handle& handle = addBlock(makeDirectory(32));
    char* base = reinterpret_cast<char*>(&handle.block());
    MarkedBlock::Header& header = handle.block().header();
    header.m_newlyAllocated.clearAll();
    header.m_newlyAllocatedVersion = space().newlyAllocatedVersion();
    for (unsigned byte = 320; byte < MarkedBlock::blockSize; byte += 32) {
        if ((byte >= 512 && byte < 608) || byte == 1024)
            continue;
        header.m_newlyAllocated.set(byte / 16);
    }
    {
        Locker locker { handle.directory()->bitvectorLock() };
        handle.directory()->setBit(BlockBit::Empty, handle.index(), false);
    }
    FreeList list(32);
    handle.sweep(&list);
    uint64_t secret = list.secret();
    EXPECT_EQ(*reinterpret_cast<uint64_t*>(base + 520), ((uint64_t(96) << 32) | 512) ^ secret);
    EXPECT_EQ(*reinterpret_cast<uint64_t*>(base + 1032), ((uint64_t(32) << 32) | 1) ^ secret);
    EXPECT_EQ(list.originalSize(), 128u);
    EXPECT_EQ(list.intervalStart(), base + 512);
    EXPECT_EQ(list.intervalEnd(), base + 608);
    EXPECT_EQ(list.nextInterval(), base + 1024);
    // Decoding with another secret gives other numbers.
    uint64_t otherSecret = secret ^ 0x0000001000000010;
    EXPECT_NE(*reinterpret_cast<uint64_t*>(base + 520) ^ otherSecret, (uint64_t(96) << 32) | 512);
    handle.stopAllocating(list, false);
}

TEST_F(MarkedBlockTest, LivenessComesFromTheValidBitmaps)
{
    // Cell 2 carries a mark, cell 5 a newly-allocated bit; which of them
    // count depends on the versions.
    struct Case {
        const char* name;
        bool marksCurrent;
        bool newlyCurrent;
        std::vector<unsigned> expectedLive;
    };
    const Case cases[] = {
        { "both valid", true, true, { 2, 5 } },
        { "marks only", true, false, { 2 } },
        { "newly allocated only", false, true, { 5 } },
        // Neither valid: the whole payload is free.
        { "neither", false, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkedBlock::Handle& handle = addBlock(makeDirectory(64));
        MarkedBlock::Header& header = handle.block().header();
        header.m_marks.clearAll();
        header.m_newlyAllocated.clearAll();
        header.m_marks.set(handle.startAtom() + 2 * handle.atomsPerCell());
        header.m_newlyAllocated.set(handle.startAtom() + 5 * handle.atomsPerCell());
        header.m_markingVersion = c.marksCurrent ? space().markingVersion() : nextVersion(space().markingVersion());
        header.m_newlyAllocatedVersion = c.newlyCurrent ? space().newlyAllocatedVersion() : nullVersion;
        {
            Locker locker { handle.directory()->bitvectorLock() };
            handle.directory()->setBit(BlockBit::Empty, handle.index(), false);
        }
        for (unsigned cell = 0; cell < 7; ++cell) {
            bool expected = std::find(c.expectedLive.begin(), c.expectedLive.end(), cell) != c.expectedLive.end();
            EXPECT_EQ(handle.isLive(space().markingVersion(), space().newlyAllocatedVersion(), false, cellAt(handle, cell)), expected) << cell;
        }
        FreeList list(64);
        handle.sweep(&list);
        EXPECT_EQ(list.originalSize() / 64, handle.cellsPerBlock() - c.expectedLive.size());
        handle.stopAllocating(list, false);
    }
}

TEST_F(MarkedBlockTest, ScribbledFreeCellsKeepOnlyTheirLinks)
{
    Options::scribbleFreeCells() = true;
    MarkedBlock::Handle& handle = addBlock(makeDirectory(48));
    setLiveCells(handle, { 1 });
    memset(cellAt(handle, 0), 0x11, 48);
    FreeList list(48);
    handle.sweep(&list);
    auto* words = reinterpret_cast<uint64_t*>(cellAt(handle, 0));
    EXPECT_EQ(words[0], MarkedBlock::scribbleWord);
    EXPECT_EQ(words[1] ^ list.secret(), (uint64_t(48) << 32) | 96);
    for (unsigned i = 2; i < 6; ++i)
        EXPECT_EQ(words[i], MarkedBlock::scribbleWord) << i;
    handle.stopAllocating(list, false);
}

TEST_F(MarkedBlockTest, EverySweepDrawsAFreshSecret)
{
    MarkedBlock::Handle& handle = addBlock(makeDirectory(16));
    FreeList list(16);
    handle.sweep(&list);
    uint64_t firstSecret = list.secret();
    uint64_t firstLink = FreeList::linkOf(list.intervalStart());
    handle.stopAllocating(list, false);
    handle.resumeAllocating(list);
    EXPECT_NE(list.secret(), firstSecret);
    EXPECT_NE(FreeList::linkOf(list.intervalStart()), firstLink);
    EXPECT_EQ(list.originalSize(), 1005u * 16);
    handle.stopAllocating(list, false);
}

TEST_F(MarkedBlockTest, StoppingRecordsTheAllocatedCellsAsNewlyAllocated)
{
    BlockDirectory& directory = makeDirectory(32);
    MarkedBlock::Handle& handle = addBlock(directory);
    FreeList list(32);
    handle.sweep(&list);
    std::vector<char*> allocated;
    for (unsigned i = 0; i < 10; ++i)
        allocated.push_back(reinterpret_cast<char*>(list.allocate([] { return nullptr; })));

    handle.stopAllocating(list, false);
    EXPECT_FALSE(handle.isFreeListed());
    EXPECT_FALSE(bit(handle, BlockBit::InUse));
    for (unsigned cell = 0; cell < handle.cellsPerBlock(); ++cell)
        ASSERT_EQ(handle.isLive(space().markingVersion(), space().newlyAllocatedVersion(), false, cellAt(handle, cell)), cell < 10) << cell;

    // Stopping a block that is not free-listed changes nothing but the
    // acquisition count of its lock.
    std::vector<char> before(MarkedBlock::blockSize);
    memcpy(before.data(), &handle.block(), before.size());
    handle.stopAllocating(list, false);
    constexpr size_t lockOffset = offsetof(MarkedBlock::Header, m_lock);
    EXPECT_FALSE(memcmp(before.data(), &handle.block(), lockOffset));
    EXPECT_FALSE(memcmp(before.data() + lockOffset + 4, reinterpret_cast<char*>(&handle.block()) + lockOffset + 4, before.size() - lockOffset - 4));
    EXPECT_FALSE(bit(handle, BlockBit::InUse));

    // Resuming gives back exactly the cells that were still free.
    FreeList resumed(32);
    handle.resumeAllocating(resumed);
    EXPECT_TRUE(bit(handle, BlockBit::InUse));
    EXPECT_EQ(intervals(resumed), Intervals({ { cellAt(handle, 10), (handle.cellsPerBlock() - 10) * 32 } }));
    handle.freeListUsedUp();
    EXPECT_TRUE(bit(handle, BlockBit::Allocated));
    EXPECT_FALSE(bit(handle, BlockBit::InUse));
    // An allocated block is wholly live.
    EXPECT_TRUE(handle.isLive(space().markingVersion(), space().newlyAllocatedVersion(), false, cellAt(handle, 100)));
}

TEST_F(MarkedBlockTest, ResumingAfterTheVersionMovedOnGivesNothing)
{
    MarkedBlock::Handle& handle = addBlock(makeDirectory(32));
    FreeList list(32);
    handle.sweep(&list);
    handle.stopAllocating(list, false);
    // The end of marking moves the newly-allocated version on.
    space().endMarking();

    handle.resumeAllocating(list);
    EXPECT_EQ(list.intervalStart(), nullptr);
    EXPECT_TRUE(list.allocationWillFail());
    EXPECT_FALSE(handle.isFreeListed());
    EXPECT_FALSE(bit(handle, BlockBit::InUse));
}

TEST_F(MarkedBlockTest, SweepingABlockInUseByAnAllocatorEndsTheProcess)
{
    struct Case {
        const char* state;
        int reason;
        bool usedUp;
    };
    for (Case c : { Case { "free-listed", 686, false }, Case { "allocated", 691, true } }) {
        SCOPED_TRACE(c.state);
        MarkedBlock::Handle& handle = addBlock(makeDirectory(32));
        FreeList list(32);
        handle.sweep(&list);
        if (c.usedUp)
            handle.freeListUsedUp();
        char expected[128];
        snprintf(expected, sizeof(expected), "^FATAL: 0x%016llX->sweep: block is %s.\ncrash reason %d\n$",
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&handle)), c.state, c.reason);
        EXPECT_EXIT({
            setCrashReasonObserverForTesting(printCrashReason);
            FreeList other(32);
            handle.sweep(&other);
        },
            ::testing::KilledBySignal(SIGABRT), expected);
        if (!c.usedUp)
            handle.stopAllocating(list, false);
    }
}

TEST_F(MarkedBlockTest, MarksInABlockFlaggedEmptyEndTheProcess)
{
    MarkedBlock::Handle& handle = addBlock(makeDirectory(32));
    MarkedBlock::Header& header = handle.block().header();
    header.m_markingVersion = space().markingVersion();
    header.m_marks.set(handle.startAtom());
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(printCrashReason);
        FreeList list(32);
        handle.sweep(&list);
    },
        ::testing::KilledBySignal(SIGABRT), ": marks not empty!\nBlock lock is held: false\nMarking version of block: 2\nMarking version of heap: 2\ncrash reason 1272\n$");
    header.m_marks.clearAll();
}

TEST_F(MarkedBlockTest, MarkingPreparationKeepsThePreviousCycleOnlyWhenItCan)
{
    // A block with live cell 3 from the last cycle's marks, reached by the
    // first marking of the next cycle.
    struct Case {
        const char* name;
        CollectionScope scope;
        bool blockVersionIsPrevious;
        bool allocated;
        bool keptAsNewlyAllocated;
    };
    const Case cases[] = {
        { "full, previous version", CollectionScope::Full, true, false, true },
        { "eden", CollectionScope::Eden, true, false, false },
        { "full, older version", CollectionScope::Full, false, false, false },
        { "full, allocated block", CollectionScope::Full, true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkedBlock::Handle& handle = addBlock(makeDirectory(32));
        MarkedBlock& block = handle.block();
        MarkedBlock::Header& header = block.header();
        unsigned atom = handle.startAtom() + 3 * handle.atomsPerCell();
        HeapVersion spaceVersion = space().markingVersion();
        HeapVersion target = nextVersion(spaceVersion);
        header.m_markingVersion = c.blockVersionIsPrevious ? spaceVersion : spaceVersion - 1;
        header.m_marks.set(atom);
        header.m_newlyAllocatedVersion = nullVersion;
        header.m_biasedMarkCount = 7;
        {
            Locker locker { handle.directory()->bitvectorLock() };
            handle.directory()->setBit(BlockBit::InUse, handle.index(), false);
            handle.directory()->setBit(BlockBit::Allocated, handle.index(), c.allocated);
        }
        heap().setCollectionScope(c.scope);
        block.aboutToMark(target);
        heap().setCollectionScope(std::nullopt);

        EXPECT_TRUE(header.m_marks.isEmpty());
        EXPECT_EQ(header.m_markingVersion, target);
        EXPECT_EQ(header.m_biasedMarkCount, header.m_markCountBias);
        EXPECT_TRUE(bit(handle, BlockBit::MarkingNotEmpty));
        EXPECT_EQ(header.m_newlyAllocated.get(atom) && header.m_newlyAllocatedVersion == space().newlyAllocatedVersion(), c.keptAsNewlyAllocated);

        // A second call for the same version does nothing.
        header.m_marks.set(atom);
        block.aboutToMark(target);
        EXPECT_TRUE(header.m_marks.get(atom));
        header.m_marks.clearAll();
        Locker locker { handle.directory()->bitvectorLock() };
        handle.directory()->setBit(BlockBit::Allocated, handle.index(), false);
    }
}

TEST_F(MarkedBlockTest, ABlockRetiresWhenEnoughOfItsCellsAreMarked)
{
    MarkedBlock::Handle& handle = addBlock(makeDirectory(16));
    MarkedBlock& block = handle.block();
    heap().setCollectionScope(CollectionScope::Full);
    block.aboutToMark(nextVersion(space().markingVersion()));
    heap().setCollectionScope(std::nullopt);
    for (int i = 0; i < 903; ++i)
        block.noteMarked();
    EXPECT_FALSE(bit(handle, BlockBit::MarkingRetired));
    block.noteMarked();
    EXPECT_TRUE(bit(handle, BlockBit::MarkingRetired));
}

TEST_F(MarkedBlockTest, BindingChecksTheDirectory)
{
    FastMallocBlockAllocator otherMemory;
    BlockDirectory& foreign = makeDirectory(32, makeSubspace({}, nullptr, &otherMemory));
    MarkedBlock::Handle* handle = makeDirectory(32).tryCreateBlock(heap());
    EXPECT_CRASH_REASON(foreign.addBlock(handle), 439);

    BlockDirectory& auxiliaryWithDestructors = makeDirectory(32, { DestructionMode::NeedsDestruction, HeapCellKind::Auxiliary });
    EXPECT_CRASH_REASON(auxiliaryWithDestructors.addBlock(handle), 459);

    struct Case {
        double utilization;
        int reason;
    };
    for (Case c : { Case { 40, 464 }, Case { 0, 465 }, Case { -1, 465 } }) {
        SCOPED_TRACE(c.utilization);
        Options::minMarkedBlockUtilization() = c.utilization;
        BlockDirectory& directory = makeDirectory(16);
        EXPECT_CRASH_REASON(directory.addBlock(handle), c.reason);
    }
    Options::minMarkedBlockUtilization() = 0.9;
    makeDirectory(32).addBlock(handle);
}

TEST_F(MarkedBlockTest, DumpStateNamesTheTenBits)
{
    MarkedBlock::Handle& handle = addBlock(makeDirectory(32));
    EXPECT_EQ(printed([&](PrintStream& out) { handle.dumpState(out); }),
        "Live:YES, Empty:YES, Allocated:no, CanAllocate:no, Destructible:no, Eden:no, Unswept:no, InUse:YES, MarkingNotEmpty:no, MarkingRetired:no");
}

// Destroys dead cells by counting them, through the general sweep.
class CountingCellSweeper final : public CellSweeper {
public:
    CountingCellSweeper()
        : CellSweeper({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell })
    {
    }
    void sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList) final
    {
        handle.sweepCells(freeList, [&](HeapCell* cell) { destroyed.push_back(reinterpret_cast<char*>(cell)); });
    }
    std::vector<char*> destroyed;
};

uint32_t zapReason(char* cell)
{
    auto* words = reinterpret_cast<uint32_t*>(cell);
    return words[0] ? 0 : words[2];
}

TEST_F(MarkedBlockTest, DestructiveSweepsDestroyEachDeadCellOnce)
{
    CountingCellSweeper sweeper;
    BlockDirectory& directory = makeDirectory(64, makeSubspace({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell }, &sweeper));
    LocalAllocator& allocator = makeAllocator(directory);
    MarkedBlock::Handle& handle = addBlock(directory);
    allocator.setCurrentBlock(&handle);
    handle.sweep(&allocator.freeList());
    // Four cells get a structure word; the rest stay free.
    for (unsigned i = 0; i < 4; ++i) {
        char* cell = reinterpret_cast<char*>(allocator.freeList().allocate([] { return nullptr; }));
        *reinterpret_cast<uint32_t*>(cell) = 0x100 + i;
    }
    // Allocation stops; then a marking cycle finds only cell 1 alive.
    handle.stopAllocating(allocator.freeList(), false);
    for (unsigned i = 4; i < handle.cellsPerBlock(); ++i)
        EXPECT_EQ(zapReason(cellAt(handle, i)), MarkedBlock::zapReasonStopAllocating) << i;
    heap().setCollectionScope(CollectionScope::Full);
    space().beginMarking();
    handle.block().aboutToMark(space().markingVersion());
    handle.block().marks().set(handle.startAtom() + handle.atomsPerCell());
    space().endMarking();
    heap().setCollectionScope(std::nullopt);
    EXPECT_TRUE(bit(handle, BlockBit::Destructible));
    // The end of the collection leaves every live block to be swept.
    {
        Locker locker { directory.bitvectorLock() };
        directory.setBit(BlockBit::Unswept, handle.index(), true);
    }

    // Swept without a free list: cells 0, 2 and 3 are destroyed and zapped.
    {
        Locker locker { directory.bitvectorLock() };
        directory.setBit(BlockBit::InUse, handle.index(), true);
    }
    handle.sweep(nullptr);
    EXPECT_EQ(sweeper.destroyed, std::vector<char*>({ cellAt(handle, 0), cellAt(handle, 2), cellAt(handle, 3) }));
    for (unsigned i : { 0, 2, 3 })
        EXPECT_EQ(zapReason(cellAt(handle, i)), MarkedBlock::zapReasonDestructed);
    EXPECT_FALSE(bit(handle, BlockBit::Destructible));
    EXPECT_FALSE(bit(handle, BlockBit::Empty));

    // A later sweep to a free list destroys nothing again; the teardown
    // destroys the last live cell only.
    FreeList list(64);
    handle.sweep(&list);
    EXPECT_EQ(sweeper.destroyed.size(), 3u);
    EXPECT_EQ(list.originalSize(), (handle.cellsPerBlock() - 1) * 64);
    handle.stopAllocating(list, true);
    // Stopped for good: every cell still free is zapped as such.
    for (unsigned i : { 0u, 2u, 3u, handle.cellsPerBlock() - 1 })
        EXPECT_EQ(zapReason(cellAt(handle, i)), MarkedBlock::zapReasonStopAllocating) << i;
    EXPECT_NE(zapReason(cellAt(handle, 1)), MarkedBlock::zapReasonStopAllocating);
    {
        Locker locker { directory.bitvectorLock() };
        directory.setBit(BlockBit::InUse, handle.index(), false);
    }
    m_heap.reset();
    EXPECT_EQ(sweeper.destroyed.size(), 4u);
}

TEST_F(MarkedBlockTest, ASweepToAFreeListRestoresPoisonedPages)
{
    // Pages 2 and 3 of the block were given back; with poisoning they hold
    // garbage until the next sweep to a free list zero-fills them.
    size_t pageSize = KTL::pageSize();
    ASSERT_LE(pageSize * 4, MarkedBlock::blockSize);
    for (bool poison : { false, true }) {
        SCOPED_TRACE(poison);
        Options::poisonDecommittedMarkedBlockPages() = poison;
        MarkedBlock::Handle& handle = addBlock(makeDirectory(16));
        setLiveCells(handle, { 1004 });
        char* base = reinterpret_cast<char*>(&handle.block());
        memset(base + pageSize, 0xbd, 3 * pageSize);
        handle.setDecommittedPages(0b1100);
        FreeList list(16);
        handle.sweep(&list);
        EXPECT_EQ(handle.decommittedPages(), 0);
        // The free list's only link lies in page 0.
        auto isFilledWith = [&](size_t page, char value) {
            for (size_t i = 0; i < pageSize; ++i) {
                if (base[page * pageSize + i] != value)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(isFilledWith(1, static_cast<char>(0xbd)));
        EXPECT_EQ(isFilledWith(2, 0), poison);
        EXPECT_EQ(isFilledWith(3, 0), poison);
        handle.stopAllocating(list, false);
    }
}

} // namespace
} // namespace ZVN
