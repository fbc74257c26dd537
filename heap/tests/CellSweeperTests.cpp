#include "heap/MarkedBlockInlines.h"
#include "heap/StructureHeap.h"
#include "heap/tests/BlockTestSupport.h"

#include "ktl/core/ProcessConfig.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/tests/ChildCheck.h"
#include "ktl/text/String.h"
#include "ktl/text/StringImpl.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace ZVN {
namespace {

constexpr size_t cellSize = 64;

// No free list, in a form the optimiser cannot follow into the sweeps' list
// paths (which it would warn about, not knowing they are not taken).
FreeList* volatile s_noFreeList = nullptr;

// Records the cells it destroys, and that no lock is held while it does.
class RecordingCellSweeper final : public CellSweeper {
public:
    explicit RecordingCellSweeper(DestructionMode mode)
        : CellSweeper({ mode, HeapCellKind::JSCell })
    {
    }
    void sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList) final
    {
        handle.sweepCells(freeList, [&](HeapCell* cell) { record(handle, cell); });
    }
    void record(MarkedBlock::Handle& handle, HeapCell* cell)
    {
        EXPECT_FALSE(handle.directory()->bitvectorLock().isHeld());
        EXPECT_FALSE(handle.block().lock().isHeld());
        destroyed.push_back(reinterpret_cast<char*>(cell) - reinterpret_cast<char*>(&handle.block()));
    }
    std::vector<ptrdiff_t> destroyed;
};

class CellSweeperTest : public BlockTest {
protected:
    MarkedBlock::Handle& addDestructibleBlock(DestructionMode mode)
    {
        RecordingCellSweeper& sweeper = mode == DestructionMode::MayNeedDestruction ? m_mayNeed : m_needs;
        BlockDirectory& directory = makeDirectory(cellSize, makeSubspace({ mode, HeapCellKind::JSCell }, &sweeper));
        MarkedBlock::Handle& handle = addBlock(directory);
        // Every cell has a structure, so every dead one can be destroyed.
        for (unsigned i = 0; i < handle.cellsPerBlock(); ++i)
            *reinterpret_cast<uint32_t*>(cellAt(handle, i)) = 0x100 + i;
        return handle;
    }

    static void setBit(MarkedBlock::Handle& handle, BlockBit bit, bool value)
    {
        Locker locker { handle.directory()->bitvectorLock() };
        handle.directory()->setBit(bit, handle.index(), value);
    }

    static std::vector<unsigned> cellIndices(MarkedBlock::Handle& handle, const std::vector<ptrdiff_t>& offsets)
    {
        std::vector<unsigned> result;
        for (ptrdiff_t offset : offsets)
            result.push_back((offset / MarkedBlock::atomSize - handle.startAtom()) / handle.atomsPerCell());
        return result;
    }

    RecordingCellSweeper m_needs { DestructionMode::NeedsDestruction };
    RecordingCellSweeper m_mayNeed { DestructionMode::MayNeedDestruction };
};

std::vector<unsigned> range(unsigned first, unsigned end, std::initializer_list<unsigned> except = {})
{
    std::vector<unsigned> result;
    for (unsigned i = first; i < end; ++i) {
        if (std::find(except.begin(), except.end(), i) == except.end())
            result.push_back(i);
    }
    return result;
}

// A run of free cells: the first cell's index and the number of cells.
using Runs = std::vector<std::pair<unsigned, unsigned>>;

struct SweepCase {
    const char* name;
    DestructionMode mode;
    bool flaggedEmpty;
    bool toFreeList;
    // Cells set in valid bitmaps; a bitmap with validity false is stale.
    bool marksCurrent;
    std::vector<unsigned> marked;
    bool newlyAllocatedCurrent;
    std::vector<unsigned> newlyAllocated;
    bool unswept;
    std::vector<unsigned> zapped;
    // The block's second OS page counts as decommitted.
    bool decommitSecondPage;
    bool scribble;
    unsigned sweeps;
    // Expected.
    std::vector<unsigned> destroyed;
    Runs runs;
    bool emptyAfter;
    bool destructibleAfter;
};

