#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/random/WeakRandom.h"

#include <vector>

namespace ZVN {
namespace {

class ParallelMarking : public MarkingTest { };

struct Graph {
    std::vector<GraphNode*> nodes;
    std::vector<GraphNode*> roots;
    std::vector<bool> reachable;
};

// Random nodes, some large, with random edges, and what a plain reference
// walk from the roots reaches.
template<typename MakeNode>
Graph makeGraph(const MakeNode& makeNode, unsigned seed, size_t nodeCount)
{
    WeakRandom random(seed);
    Graph graph;
    for (size_t i = 0; i < nodeCount; ++i)
        graph.nodes.push_back(makeNode(random.getUint32(40) ? sizeof(GraphNode) : MarkedSpace::largeCutoff + 16 * random.getUint32(8)));
    for (GraphNode* node : graph.nodes) {
        for (JSCell*& edge : node->edges)
            edge = random.getUint32(5) ? graph.nodes[random.getUint32(nodeCount)] : nullptr;
    }
    for (size_t i = 0; i < nodeCount / 200 + 1; ++i)
        graph.roots.push_back(graph.nodes[random.getUint32(nodeCount)]);

    graph.reachable.assign(nodeCount, false);
    auto indexOf = [&](JSCell* cell) {
        for (size_t i = 0; i < nodeCount; ++i) {
            if (graph.nodes[i] == cell)
                return i;
        }
        return nodeCount;
    };
    std::vector<size_t> stack;
    for (GraphNode* root : graph.roots)
        stack.push_back(indexOf(root));
    while (!stack.empty()) {
        size_t index = stack.back();
        stack.pop_back();
        if (graph.reachable[index])
            continue;
        graph.reachable[index] = true;
        for (JSCell* edge : graph.nodes[index]->edges) {
            if (edge)
                stack.push_back(indexOf(edge));
        }
    }
    return graph;
}

TEST_F(ParallelMarking, MarksExactlyWhatTheRootsReachWithAnyNumberOfMarkers)
{
    for (unsigned markers : { 1u, 2u, 4u }) {
        for (unsigned scans : { 100u, 3u }) {
            resetHeap();
            Options::numberOfGCMarkers() = markers;
            Options::minimumNumberOfScansBetweenRebalance() = scans;
            Graph graph = makeGraph([&](size_t size) { return node(size); }, markers * 31 + scans, 6000);
            ASSERT_EQ(collector().parallelVisitors().size(), markers - 1);

            beginMarking();
            SlotVisitor& master = collectorVisitor();
            master.setIsInParallelMode(true);
            collector().startParallelHelpers();
            for (GraphNode* root : graph.roots)
                master.append(root);
            EXPECT_EQ(master.drainWhileHelpersRun(), SlotVisitor::SharedDrainResult::Done);
            collector().stopParallelHelpers();
            master.setIsInParallelMode(false);

            size_t marked = 0;
            for (size_t i = 0; i < graph.nodes.size(); ++i) {
                EXPECT_EQ(master.isMarked(graph.nodes[i]), graph.reachable[i]) << markers << " markers, node " << i;
                marked += graph.reachable[i];
            }
            EXPECT_TRUE(master.reachedTermination());
            EXPECT_TRUE(collector().sharedCollectorMarkStack().isEmpty());
            EXPECT_TRUE(collector().sharedMutatorMarkStack().isEmpty());
            uint64_t visits = 0;
            for (SlotVisitor* visitor : collector().allSlotVisitors()) {
                EXPECT_TRUE(visitor->collectorMarkStack().isEmpty());
                EXPECT_TRUE(visitor->mutatorMarkStack().isEmpty());
                visits += visitor->visitCount();
            }
            // Each reachable cell was pushed and visited exactly once.
            EXPECT_EQ(visits, marked) << markers << " markers";
            EXPECT_EQ(collector().numberOfActiveParallelMarkers(), 0u);
            endMarking();
        }
    }
}

TEST_F(ParallelMarking, TheMasterWaitsForHelpersWhileTheMutatorRuns)
{
    Options::numberOfGCMarkers() = 3;
    Graph graph = makeGraph([&](size_t size) { return node(size); }, 7, 3000);
    heap().setAccessStateForTesting(Heap::HasAccess);
    beginMarking();
    SlotVisitor& master = collectorVisitor();
    collector().startParallelHelpers();
    for (GraphNode* root : graph.roots)
        master.append(root);
    // The master gives all its work away and waits for termination.
    EXPECT_EQ(master.drainWhileHelpersRun(), SlotVisitor::SharedDrainResult::Done);
    collector().stopParallelHelpers();
    // It only marked the roots it appended; the helpers visited the rest.
    EXPECT_LE(master.visitCount(), graph.roots.size());
    for (size_t i = 0; i < graph.nodes.size(); ++i)
        EXPECT_EQ(master.isMarked(graph.nodes[i]), graph.reachable[i]) << i;
    EXPECT_TRUE(master.reachedTermination());
    heap().setAccessStateForTesting(0);
    endMarking();
}

TEST_F(ParallelMarking, DrainingWithATimeOutOfZeroVisitsNothing)
{
    GraphNode* root = node();
    root->edges[0] = node();
    beginMarking();
    SlotVisitor& visitor = collectorVisitor();
    visitor.setIsInParallelMode(true);
    visitor.append(root);
    visitor.drain(MonotonicTime::fromRawSeconds(0));
    EXPECT_EQ(visitor.collectorMarkStack().size(), 1u);
    EXPECT_EQ(visitor.visitCount(), 1u);
    EXPECT_EQ(visitor.drainSharedWork(SlotVisitor::SharedDrainMode::Master, MonotonicTime::fromRawSeconds(0)), SlotVisitor::SharedDrainResult::TimedOut);
    EXPECT_EQ(visitor.drainSharedWork(SlotVisitor::SharedDrainMode::Helper, MonotonicTime::fromRawSeconds(0)), SlotVisitor::SharedDrainResult::TimedOut);
    // A finite time-out in the future behaves like none here.
    EXPECT_EQ(visitor.drainSharedWork(SlotVisitor::SharedDrainMode::Master, MonotonicTime::now() + Seconds(600)), SlotVisitor::SharedDrainResult::Done);
    EXPECT_EQ(visitor.visitCount(), 2u);
    visitor.setIsInParallelMode(false);
    endMarking();
}

TEST_F(ParallelMarking, AnIncrementDrainsUpToItsBudgetAndGivesTheRestAway)
{
    std::vector<GraphNode*> chain;
    for (unsigned i = 0; i < 50; ++i) {
        chain.push_back(node());
        if (i)
            chain[i - 1]->edges[0] = chain[i];
    }
    size_t cellSize = MarkedBlock::blockFor(chain[0])->handle().cellSize();
    beginMarking();
    SlotVisitor& visitor = heap().mutatorVisitor();
    visitor.setIsInParallelMode(true);
    visitor.append(chain[0]);
    visitor.append(node());

    // Nothing requested: nothing taken or visited, own cells go to the
    // shared stacks.
    EXPECT_EQ(visitor.drainIncrement(0), 0u);
    EXPECT_EQ(visitor.collectorMarkStack().size(), 0u);
    EXPECT_EQ(collector().sharedCollectorMarkStack().size(), 2u);
    EXPECT_EQ(visitor.visitCount(), 2u);

    size_t visited = visitor.drainIncrement(10 * cellSize);
    EXPECT_GE(visited, 10 * cellSize);
    EXPECT_LT(visited, 50 * cellSize);
    EXPECT_GT(visitor.visitCount(), 2u);
    EXPECT_LT(visitor.visitCount(), 51u);
    EXPECT_TRUE(visitor.collectorMarkStack().isEmpty());
    EXPECT_FALSE(collector().sharedCollectorMarkStack().isEmpty());

    // The rest, with a budget no increment reaches.
    while (!collector().sharedCollectorMarkStack().isEmpty())
        visitor.drainIncrement(1 << 30);
    for (GraphNode* cell : chain)
        EXPECT_TRUE(visitor.isMarked(cell));
    EXPECT_TRUE(visitor.reachedTermination());
    visitor.setIsInParallelMode(false);
    endMarking();
}

TEST_F(ParallelMarking, DonationSharesOnlyWhenTheSharedStackIsEmpty)
{
    beginMarking();
    SlotVisitor& visitor = collectorVisitor();
    visitor.append(node());
    visitor.donateIfShareable();
    EXPECT_EQ(collector().sharedCollectorMarkStack().size(), 0u);
    for (unsigned i = 0; i < 5; ++i)
        visitor.append(node());
    visitor.donateIfShareable();
    EXPECT_EQ(collector().sharedCollectorMarkStack().size(), 3u);
    EXPECT_EQ(visitor.collectorMarkStack().size(), 3u);
    visitor.donateIfShareable();
    EXPECT_EQ(collector().sharedCollectorMarkStack().size(), 3u);
    visitor.giveAllToShared();
    EXPECT_EQ(collector().sharedCollectorMarkStack().size(), 6u);
    EXPECT_FALSE(visitor.reachedTermination());
    collector().sharedCollectorMarkStack().clear();
    EXPECT_TRUE(visitor.reachedTermination());
    endMarking();
}

class ParallelMarkingDeathTest : public MarkingTest { };

TEST_F(ParallelMarkingDeathTest, DrainingOutsideParallelModeEndsTheProcess)
{
    beginMarking();
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(printCrashReason);
        collectorVisitor().drain();
    },
        ::testing::KilledBySignal(SIGABRT), "FATAL: attempting to drain when not in parallel mode.\ncrash reason 489\n");
    EXPECT_CRASH_REASON(collectorVisitor().drainIncrement(16), 530);
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(printCrashReason);
        collectorVisitor().drainWhileHelpersRun();
    },
        ::testing::KilledBySignal(SIGABRT), "FATAL: Attempting to donate when not in parallel mode.\ncrash reason 780\n");
    endMarking();
}

} // namespace
} // namespace ZVN
