// Cell sets of per-class subspaces: membership by atom bit and lower-tier
// bit, bitmaps made once per block even when threads race, and the sets
// following their subspace's blocks through growth, removal and sweeps.

#include "heap/ExecutableSubspace.h"
#include "heap/HandleSet.h"
#include "heap/HeapClient.h"
#include "heap/SubspaceCellSet.h"
#include "heap/tests/DeadStack.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Thread.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

// A plain row whose cells hold a GraphNode.
constexpr ClassSpace nodeRow = ClassSpace::JSAsyncGenerator;

class SubspaceCellSetTest : public MarkingTest {
protected:
    void TearDown() override
    {
        m_client.reset();
        if (m_heap && heap().hasHeapAccess())
            heap().giveUpAccess();
        MarkingTest::TearDown();
    }

    HeapClient& client()
    {
        if (!m_client)
            m_client = std::make_unique<HeapClient>(heap());
        return *m_client;
    }

    GraphNode* makeNode() { return new (client().allocateCell<nodeRow, GraphNode>()) GraphNode(vm(), nodeStructure()); }

    // Cells of the row until count of them are in blocks (the lower-tier
    // cells come first).
    std::vector<GraphNode*> makeBlockNodes(size_t count)
    {
        std::vector<GraphNode*> nodes;
        while (nodes.size() < count) {
            GraphNode* node = makeNode();
            if (!PreciseAllocation::isPreciseCell(node))
                nodes.push_back(node);
        }
        return nodes;
    }

    PerClassSubspace& nodeSubspace() { return *heap().classSpace(nodeRow); }

    static unsigned slotOf(const void* cell) { return MarkedBlock::blockFor(cell)->handle().index(); }

    std::unique_ptr<HeapClient> m_client;
};

TEST_F(SubspaceCellSetTest, AddingAndRemovingBlockCellsAndLowerTierCells)
{
    GraphNode* lowerTier = makeNode();
    ASSERT_TRUE(PreciseAllocation::isPreciseCell(lowerTier));
    std::vector<GraphNode*> nodes = makeBlockNodes(3);
    SubspaceCellSet set(nodeSubspace());
    unsigned slot = slotOf(nodes[0]);
    ASSERT_EQ(slotOf(nodes[1]), slot);

    // The first cell of a block makes its bitmap and block bit.
    EXPECT_FALSE(set.hasBlockBit(slot));
    EXPECT_EQ(set.bitmapAt(slot), nullptr);
    set.add(nodes[0]);
    EXPECT_TRUE(set.hasBlockBit(slot));
    SubspaceCellSet::Bitmap* bitmap = set.bitmapAt(slot);
    ASSERT_NE(bitmap, nullptr);
    set.add(nodes[1]);
    EXPECT_EQ(set.bitmapAt(slot), bitmap);
    EXPECT_TRUE(set.contains(nodes[0]));
    EXPECT_TRUE(set.contains(nodes[1]));
    EXPECT_FALSE(set.contains(nodes[2]));
    unsigned atom = MarkedBlock::atomNumber(nodes[1]);
    EXPECT_TRUE(bitmap->words[atom / 64].load() & (uint64_t(1) << (atom % 64)));

    // A lower-tier cell sets only the bit of its index.
    set.add(lowerTier);
    EXPECT_EQ(set.lowerTierBits(), uint32_t(1) << PreciseAllocation::fromCell(lowerTier)->slotIndex());
    EXPECT_TRUE(set.contains(lowerTier));

    // Removal clears the cell's bit; the block keeps its bit and bitmap.
    set.remove(nodes[0]);
    set.remove(lowerTier);
    EXPECT_FALSE(set.contains(nodes[0]));
    EXPECT_TRUE(set.contains(nodes[1]));
    EXPECT_FALSE(set.contains(lowerTier));
    EXPECT_EQ(set.lowerTierBits(), 0u);
    EXPECT_TRUE(set.hasBlockBit(slot));
    EXPECT_EQ(set.bitmapAt(slot), bitmap);
    // Removing from a block without a bitmap changes nothing.
    set.remove(nodes[1]);
    set.remove(nodes[1]);
    EXPECT_FALSE(set.contains(nodes[1]));
}