TEST_F(CellSweeperTest, SweepCases)
{
    // 64-byte cells: 251 of them, the first at atom 20.
    constexpr unsigned last = 250;
    constexpr auto needs = DestructionMode::NeedsDestruction;
    constexpr auto mayNeed = DestructionMode::MayNeedDestruction;
    size_t pageSize = KTL::pageSize();
    ASSERT_LE(pageSize * 2, MarkedBlock::blockSize);
    // The cells on the block's second page.
    std::vector<unsigned> onSecondPage;
    for (unsigned i = 0; i <= last; ++i) {
        size_t offset = (20 + 4 * i) * MarkedBlock::atomSize;
        if (offset / pageSize == 1)
            onSecondPage.push_back(i);
    }
    ASSERT_FALSE(onSecondPage.empty());
    std::vector<unsigned> deadOffSecondPage;
    for (unsigned i = 1; i <= last; ++i) {
        if (std::find(onSecondPage.begin(), onSecondPage.end(), i) == onSecondPage.end())
            deadOffSecondPage.push_back(i);
    }

    const SweepCase cases[] = {
        { "flagged empty, sweep only", needs, true, false, true, {}, false, {}, true, {}, false, false, 1,
            range(0, last + 1), {}, true, false },
        { "flagged empty, to a free list", needs, true, true, true, {}, false, {}, true, {}, false, false, 1,
            range(0, last + 1), { { 0, last + 1 } }, false, false },
        { "flagged empty, stale marks set", needs, true, true, false, { 3 }, false, {}, true, {}, false, false, 1,
            range(0, last + 1), { { 0, last + 1 } }, false, false },
        { "all live", needs, false, true, true, range(0, last + 1), false, {}, true, {}, false, false, 1,
            {}, {}, false, false },
        { "first and last live", needs, false, true, true, { 0, last }, false, {}, true, {}, false, false, 1,
            range(1, last), { { 1, last - 1 } }, false, false },
        { "trailing run", needs, false, true, true, range(0, 10), false, {}, true, {}, false, false, 1,
            range(10, last + 1), { { 10, last + 1 - 10 } }, false, false },
        { "last live ends the block", needs, false, true, true, { 5, last }, false, {}, true, {}, false, false, 1,
            range(0, last, { 5 }), { { 0, 5 }, { 6, last - 6 } }, false, false },
        { "marks or newly allocated", needs, false, true, true, { 1 }, true, { 4 }, true, {}, false, false, 1,
            range(0, last + 1, { 1, 4 }), { { 0, 1 }, { 2, 2 }, { 5, last - 4 } }, false, false },
        { "newly allocated only", needs, false, false, false, { 1 }, true, { 4 }, true, {}, false, false, 1,
            range(0, last + 1, { 4 }), {}, false, false },
        { "nothing current", needs, false, false, false, { 4 }, false, { 4 }, true, {}, false, false, 1,
            range(0, last + 1), {}, true, false },
        { "decommitted page", needs, false, true, true, { 0 }, false, {}, true, {}, true, false, 1,
            deadOffSecondPage, { { 1, last } }, false, false },
        { "already zapped", needs, false, false, true, { 0 }, false, {}, true, { 3 }, false, false, 1,
            range(1, last + 1, { 3 }), {}, false, false },
        { "scribbling", needs, false, true, true, { 2, 100 }, false, {}, true, {}, false, true, 1,
            range(0, last + 1, { 2, 100 }), { { 0, 2 }, { 3, 97 }, { 101, last - 100 } }, false, false },
        { "not unswept", needs, true, true, true, {}, false, {}, false, {}, false, false, 1,
            {}, { { 0, last + 1 } }, false, false },
        { "swept twice", needs, false, false, true, { 0 }, false, {}, true, {}, false, false, 2,
            range(1, last + 1), {}, false, false },
        { "may need destruction, live cells", mayNeed, false, false, true, { 7 }, false, {}, true, {}, false, false, 1,
            range(0, last + 1, { 7 }), {}, false, true },
        { "may need destruction, whole block", mayNeed, true, false, true, {}, false, {}, true, {}, false, false, 1,
            range(0, last + 1), {}, true, false },
    };

    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Options::scribbleFreeCells() = c.scribble;
        MarkedBlock::Handle& handle = addDestructibleBlock(c.mode);
        ASSERT_EQ(handle.cellsPerBlock(), last + 1);
        ASSERT_EQ(handle.startAtom(), 20u);
        RecordingCellSweeper& sweeper = c.mode == needs ? m_needs : m_mayNeed;
        sweeper.destroyed.clear();

        MarkedBlock::Header& header = handle.block().header();
        header.m_markingVersion = c.marksCurrent ? space().markingVersion() : nullVersion;
        for (unsigned i : c.marked)
            header.m_marks.set(handle.startAtom() + i * handle.atomsPerCell());
        header.m_newlyAllocatedVersion = c.newlyAllocatedCurrent ? space().newlyAllocatedVersion() : nullVersion;
        for (unsigned i : c.newlyAllocated)
            header.m_newlyAllocated.set(handle.startAtom() + i * handle.atomsPerCell());
        for (unsigned i : c.zapped)
            *reinterpret_cast<uint32_t*>(cellAt(handle, i)) = 0;
        setBit(handle, BlockBit::Empty, c.flaggedEmpty);
        setBit(handle, BlockBit::Destructible, true);
        setBit(handle, BlockBit::Unswept, c.unswept);
        if (c.decommitSecondPage)
            handle.setDecommittedPages(0b10);

        // Every sweep draws one secret, with or without a list.
        WeakRandom random = heap().heapRandom();
        for (unsigned sweep = 0; sweep < c.sweeps; ++sweep)
            random.getUint64();

        FreeList list(cellSize);
        for (unsigned sweep = 0; sweep < c.sweeps; ++sweep) {
            if (sweep) {
                setBit(handle, BlockBit::Destructible, true);
                setBit(handle, BlockBit::Empty, c.flaggedEmpty);
            }
            handle.sweep(c.toFreeList ? &list : nullptr);
        }

        WeakRandom after = heap().heapRandom();
        EXPECT_EQ(after.getUint64(), random.getUint64());
        EXPECT_EQ(cellIndices(handle, sweeper.destroyed), c.destroyed);
        // Destroyed cells are zapped; a run's first cell then holds its
        // link, and scribbling covers the zaps.
        for (unsigned i : c.destroyed) {
            auto* words = reinterpret_cast<uint32_t*>(cellAt(handle, i));
            if (!c.scribble) {
                EXPECT_EQ(words[0], 0u) << i;
            }
            if (!c.toFreeList) {
                EXPECT_EQ(words[2], MarkedBlock::zapReasonDestructed) << i;
            }
        }
        EXPECT_EQ(bit(handle, BlockBit::Empty), c.emptyAfter);
        EXPECT_EQ(bit(handle, BlockBit::Destructible), c.destructibleAfter);
        EXPECT_FALSE(bit(handle, BlockBit::Unswept));
        EXPECT_EQ(handle.isFreeListed(), c.toFreeList);
        if (!c.toFreeList)
            continue;

        Runs runs;
        uint32_t total = 0;
        for (auto [start, length] : intervals(list)) {
            runs.push_back({ (start - cellAt(handle, 0)) / cellSize, length / cellSize });
            total += length;
            if (c.scribble) {
                for (uint32_t offset = 0; offset < length; offset += 8) {
                    if (offset != FreeList::linkOffset) {
                        EXPECT_EQ(*reinterpret_cast<uint64_t*>(start + offset), MarkedBlock::scribbleWord) << offset;
                    }
                }
            }
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(list.originalSize(), total);
        if (c.newlyAllocatedCurrent) {
            EXPECT_EQ(header.m_newlyAllocatedVersion, nullVersion);
        }
        handle.stopAllocating(list, false);
    }
    Options::scribbleFreeCells() = false;
}

