#include "heap/CellState.h"
#include "heap/HeapGraphListener.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/print/StringPrintStream.h"
#include "ktl/text/CString.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

class SlotVisitorTest : public MarkingTest { };

CellState stateOf(const void* cell) { return loadCellState(cell); }

TEST_F(SlotVisitorTest, AppendingMarksGreysAndPushesOnce)
{
    GraphNode* small = node();
    GraphNode* large = node(MarkedSpace::largeCutoff + 1000);
    ASSERT_FALSE(PreciseAllocation::isPreciseCell(small));
    ASSERT_TRUE(PreciseAllocation::isPreciseCell(large));
    beginMarking();
    SlotVisitor& visitor = collectorVisitor();
    EXPECT_EQ(stateOf(small), CellState::White);

    size_t smallSize = MarkedBlock::blockFor(small)->handle().cellSize();
    size_t largeSize = PreciseAllocation::fromCell(large)->cellSize();
    for (JSCell* cell : { static_cast<JSCell*>(small), static_cast<JSCell*>(large) }) {
        EXPECT_FALSE(visitor.isMarked(cell));
        visitor.append(cell);
        EXPECT_TRUE(visitor.isMarked(cell));
        EXPECT_EQ(stateOf(cell), CellState::Grey);
    }
    EXPECT_EQ(visitor.collectorMarkStack().size(), 2u);
    EXPECT_EQ(visitor.visitCount(), 2u);
    EXPECT_EQ(visitor.pendingBytesVisited(), smallSize + largeSize);

    // Already marked: nothing is pushed or counted, even on the slow path.
    visitor.append(small);
    visitor.appendSlow(large);
    visitor.appendHidden(small);
    visitor.append(nullptr);
    EXPECT_EQ(visitor.collectorMarkStack().size(), 2u);
    EXPECT_EQ(visitor.visitCount(), 2u);

    visitor.flushVisitedBytes();
    EXPECT_EQ(heap().visitedBytes().load(), smallSize + largeSize);
    EXPECT_EQ(visitor.pendingBytesVisited(), 0u);
    EXPECT_EQ(visitor.totalBytesVisited(), smallSize + largeSize);
    visitor.clearMarkStacks();
    endMarking();
}

TEST_F(SlotVisitorTest, MarksCountOnlyForTheirMarkingVersion)
{
    GraphNode* cell = node();
    beginMarking();
    collectorVisitor().append(cell);
    EXPECT_TRUE(collectorVisitor().isMarked(cell));
    collectorVisitor().clearMarkStacks();
    endMarking();

    // A new cycle needs no clearing pass: the old mark no longer counts, and
    // the first mark in the block refreshes it.
    beginMarking();
    EXPECT_FALSE(collectorVisitor().isMarked(cell));
    collectorVisitor().append(cell);
    EXPECT_TRUE(collectorVisitor().isMarked(cell));
    EXPECT_EQ(collectorVisitor().collectorMarkStack().size(), 1u);
    collectorVisitor().clearMarkStacks();
    endMarking();
}

TEST_F(SlotVisitorTest, DrainingVisitsChildrenAndBlackensCells)
{
    GraphNode* root = node();
    GraphNode* child = node();
    GraphNode* grandchild = node(MarkedSpace::largeCutoff + 16);
    GraphNode* unreachable = node();
    root->edges[0] = child;
    root->edges[1] = child;
    child->edges[3] = grandchild;
    grandchild->edges[0] = root;
    beginMarking();
    SlotVisitor& visitor = collectorVisitor();
    visitor.setIsInParallelMode(true);
    visitor.append(root);
    visitor.drain();
    visitor.setIsInParallelMode(false);
    for (JSCell* cell : { static_cast<JSCell*>(root), static_cast<JSCell*>(child), static_cast<JSCell*>(grandchild) }) {
        EXPECT_TRUE(visitor.isMarked(cell));
        EXPECT_EQ(stateOf(cell), CellState::Black);
    }
    EXPECT_FALSE(visitor.isMarked(unreachable));
    EXPECT_EQ(stateOf(unreachable), CellState::White);
    EXPECT_TRUE(visitor.collectorMarkStack().isEmpty());
    EXPECT_EQ(visitor.visitCount(), 3u);
    endMarking();
}