TEST_F(SubspaceCellSetTest, SetsGrowWithTheDirectoryAndJoinTheirSubspaceInOrder)
{
    makeNode();
    PerClassSubspace& subspace = nodeSubspace();
    SubspaceCellSet first(subspace);
    EXPECT_EQ(first.blockBitsLength(), 0u);
    std::vector<GraphNode*> nodes = makeBlockNodes(2000);
    SubspaceCellSet second(subspace);
    ASSERT_EQ(subspace.cellSets().size(), 2u);
    EXPECT_EQ(subspace.cellSets()[0], &first);
    EXPECT_EQ(subspace.cellSets()[1], &second);

    // Every slot the directory has room for, clear and without a bitmap.
    unsigned capacity = subspace.directory().blockCapacity();
    EXPECT_GE(subspace.directory().numberOfBlockEntries(), 10u);
    for (SubspaceCellSet* set : { &first, &second }) {
        EXPECT_EQ(set->blockBitsLength(), capacity);
        for (unsigned slot = 0; slot < capacity; ++slot) {
            EXPECT_FALSE(set->hasBlockBit(slot));
            EXPECT_EQ(set->bitmapAt(slot), nullptr);
        }
    }
    // Cells of the last block find their entries.
    first.add(nodes.back());
    EXPECT_TRUE(first.contains(nodes.back()));
    EXPECT_FALSE(second.contains(nodes.back()));

    {
        SubspaceCellSet third(subspace);
        EXPECT_EQ(subspace.cellSets().size(), 3u);
    }
    EXPECT_EQ(subspace.cellSets().size(), 2u);
}

TEST_F(SubspaceCellSetTest, ThreadsAddingTheFirstCellsOfABlockShareOneBitmap)
{
    std::vector<GraphNode*> nodes = makeBlockNodes(2000);
    // Pairs of cells of one block, one block per round.
    std::vector<std::pair<GraphNode*, GraphNode*>> pairs;
    for (size_t i = 1; i < nodes.size(); ++i) {
        if (slotOf(nodes[i]) != slotOf(nodes[i - 1]) && i + 1 < nodes.size() && slotOf(nodes[i + 1]) == slotOf(nodes[i]))
            pairs.push_back({ nodes[i], nodes[i + 1] });
    }
    ASSERT_GE(pairs.size(), 5u);
    SubspaceCellSet set(nodeSubspace());
    for (auto [a, b] : pairs) {
        std::atomic<unsigned> ready { 0 };
        auto adder = [&](GraphNode* cell) {
            ready.fetch_add(1);
            while (ready.load() < 2) { }
            set.add(cell);
        };
        std::thread first(adder, a);
        std::thread second(adder, b);
        first.join();
        second.join();
        EXPECT_TRUE(set.contains(a));
        EXPECT_TRUE(set.contains(b));
        EXPECT_TRUE(set.hasBlockBit(slotOf(a)));
    }
}

TEST_F(SubspaceCellSetTest, ARemovedBlockLeavesTheSetAndItsSlotStartsEmpty)
{
    std::vector<GraphNode*> nodes = makeBlockNodes(1);
    SubspaceCellSet set(nodeSubspace());
    set.add(nodes[0]);
    MarkedBlock::Handle& handle = MarkedBlock::blockFor(nodes[0])->handle();
    unsigned slot = handle.index();
    ASSERT_TRUE(set.hasBlockBit(slot));

    client().allocatorFor(nodeRow)->stopAllocatingForGood();
    space().freeBlock(&handle);
    EXPECT_FALSE(set.hasBlockBit(slot));
    EXPECT_EQ(set.bitmapAt(slot), nullptr);

    // The next block takes the freed slot, with nothing in the set.
    GraphNode* next = makeBlockNodes(1)[0];
    ASSERT_EQ(slotOf(next), slot);
    EXPECT_FALSE(set.contains(next));
    EXPECT_FALSE(set.hasBlockBit(slot));
    EXPECT_EQ(set.bitmapAt(slot), nullptr);
}

// The first cells made live (every third one); the later blocks die whole.
NEVER_INLINE static void makeMembers(const std::vector<GraphNode*>& nodes, SubspaceCellSet& set, Heap& heap, std::vector<HandleSlot>& kept, std::set<void*>& keptCells)
{
    for (size_t i = 0; i < nodes.size(); ++i) {
        set.add(nodes[i]);
        if (i < 300 && !(i % 3)) {
            HandleSlot slot = heap.handleSet().allocate();
            *slot = reinterpret_cast<uint64_t>(nodes[i]);
            kept.push_back(slot);
            keptCells.insert(nodes[i]);
        }
    }
}

