#include "heap/MarkedBlockInlines.h"
#include "heap/PrimitiveDizizuviAllocator.h"
#include "heap/tests/BlockTestSupport.h"

#include "ktl/print/StringPrintStream.h"
#include "ktl/random/WeakRandom.h"

#include <cstring>
#include <string>
#include <vector>

namespace ZVN {
namespace {

// Destructible cells keep their class record in their third word; the test's
// record has its destroy operation first.
struct TestClassInfo {
    CellDestroyFunction destroy;
};

std::vector<const void*> s_destroyed;

void recordDestroy(JSCell* cell) { s_destroyed.push_back(cell); }

const TestClassInfo s_testClass { recordDestroy };

constexpr size_t cellSize = 48;

// A named block state of destructible cells.
struct BlockState {
    const char* name;
    bool listedEmpty;
    bool destructible;
    // Cells live by their mark bits, and cells already destroyed (first word 0).
    std::vector<unsigned> live;
    std::vector<unsigned> destroyed;
    bool staleMarksOnly { false };
};

class DestructibleSweepTest : public BlockTest {
protected:
    void SetUp() override
    {
        BlockTest::SetUp();
        m_savedLayout = cellClassLayout();
        setCellClassLayout({ 8, 0 });
        s_destroyed.clear();
    }

    // The process's VMs read the object model's layout.
    void TearDown() override
    {
        // After the heap's teardown, which destroys the cells left.
        BlockTest::TearDown();
        setCellClassLayout(m_savedLayout);
    }
    CellClassLayout m_savedLayout;

    static void setBit(MarkedBlock::Handle& handle, BlockBit bit, bool value)
    {
        Locker locker { handle.directory()->bitvectorLock() };
        handle.directory()->setBit(bit, handle.index(), value);
    }

    // A block in its own directory of a subspace whose sweeper is the
    // destructible-object rule, filled as the state says.
    MarkedBlock::Handle& blockIn(const BlockState& state, bool marksCurrent, DestructionMode mode = DestructionMode::NeedsDestruction)
    {
        BlockDirectory& directory = makeDirectory(cellSize, makeSubspace({ mode, HeapCellKind::JSCell }, &m_sweeper));
        MarkedBlock::Handle& handle = addBlock(directory);
        memset(cellAt(handle, 0), 0, handle.cellsPerBlock() * handle.cellSize());
        for (unsigned i = 0; i < handle.cellsPerBlock(); ++i) {
            auto* words = reinterpret_cast<uint64_t*>(cellAt(handle, i));
            words[0] = 0x100 + i;
            words[2] = reinterpret_cast<uintptr_t>(&s_testClass);
        }
        for (unsigned i : state.destroyed)
            *reinterpret_cast<uint32_t*>(cellAt(handle, i)) = 0;
        MarkedBlock::Header& header = handle.block().header();
        header.m_markingVersion = marksCurrent ? space().markingVersion() : nullVersion;
        for (unsigned i : state.live)
            header.m_marks.set(handle.startAtom() + i * handle.atomsPerCell());
        setBit(handle, BlockBit::Empty, state.listedEmpty);
        setBit(handle, BlockBit::Destructible, state.destructible);
        setBit(handle, BlockBit::Unswept, true);
        return handle;
    }

    struct Outcome {
        std::vector<ptrdiff_t> destroyCalls;
        std::vector<bool> bits;
        bool freeListed;
        std::vector<uint8_t> payload;
        std::vector<std::pair<ptrdiff_t, uint32_t>> intervals;
        uint32_t bytes;
        uint64_t secret;
    };