TEST_F(SlotVisitorTest, ConservativePointersToAuxiliaryMemoryAreMarkedButNeverPushed)
{
    void* storage = auxiliary(64);
    void* largeStorage = auxiliary(MarkedSpace::largeCutoff + 64);
    GraphNode* cell = node();
    beginMarking();
    SlotVisitor& visitor = collectorVisitor();
    const void* roots[] = { storage, largeStorage, cell, storage };
    visitor.appendConservativeRoots(roots, 4);
    EXPECT_TRUE(visitor.isMarked(storage));
    EXPECT_TRUE(visitor.isMarked(largeStorage));
    EXPECT_TRUE(visitor.isMarked(cell));
    EXPECT_EQ(visitor.visitCount(), 3u);
    EXPECT_EQ(visitor.collectorMarkStack().size(), 1u);
    EXPECT_EQ(visitor.collectorMarkStack().peekLast(), cell);
    EXPECT_EQ(visitor.incrementBytes(), 64u + PreciseAllocation::fromCell(largeStorage)->cellSize());

    // Storage found through an object is marked the same way.
    void* more = auxiliary(32);
    visitor.markAuxiliaryCell(more);
    visitor.markAuxiliaryCell(more);
    EXPECT_TRUE(visitor.isMarked(more));
    EXPECT_EQ(visitor.visitCount(), 4u);
    EXPECT_EQ(visitor.collectorMarkStack().size(), 1u);
    visitor.clearMarkStacks();
    endMarking();
}

TEST_F(SlotVisitorTest, TwoVisitorsAppendingTheSameCellsPushEachOnce)
{
    std::vector<GraphNode*> cells;
    for (unsigned i = 0; i < 3000; ++i)
        cells.push_back(node(i % 7 ? sizeof(GraphNode) : MarkedSpace::largeCutoff + 16));
    beginMarking();
    SlotVisitor& first = collectorVisitor();
    SlotVisitor& second = heap().mutatorVisitor();
    std::atomic<bool> go { false };
    auto appendAll = [&](SlotVisitor& visitor, bool backwards) {
        while (!go.load())
            std::this_thread::yield();
        for (size_t i = 0; i < cells.size(); ++i)
            visitor.append(cells[backwards ? cells.size() - 1 - i : i]);
    };
    std::thread other(appendAll, std::ref(second), true);
    go = true;
    appendAll(first, false);
    other.join();

    EXPECT_EQ(first.collectorMarkStack().size() + second.collectorMarkStack().size(), cells.size());
    EXPECT_EQ(first.visitCount() + second.visitCount(), cells.size());
    for (GraphNode* cell : cells)
        EXPECT_TRUE(first.isMarked(cell));
    first.clearMarkStacks();
    second.clearMarkStacks();
    endMarking();
}

TEST_F(SlotVisitorTest, ExtraMemorySaturatesInsteadOfWrapping)
{
    GraphNode* root = node();
    GraphNode* child = node();
    root->edges[0] = child;
    root->extraMemory = (uint64_t(1) << 63) + 5;
    child->extraMemory = (uint64_t(1) << 63) + 7;
    GraphNode* modest = node();
    modest->extraMemory = 100;
    beginMarking();
    SlotVisitor& visitor = collectorVisitor();
    visitor.setIsInParallelMode(true);
    visitor.append(modest);
    visitor.drain();
    EXPECT_EQ(heap().visitedExtraMemory().load(), 100u);
    visitor.append(root);
    visitor.drain();
    visitor.setIsInParallelMode(false);
    EXPECT_EQ(heap().visitedExtraMemory().load(), UINT64_MAX);

    // Visiting a cell again (not its first visit) counts nothing.
    heap().visitedExtraMemory() = 0;
    visitor.visitChildrenNow(modest);
    visitor.flushExtraMemory();
    EXPECT_EQ(heap().visitedExtraMemory().load(), 0u);
    endMarking();
}

TEST_F(SlotVisitorTest, AVisitRaceQueuesTheCellAgain)
{
    GraphNode* cell = node();
    beginMarking();
    collectorVisitor().append(cell);
    storeCellState(cell, CellState::Black);
    collectorVisitor().noteVisitRace({ cell, "test" });
    EXPECT_EQ(stateOf(cell), CellState::Grey);
    EXPECT_EQ(collector().raceMarkStack().size(), 1u);
    EXPECT_EQ(collector().raceMarkStack().peekLast(), cell);
    collector().raceMarkStack().clear();
    collectorVisitor().clearMarkStacks();
    endMarking();
}