TEST_F(CellSweeperTest, NoDestroyRuleRunsUnderALockWhileMarking)
{
    MarkedBlock::Handle& handle = addDestructibleBlock(DestructionMode::NeedsDestruction);
    heap().setCollectionScope(CollectionScope::Full);
    space().beginMarking();
    MarkedBlock::Header& header = handle.block().header();
    header.m_markingVersion = space().markingVersion();
    header.m_marks.set(handle.startAtom());
    setBit(handle, BlockBit::Empty, false);
    setBit(handle, BlockBit::Destructible, true);
    setBit(handle, BlockBit::Unswept, true);
    uint32_t acquisitions = handle.block().lock().count();
    handle.sweep(nullptr);
    // The sweep took the block lock and gave it back; the rule saw neither lock held.
    EXPECT_EQ(handle.block().lock().count(), acquisitions + 1);
    EXPECT_FALSE(handle.block().lock().isHeld());
    EXPECT_EQ(m_needs.destroyed.size(), handle.cellsPerBlock() - 1);
    space().endMarking();
    heap().setCollectionScope(std::nullopt);
}

MarkedBlock::Handle* s_handleToDump;

void dumpBitsThenCrashReason(int reason)
{
    KTL::StringPrintStream out;
    s_handleToDump->dumpState(out);
    fprintf(stderr, "%s\ncrash reason %d\n", out.toCString().data(), reason);
}