    Outcome outcomeOf(MarkedBlock::Handle& handle, FreeList* list)
    {
        Outcome outcome;
        char* base = reinterpret_cast<char*>(&handle.block());
        for (const void* cell : s_destroyed)
            outcome.destroyCalls.push_back(static_cast<const char*>(cell) - base);
        s_destroyed.clear();
        for (unsigned i = 0; i < numberOfBlockBits; ++i)
            outcome.bits.push_back(bit(handle, static_cast<BlockBit>(i)));
        outcome.freeListed = handle.isFreeListed();
        char* payload = cellAt(handle, 0);
        outcome.payload.assign(payload, payload + handle.cellsPerBlock() * handle.cellSize());
        outcome.bytes = list ? list->originalSize() : 0;
        outcome.secret = list ? list->secret() : 0;
        if (list) {
            for (auto [start, length] : intervals(*list))
                outcome.intervals.push_back({ start - base, length });
            handle.stopAllocating(*list, false);
        }
        return outcome;
    }

    DestructibleObjectCellSweeper m_sweeper { { DestructionMode::NeedsDestruction, HeapCellKind::JSCell } };
};

std::vector<unsigned> cells(unsigned first, unsigned end)
{
    std::vector<unsigned> result;
    for (unsigned i = first; i < end; ++i)
        result.push_back(i);
    return result;
}

// 48-byte cells: 335 of them in a block.
constexpr unsigned lastCell = 334;

const BlockState states[] = {
    { "listed empty", true, true, {}, {} },
    { "listed empty, stale marks", true, true, { 3, 9 }, {}, true },
    { "all live", false, true, cells(0, lastCell + 1), {} },
    { "first and last live", false, true, { 0, lastCell }, {} },
    { "trailing dead run", false, true, cells(0, 10), {} },
    { "already destroyed cells", false, true, { 4, 40 }, { 1, 2, 41, lastCell } },
    { "no Destructible bit", false, false, { 7 }, {} },
    { "listed empty, no Destructible bit", true, false, {}, { 5 } },
};

TEST_F(DestructibleSweepTest, EverySpecialisedSweepGivesTheGenericResult)
{
    auto compare = [&]<bool listedEmpty, bool toFreeList, bool marksCurrent>(const BlockState& state) {
        SCOPED_TRACE(testing::Message() << state.name << ": free list " << toFreeList << ", marks current " << marksCurrent);
        Outcome outcomes[2];
        uint64_t seed = 0x1234 + state.live.size();
        for (int generic = 0; generic < 2; ++generic) {
            MarkedBlock::Handle& handle = blockIn(state, marksCurrent);
            ASSERT_EQ(handle.cellsPerBlock(), lastCell + 1);
            heap().heapRandom().setSeed(seed);
            FreeList list(cellSize);
            // Read back through a volatile so that the optimizer, which sees
            // only the constant null, does not warn about the paths the
            // sweep rules out at run time.
            FreeList* volatile chosen = toFreeList ? &list : nullptr;
            FreeList* target = chosen;
            auto destroy = [&](HeapCell* cell) { m_sweeper.destroy(nullptr, reinterpret_cast<JSCell*>(cell)); };
            if (generic)
                handle.sweepCellsGeneral(target, destroy);
            else
                handle.sweepCellsSpecialized<listedEmpty, toFreeList, marksCurrent>(target, destroy);
            outcomes[generic] = outcomeOf(handle, target);
        }
        EXPECT_EQ(outcomes[0].destroyCalls, outcomes[1].destroyCalls);
        EXPECT_EQ(outcomes[0].bits, outcomes[1].bits);
        EXPECT_EQ(outcomes[0].freeListed, outcomes[1].freeListed);
        EXPECT_TRUE(outcomes[0].payload == outcomes[1].payload);
        EXPECT_EQ(outcomes[0].intervals, outcomes[1].intervals);
        EXPECT_EQ(outcomes[0].bytes, outcomes[1].bytes);
        EXPECT_EQ(outcomes[0].secret, outcomes[1].secret);

        // What the state itself implies: dead cells not yet destroyed are
        // destroyed once, and the free list holds every dead cell.
        size_t live = marksCurrent && !listedEmpty ? state.live.size() : 0;
        size_t dead = lastCell + 1 - live;
        size_t alreadyDestroyed = 0;
        for (unsigned i : state.destroyed)
            alreadyDestroyed += !(marksCurrent && !listedEmpty && std::find(state.live.begin(), state.live.end(), i) != state.live.end());
        EXPECT_EQ(outcomes[1].destroyCalls.size(), dead - alreadyDestroyed);
        if (toFreeList)
            EXPECT_EQ(outcomes[1].bytes, dead * cellSize);
        else
            EXPECT_EQ(outcomes[1].bytes, 0u);
    };

    for (const BlockState& state : states) {
        for (bool marksCurrent : { true, false }) {
            // A block listed empty has no current marks.
            if (marksCurrent && state.listedEmpty && !state.live.empty())
                continue;
            if (!marksCurrent && !state.staleMarksOnly && state.listedEmpty)
                continue;
            if (state.listedEmpty) {
                if (marksCurrent) {
                    compare.template operator()<true, false, true>(state);
                    compare.template operator()<true, true, true>(state);
                } else {
                    compare.template operator()<true, false, false>(state);
                    compare.template operator()<true, true, false>(state);
                }
            } else if (marksCurrent) {
                compare.template operator()<false, false, true>(state);
                compare.template operator()<false, true, true>(state);
            } else {
                compare.template operator()<false, false, false>(state);
                compare.template operator()<false, true, false>(state);
            }
        }
    }
}

TEST_F(DestructibleSweepTest, AFullyLiveBlockSweptToAListGivesTheEmptyList)
{
    MarkedBlock::Handle& handle = blockIn(states[2], true);
    FreeList list(cellSize);
    handle.sweep(&list);
    EXPECT_TRUE(s_destroyed.empty());
    EXPECT_EQ(list.intervalStart(), nullptr);
    EXPECT_EQ(list.intervalEnd(), nullptr);
    EXPECT_EQ(list.originalSize(), 0u);
    EXPECT_TRUE(handle.isFreeListed());
    handle.stopAllocating(list, false);
}

// Through the block's own sweep: a block whose "Destructible" bit is clear
// has its list built and its bits updated, and nothing destroyed.
TEST_F(DestructibleSweepTest, BlocksWithoutDestructibleCellsDestroyNothing)
{
    MarkedBlock::Handle& handle = blockIn(states[6], true);
    FreeList list(cellSize);
    handle.sweep(&list);
    EXPECT_TRUE(s_destroyed.empty());
    EXPECT_EQ(list.originalSize(), lastCell * cellSize);
    EXPECT_FALSE(bit(handle, BlockBit::Unswept));
    EXPECT_FALSE(bit(handle, BlockBit::Empty));
    handle.stopAllocating(list, false);
}

TEST_F(DestructibleSweepTest, ScribblingTakesTheGenericSweepForEveryBlock)
{
    Options::scribbleFreeCells() = true;
    for (const BlockState& state : { states[0], states[3], states[5] }) {
        SCOPED_TRACE(state.name);
        MarkedBlock::Handle& handle = blockIn(state, true);
        FreeList list(cellSize);
        handle.sweep(&list);
        size_t words = 0;
        for (auto [start, length] : intervals(list)) {
            for (uint32_t offset = 0; offset < length; offset += 8) {
                if (offset == FreeList::linkOffset)
                    continue;
                EXPECT_EQ(*reinterpret_cast<uint64_t*>(start + offset), 0xbadbeef0u) << offset;
                ++words;
            }
        }
        EXPECT_GT(words, 0u);
        handle.stopAllocating(list, false);
    }
    Options::scribbleFreeCells() = false;
}

TEST_F(DestructibleSweepTest, ABlockWithoutDestructionSweptWithoutAListEndsTheProcess)
{
    DestructibleObjectCellSweeper sweeper({ DestructionMode::DoesNotNeedDestruction, HeapCellKind::JSCell });
    BlockDirectory& directory = makeDirectory(cellSize, makeSubspace(sweeper.attributes(), &sweeper));
    MarkedBlock::Handle& handle = addBlock(directory);
    FreeList* volatile noList = nullptr;
    EXPECT_CRASH_REASON(sweeper.sweepBlock(handle, noList), 252);
}

TEST_F(DestructibleSweepTest, MarksInABlockListedEmptyEndTheProcessWithTheDiagnostic)
{
    BlockState state { "marked", true, true, {}, {} };
    MarkedBlock::Handle& handle = blockIn(state, true);
    handle.block().header().m_marks.set(handle.startAtom());
    EXPECT_EXIT(m_sweeper.sweepBlock(handle, nullptr), ::testing::KilledBySignal(SIGABRT),
        "Block 0x[0-9A-F]+: marks not empty!\nBlock lock is held: false\nMarking version of block: [0-9]+\nMarking version of heap: [0-9]+\n");
    handle.block().header().m_marks.clearAll();
}

TEST(PrimitiveDizizuviAllocatorTest, PassesEveryRequestToTheGeneralAllocator)
{
    PrimitiveDizizuviAllocator allocator;
    KTL::StringPrintStream out;
    allocator.dump(out);
    EXPECT_STREQ(out.toCString().data(), "PrimitiveDizizuvi");

    for (uint64_t alignment : { 8, 16, 64, 4096, 16384 }) {
        for (uint64_t size : { 8, 100, 1024, 5000 }) {
            void* memory = allocator.allocateAligned(alignment, size);
            ASSERT_NE(memory, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % alignment, 0u) << alignment << " " << size;
            memset(memory, 0xab, size);
            allocator.freeAligned(memory);
        }
    }
    EXPECT_EQ(allocator.allocateAligned(24, 64), nullptr);

    auto* bytes = static_cast<uint8_t*>(allocator.allocate(16));
    ASSERT_NE(bytes, nullptr);
    for (uint8_t i = 0; i < 16; ++i)
        bytes[i] = i;
    bytes = static_cast<uint8_t*>(allocator.reallocate(bytes, 100000));
    ASSERT_NE(bytes, nullptr);
    for (uint8_t i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], i);
    allocator.free(bytes);
    allocator.free(nullptr);
    allocator.freeAligned(nullptr);
}

TEST(PrimitiveDizizuviAllocatorTest, KindNames)
{
    EXPECT_STREQ(dizizuviKindName(DizizuviKind::Primitive), "Primitive");
    EXPECT_STREQ(dizizuviKindName(DizizuviKind::NumberOfKinds), "NumberOfKinds");
    EXPECT_STREQ(dizizuviKindName(static_cast<DizizuviKind>(7)), "");
    EXPECT_STREQ(dizizuviKindName(static_cast<DizizuviKind>(255)), "enum out of range");
    PrimitiveDizizuviAllocator other(static_cast<DizizuviKind>(1));
    KTL::StringPrintStream out;
    other.dump(out);
    EXPECT_STREQ(out.toCString().data(), "NumberOfKindsDizizuvi");
}

TEST(PrimitiveDizizuviAllocatorTest, AnotherKindEndsTheProcess)
{
    PrimitiveDizizuviAllocator other(DizizuviKind::NumberOfKinds);
    // Freeing nothing returns before the kind is looked at.
    other.free(nullptr);
    other.freeAligned(nullptr);
    EXPECT_DEATH(other.allocate(8), "");
    EXPECT_DEATH(other.allocateAligned(16, 32), "");
    EXPECT_DEATH(other.reallocate(nullptr, 8), "");
    int block;
    EXPECT_DEATH(other.free(&block), "");
}

TEST(PrimitiveDizizuviAllocatorTest, EveryHeapHasOneOfThePrimitiveKind)
{
    initializeOptionsForTesting();
    Heap heap;
    KTL::StringPrintStream out;
    heap.primitiveDizizuviAllocator().dump(out);
    EXPECT_STREQ(out.toCString().data(), "PrimitiveDizizuvi");
}

} // namespace
} // namespace ZVN