TEST_F(SlotVisitorTest, DumpPrintsBothStacks)
{
    GraphNode* cell = node();
    beginMarking();
    collectorVisitor().append(cell);
    collectorVisitor().mutatorMarkStack().append(nullptr);
    StringPrintStream out;
    collectorVisitor().dump(out);
    char digits[KTL::pointerTextBufferSize];
    KTL::formatPointerDigits(digits, cell);
    EXPECT_EQ(std::string(out.toCString().data()), std::string("Collector: [<") + digits + ", GraphNode>], Mutator: [(null)]");
    collectorVisitor().clearMarkStacks();
    endMarking();
}

class RecordingListener final : public HeapGraphListener {
public:
    void noteNode(JSCell* cell) final { nodes.push_back(cell); }
    void noteEdge(JSCell* from, JSCell* to, RootReason reason) final { edges.push_back({ from, to, reason }); }
    struct Edge {
        JSCell* from;
        JSCell* to;
        RootReason reason;
    };
    std::vector<JSCell*> nodes;
    std::vector<Edge> edges;
};

TEST_F(SlotVisitorTest, AnInstalledListenerHearsEveryEdgeAndFirstVisit)
{
    GraphNode* root = node();
    GraphNode* child = node();
    root->edges[0] = child;
    root->edges[1] = child;
    RecordingListener listener;
    heap().setHeapGraphListener(&listener);
    beginMarking();
    SlotVisitor& visitor = collectorVisitor();
    ASSERT_TRUE(visitor.isAnalyzingHeap());
    visitor.setRootReason(RootReason::StrongHandles);
    visitor.append(root);
    visitor.appendHidden(node());
    visitor.setIsInParallelMode(true);
    visitor.drain();
    visitor.setIsInParallelMode(false);

    ASSERT_EQ(listener.edges.size(), 3u);
    EXPECT_EQ(listener.edges[0].from, nullptr);
    EXPECT_EQ(listener.edges[0].to, root);
    EXPECT_EQ(listener.edges[0].reason, RootReason::StrongHandles);
    // The second edge to the marked child is reported too.
    EXPECT_EQ(listener.edges[1].from, root);
    EXPECT_EQ(listener.edges[2].from, root);
    EXPECT_EQ(listener.edges[2].to, child);
    EXPECT_EQ(listener.nodes.size(), 3u);
    heap().setHeapGraphListener(nullptr);
    endMarking();
}

TEST(RootReason, PrintsItsName)
{
    EXPECT_STREQ(rootReasonName(RootReason::None), "None");
    EXPECT_STREQ(rootReasonName(RootReason::ConservativeScan), "ConservativeScan");
    EXPECT_STREQ(rootReasonName(RootReason::PinballCompletionConservativeRoots), "PinballCompletionConservativeRoots");
    EXPECT_STREQ(rootReasonName(static_cast<RootReason>(18)), "None");
}

class SlotVisitorDeathTest : public MarkingTest { };

TEST_F(SlotVisitorDeathTest, AConservativePointerToACellWithoutStructureEndsTheProcess)
{
    GraphNode* zero = node();
    GraphNode* nuked = node();
    zero->setStructureIDDirectly(StructureID());
    nuked->setStructureIDDirectly(nuked->structureID().nuke());
    beginMarking();
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(printCrashReason);
        collectorVisitor().appendConservativePointer(zero);
    },
        ::testing::KilledBySignal(SIGABRT), "GC scan found corrupt object: structureID is zero!\nGC type: Full\nObject at: 0x.*Structure ID: 0 .*Is marked: true.*Heap marking version.*crash reason 1272\n");
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(printCrashReason);
        collectorVisitor().appendConservativePointer(nuked);
    },
        ::testing::KilledBySignal(SIGABRT), "GC scan found object in bad state: structureID is nuked!.*crash reason 1272\n");
    endMarking();
}

TEST_F(SlotVisitorDeathTest, QueueingAConstraintTaskOutsideAConstraintEndsTheProcess)
{
    EXPECT_CRASH_REASON(collectorVisitor().queueConstraintTask(nullptr), 825);
}

} // namespace
} // namespace ZVN