TEST_F(CellSweeperTest, MarksInAnEmptyBlockEndEverySweepFormWithNoBitChanged)
{
    // The destroying forms that can see valid marks in a block flagged empty:
    // the two specialised ones and the general one.
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        MarkedBlock::Handle& handle = addDestructibleBlock(DestructionMode::NeedsDestruction);
        MarkedBlock::Header& header = handle.block().header();
        header.m_markingVersion = space().markingVersion();
        header.m_marks.set(handle.startAtom() + 4 * handle.atomsPerCell());
        setBit(handle, BlockBit::Destructible, true);
        setBit(handle, BlockBit::Unswept, true);
        std::string pattern = "^Block 0x[0-9A-F]+: marks not empty!\nBlock lock is held: false\nMarking version of block: 2\nMarking version of heap: 2\n"
                              "Live:YES, Empty:YES, Allocated:no, CanAllocate:no, Destructible:YES, Eden:no, Unswept:YES, InUse:YES, MarkingNotEmpty:no, MarkingRetired:no\n"
                              "crash reason 1272\n$";
        EXPECT_EXIT({
            s_handleToDump = &handle;
            setCrashReasonObserverForTesting(dumpBitsThenCrashReason);
            FreeList list(cellSize);
            auto none = [](HeapCell*) {};
            if (form == 0)
                (handle.sweepCellsSpecialized<true, false, true>(nullptr, none));
            else if (form == 1)
                (handle.sweepCellsSpecialized<true, true, true>(&list, none));
            else
                handle.sweepCellsGeneral(&list, none);
        },
            ::testing::KilledBySignal(SIGABRT), pattern);
        header.m_marks.clearAll();
    }
}

TEST_F(CellSweeperTest, ASweepThatNeitherDestroysNorBuildsAListEndsTheProcess)
{
    MarkedBlock::Handle& handle = addBlock(makeDirectory(cellSize));
    EXPECT_CRASH_REASON(handle.sweepCellsGeneral(s_noFreeList, [](HeapCell*) {}), 252);
}

// One block state, copied into two blocks of the same directory: cell
// contents, bitmaps, versions and directory bits.
struct BlockState {
    bool flaggedEmpty;
    bool marksCurrent;
    bool unswept;
    std::vector<unsigned> live;
    std::vector<unsigned> zapped;
};