// The sweep of a block into a free list keeps the members that marking found
// alive and drops a block that died whole.
TEST_F(SubspaceCellSetTest, SweepsKeepOnlyTheLiveMembers)
{
    bool savedUseGC = Options::useGC();
    Options::useGC() = true;
    Options::numberOfGCMarkers() = 1;
    Heap& heap = this->heap();
    client();
    heap.allowCollections();
    heap.threadGroup().addCurrentThread();
    heap.takeAccess();

    std::vector<HandleSlot> kept;
    std::set<void*> keptCells;
    std::unique_ptr<SubspaceCellSet> set;
    {
        std::vector<GraphNode*> nodes = makeBlockNodes(1500);
        set = std::make_unique<SubspaceCellSet>(nodeSubspace());
        makeMembers(nodes, *set, heap, kept, keptCells);
        memset(static_cast<void*>(nodes.data()), 0, nodes.size() * sizeof(GraphNode*));
    }
    unsigned blocksBefore = 0;
    for (unsigned slot = 0; slot < set->blockBitsLength(); ++slot)
        blocksBefore += set->hasBlockBit(slot);
    EXPECT_GE(blocksBefore, 5u);

    clearDeadStack();
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    // What a block does when a sweep into a free list starts.
    BlockDirectory& directory = nodeSubspace().directory();
    for (unsigned slot = 0; slot < set->blockBitsLength(); ++slot) {
        if (MarkedBlock::Handle* handle = directory.blockAt(slot))
            nodeSubspace().didBeginSweepingToFreeList(handle);
    }

    std::set<void*> members;
    set->forEachMember([&](void* cell) { members.insert(cell); });
    for (void* cell : keptCells)
        EXPECT_TRUE(members.count(cell)) << cell;
    // A stale stack copy may keep a few dead cells alive.
    size_t extra = 0;
    for (void* cell : members)
        extra += !keptCells.count(cell);
    EXPECT_LE(extra, 4u);
    unsigned blocksAfter = 0;
    for (unsigned slot = 0; slot < set->blockBitsLength(); ++slot) {
        blocksAfter += set->hasBlockBit(slot);
        EXPECT_EQ(set->hasBlockBit(slot), !!set->bitmapAt(slot));
    }
    EXPECT_LT(blocksAfter, blocksBefore);
    EXPECT_GE(blocksAfter, 1u);

    set.reset();
    for (HandleSlot slot : kept)
        heap.handleSet().deallocate(slot);
    heap.giveUpAccess();
    Options::useGC() = savedUseGC;
}

TEST_F(SubspaceCellSetTest, ExecutableSpacesCarryTheirSets)
{
    Heap& heap = this->heap();
    struct Case {
        ClassSpace space;
        size_t sets;
    };
    const Case cases[] = {
        { ClassSpace::FunctionExecutable, 3 },
        { ClassSpace::ProgramExecutable, 3 },
        { ClassSpace::UnlinkedFunctionExecutable, 1 },
        { ClassSpace::NativeExecutable, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(classSpaceRow(c.space).name);
        ASSERT_NE(heap.classSpace(c.space), nullptr);
        EXPECT_EQ(heap.classSpace(c.space)->cellSets().size(), c.sets);
    }
    auto* functions = dynamic_cast<ExecutableSubspace*>(heap.classSpace(ClassSpace::FunctionExecutable));
    ASSERT_NE(functions, nullptr);
    const Vector<SubspaceCellSet*>& sets = functions->cellSets();
    EXPECT_EQ(sets[0], &functions->cellsWithCode);
    EXPECT_EQ(sets[1], &functions->cellsWithConstraints);
    EXPECT_EQ(sets[2], &functions->cellsToFinalize);

    // The lazy executable rows make executable spaces on their first cell.
    new (client().allocateCell<ClassSpace::EvalExecutable, GraphNode>()) GraphNode(vm(), nodeStructure());
    auto* evals = dynamic_cast<ExecutableSubspace*>(heap.classSpace(ClassSpace::EvalExecutable));
    ASSERT_NE(evals, nullptr);
    EXPECT_EQ(evals->cellSets().size(), 3u);
    EXPECT_EQ(evals->cellsWithCode.blockBitsLength(), 0u);
    EXPECT_NE(dynamic_cast<CellSetSubspace*>(heap.classSpace(ClassSpace::UnlinkedFunctionExecutable)), nullptr);
}

} // namespace
} // namespace ZVN