TEST_F(CellSweeperTest, SpecialisedFormsGiveTheGeneralResult)
{
    WeakRandom random(20261217);
    auto sweepBoth = [&](size_t size, const BlockState& state, bool toFreeList, const auto& specialised) {
        DestructionMode mode = random.getUint32(2) ? DestructionMode::MayNeedDestruction : DestructionMode::NeedsDestruction;
        BlockDirectory& directory = makeDirectory(size, makeSubspace({ mode, HeapCellKind::JSCell }, &m_needs));
        MarkedBlock::Handle* handles[2] = { &addBlock(directory), &addBlock(directory) };
        std::vector<ptrdiff_t> destroyed[2];
        FreeList lists[2] = { FreeList(size), FreeList(size) };
        uint32_t seed = random.getUint32();
        for (int which = 0; which < 2; ++which) {
            MarkedBlock::Handle& handle = *handles[which];
            memset(cellAt(handle, 0), 0, handle.cellsPerBlock() * handle.cellSize());
            for (unsigned i = 0; i < handle.cellsPerBlock(); ++i)
                *reinterpret_cast<uint32_t*>(cellAt(handle, i)) = 0x100 + i;
            for (unsigned i : state.zapped)
                *reinterpret_cast<uint32_t*>(cellAt(handle, i)) = 0;
            MarkedBlock::Header& header = handle.block().header();
            header.m_markingVersion = state.marksCurrent ? space().markingVersion() : nullVersion;
            for (unsigned i : state.live)
                header.m_marks.set(handle.startAtom() + i * handle.atomsPerCell());
            setBit(handle, BlockBit::Empty, state.flaggedEmpty);
            setBit(handle, BlockBit::Destructible, true);
            setBit(handle, BlockBit::Unswept, state.unswept);
            // The same secret for both.
            heap().heapRandom().setSeed(seed);
            auto record = [&](HeapCell* cell) { destroyed[which].push_back(reinterpret_cast<char*>(cell) - reinterpret_cast<char*>(&handle.block())); };
            FreeList* list = toFreeList ? &lists[which] : s_noFreeList;
            if (which)
                handle.sweepCellsGeneral(list, record);
            else
                specialised(handle, list, record);
        }
        EXPECT_EQ(destroyed[0], destroyed[1]);
        for (unsigned i = 0; i < numberOfBlockBits; ++i)
            EXPECT_EQ(bit(*handles[0], static_cast<BlockBit>(i)), bit(*handles[1], static_cast<BlockBit>(i))) << blockBitName(static_cast<BlockBit>(i));
        EXPECT_EQ(handles[0]->isFreeListed(), handles[1]->isFreeListed());
        // Identical payloads: zaps and link words included.
        EXPECT_EQ(memcmp(cellAt(*handles[0], 0), cellAt(*handles[1], 0), handles[0]->cellsPerBlock() * handles[0]->cellSize()), 0);
        ptrdiff_t distance = reinterpret_cast<char*>(&handles[1]->block()) - reinterpret_cast<char*>(&handles[0]->block());
        EXPECT_EQ(lists[0].intervalStart() ? lists[0].intervalStart() + distance : nullptr, lists[1].intervalStart());
        EXPECT_EQ(lists[0].intervalEnd() ? lists[0].intervalEnd() + distance : nullptr, lists[1].intervalEnd());
        EXPECT_EQ(lists[0].originalSize(), lists[1].originalSize());
        EXPECT_EQ(lists[0].secret(), lists[1].secret());
        for (int which = 0; which < 2; ++which) {
            if (toFreeList)
                handles[which]->stopAllocating(lists[which], false);
        }
    };

    const size_t sizes[] = { 16, 32, 48, 64, 112, 400, 1008, 8032 };
    auto randomState = [&](unsigned cells, bool flaggedEmpty, bool marksCurrent) {
        BlockState state { flaggedEmpty, marksCurrent, random.getUint32(4) != 0, {}, {} };
        unsigned liveChance = random.getUint32(4);
        for (unsigned i = 0; i < cells; ++i) {
            // A flagged-empty block with valid marks has none.
            if (!(flaggedEmpty && marksCurrent) && random.getUint32(4) < liveChance)
                state.live.push_back(i);
            if (!random.getUint32(8))
                state.zapped.push_back(i);
        }
        return state;
    };
    auto forEachForm = [&]<bool flaggedEmpty, bool toFreeList, bool marksCurrent>() {
        SCOPED_TRACE(testing::Message() << "empty " << flaggedEmpty << ", free list " << toFreeList << ", marks " << marksCurrent);
        for (unsigned round = 0; round < 12; ++round) {
            size_t size = sizes[random.getUint32(std::size(sizes))];
            BlockState state = randomState(MarkedBlock::Handle::cellsPerBlockFor(size / 16), flaggedEmpty, marksCurrent);
            sweepBoth(size, state, toFreeList, [](MarkedBlock::Handle& handle, FreeList* list, const auto& destroy) {
                handle.sweepCellsSpecialized<flaggedEmpty, toFreeList, marksCurrent>(list, destroy);
            });
        }
    };
    forEachForm.template operator()<false, false, false>();
    forEachForm.template operator()<false, false, true>();
    forEachForm.template operator()<false, true, false>();
    forEachForm.template operator()<false, true, true>();
    forEachForm.template operator()<true, false, false>();
    forEachForm.template operator()<true, false, true>();
    forEachForm.template operator()<true, true, false>();
    forEachForm.template operator()<true, true, true>();
}

// Test layouts of the object model: a class record whose first word is its
// destroy operation, and a structure whose second word is its class record.
struct TestClassInfo {
    CellDestroyFunction destroy;
    const char* name;
};

using DestroyCall = std::pair<std::string, char*>;
std::vector<DestroyCall> s_destroyCalls;

void destroyAsAlpha(JSCell* cell) { s_destroyCalls.push_back({ "alpha", reinterpret_cast<char*>(cell) }); }
void destroyAsBeta(JSCell* cell) { s_destroyCalls.push_back({ "beta", reinterpret_cast<char*>(cell) }); }

const TestClassInfo alphaInfo { destroyAsAlpha, "Alpha" };
const TestClassInfo betaInfo { destroyAsBeta, "Beta" };

class CellSweeperKindTest : public CellSweeperTest {
protected:
    void SetUp() override
    {
        CellSweeperTest::SetUp();
        m_savedLayout = cellClassLayout();
        setCellClassLayout({ 8, 0 });
        s_destroyCalls.clear();
    }

    // The process's VMs read the object model's layout.
    void TearDown() override
    {
        // After the heap's teardown, which destroys the cells left.
        CellSweeperTest::TearDown();
        setCellClassLayout(m_savedLayout);
    }
    CellClassLayout m_savedLayout;

    // A block of cellsPerBlock cells of the sweeper's kind, all dead but the
    // given ones, swept once without a free list.
    MarkedBlock::Handle& blockOf(CellSweeper& sweeper, const auto& fillCell, std::initializer_list<unsigned> live = {})
    {
        BlockDirectory& directory = makeDirectory(32, makeSubspace(sweeper.attributes(), &sweeper));
        MarkedBlock::Handle& handle = addBlock(directory);
        for (unsigned i = 0; i < handle.cellsPerBlock(); ++i)
            fillCell(cellAt(handle, i), i);
        MarkedBlock::Header& header = handle.block().header();
        header.m_markingVersion = space().markingVersion();
        for (unsigned i : live)
            header.m_marks.set(handle.startAtom() + i * handle.atomsPerCell());
        setBit(handle, BlockBit::Empty, !live.size());
        setBit(handle, BlockBit::Destructible, true);
        setBit(handle, BlockBit::Unswept, true);
        return handle;
    }

    void sweepAgain(MarkedBlock::Handle& handle)
    {
        setBit(handle, BlockBit::Destructible, true);
        setBit(handle, BlockBit::Unswept, true);
        handle.sweep(nullptr);
    }
};

TEST_F(CellSweeperKindTest, StringBlocksReleaseEachDeadBodyOnce)
{
    StringCellSweeper sweeper({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell });
    String body = StringImpl::create("sweep", 5);
    StringImpl* impl = body.impl();
    MarkedBlock::Handle& handle = blockOf(sweeper, [&](char* cell, unsigned i) {
        reinterpret_cast<uint32_t*>(cell)[0] = 0x100;
        // Every third cell has no body.
        reinterpret_cast<uint64_t*>(cell)[1] = i % 3 ? reinterpret_cast<uint64_t>(impl) : 0;
        if (i % 3)
            impl->ref();
    },
        { 1, 2 });
    unsigned withBody = 0;
    for (unsigned i = 0; i < handle.cellsPerBlock(); ++i)
        withBody += i % 3 != 0;
    ASSERT_EQ(impl->refCount(), (1 + withBody) * StringImpl::s_refCountIncrement);

    handle.sweep(nullptr);
    // The two live cells keep theirs.
    EXPECT_EQ(impl->refCount(), 3 * StringImpl::s_refCountIncrement);
    EXPECT_EQ(reinterpret_cast<uint64_t*>(cellAt(handle, 1))[1], reinterpret_cast<uint64_t>(impl));
    // A second sweep finds every dead cell zapped.
    sweepAgain(handle);
    EXPECT_EQ(impl->refCount(), 3 * StringImpl::s_refCountIncrement);

    // One cell on its own: the value word is cleared and the body released.
    char cell[32] = {};
    impl->ref();
    reinterpret_cast<uint64_t*>(cell)[1] = reinterpret_cast<uint64_t>(impl);
    sweeper.destroy(nullptr, reinterpret_cast<JSCell*>(cell));
    EXPECT_EQ(reinterpret_cast<uint64_t*>(cell)[1], 0u);
    EXPECT_EQ(impl->refCount(), 3 * StringImpl::s_refCountIncrement);
    // The teardown destroys the last two.
    m_heap.reset();
    EXPECT_TRUE(impl->hasOneRef());
}

TEST_F(CellSweeperKindTest, RopeCellsWithATaggedFiberReleaseNothing)
{
    RopeStringCellSweeper sweeper({ DestructionMode::MayNeedDestruction, HeapCellKind::JSCell });
    String body = StringImpl::create("rope", 4);
    StringImpl* impl = body.impl();
    uint64_t fiber = 0x7000'0000'1001;
    MarkedBlock::Handle& handle = blockOf(sweeper, [&](char* cell, unsigned i) {
        reinterpret_cast<uint32_t*>(cell)[0] = 0x100;
        if (i < 4) {
            impl->ref();
            reinterpret_cast<uint64_t*>(cell)[1] = reinterpret_cast<uint64_t>(impl);
        } else
            reinterpret_cast<uint64_t*>(cell)[1] = fiber;
    });
    handle.sweep(nullptr);
    EXPECT_TRUE(impl->hasOneRef());

    char cell[32] = {};
    reinterpret_cast<uint64_t*>(cell)[1] = fiber;
    sweeper.destroy(nullptr, reinterpret_cast<JSCell*>(cell));
    EXPECT_EQ(reinterpret_cast<uint64_t*>(cell)[1], fiber);
    m_heap.reset();
}

TEST_F(CellSweeperKindTest, PerClassAndDestructibleObjectRules)
{
    PerClassCellSweeper perClass({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell }, destroyAsBeta);
    MarkedBlock::Handle& perClassBlock = blockOf(perClass, [](char* cell, unsigned) { reinterpret_cast<uint32_t*>(cell)[0] = 0x100; }, { 0 });
    perClassBlock.sweep(nullptr);
    ASSERT_EQ(s_destroyCalls.size(), perClassBlock.cellsPerBlock() - 1);
    EXPECT_EQ(s_destroyCalls.front(), DestroyCall("beta", cellAt(perClassBlock, 1)));
    EXPECT_EQ(s_destroyCalls.back(), DestroyCall("beta", cellAt(perClassBlock, perClassBlock.cellsPerBlock() - 1)));

    // The class in the object's third word, even when its structure's
    // would be another (the structure ID is never decoded).
    s_destroyCalls.clear();
    DestructibleObjectCellSweeper destructible({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell });
    MarkedBlock::Handle& objects = blockOf(destructible, [](char* cell, unsigned i) {
        reinterpret_cast<uint32_t*>(cell)[0] = 0x100;
        reinterpret_cast<const TestClassInfo**>(cell)[2] = i % 2 ? &alphaInfo : &betaInfo;
    });
    objects.sweep(nullptr);
    ASSERT_EQ(s_destroyCalls.size(), objects.cellsPerBlock());
    for (unsigned i = 0; i < objects.cellsPerBlock(); ++i)
        EXPECT_EQ(s_destroyCalls[i], DestroyCall(i % 2 ? "alpha" : "beta", cellAt(objects, i)));
    m_heap.reset();
}

TEST_F(CellSweeperKindTest, TheBaseRuleCallsTheClassOfTheCellsStructure)
{
    // The child needs a process that never reserved or set up what it
    // checks, whatever ran before in this one: it re-runs the program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        reserveStructureHeapOfKB("1048576");
        // Two structures in the region, one per class.
        StructureBlockAllocator structureMemory;
        char* structures = static_cast<char*>(structureMemory.allocateAligned(MarkedBlock::blockSize, MarkedBlock::blockSize));
        CHILD_CHECK(structures);
        reinterpret_cast<const TestClassInfo**>(structures)[1] = &alphaInfo;
        reinterpret_cast<const TestClassInfo**>(structures + 128)[1] = &betaInfo;
        uint32_t alphaID = structureIDFromAddress(structures);
        // A nuked ID decodes to the same structure.
        uint32_t betaID = structureIDFromAddress(structures + 128) | 1;

        CellSweeper sweeper({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell });
        MarkedBlock::Handle& handle = blockOf(sweeper, [&](char* cell, unsigned i) {
            reinterpret_cast<uint32_t*>(cell)[0] = i % 2 ? betaID : alphaID;
            // Ignored by the base rule.
            reinterpret_cast<const TestClassInfo**>(cell)[2] = &betaInfo;
        });
        handle.sweep(nullptr);
        CHILD_CHECK(s_destroyCalls.size() == handle.cellsPerBlock());
        for (unsigned i = 0; i < handle.cellsPerBlock(); ++i)
            CHILD_CHECK(s_destroyCalls[i] == DestroyCall(i % 2 ? "beta" : "alpha", cellAt(handle, i)));

        s_destroyCalls.clear();
        char cell[32] = {};
        reinterpret_cast<uint32_t*>(cell)[0] = alphaID;
        sweeper.destroy(nullptr, reinterpret_cast<JSCell*>(cell));
        CHILD_CHECK(s_destroyCalls.size() == 1 && s_destroyCalls[0].first == std::string("alpha"));
        // destroy leaves the cell as it is.
        CHILD_CHECK(reinterpret_cast<uint32_t*>(cell)[0] == alphaID);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ZVN
