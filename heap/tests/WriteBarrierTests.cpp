#include "heap/CellState.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"

namespace ZVN {
namespace {

class WriteBarrier : public MarkingTest { };

TEST_F(WriteBarrier, OnlyBlackOwnersTakeTheSlowPath)
{
    GraphNode* owner = node();
    ASSERT_EQ(loadCellState(owner), CellState::White);
    heap().writeBarrier(owner);
    EXPECT_EQ(heap().barriersExecuted(), 0u);
    EXPECT_TRUE(heap().barrierMarkStack().isEmpty());

    storeCellState(owner, CellState::Black);
    heap().writeBarrier(owner);
    EXPECT_EQ(loadCellState(owner), CellState::Grey);
    EXPECT_EQ(heap().barriersExecuted(), 1u);
    ASSERT_EQ(heap().barrierMarkStack().size(), 1u);
    EXPECT_EQ(heap().barrierMarkStack().peekLast(), owner);

    // Grey until it is scanned: later stores need nothing.
    heap().writeBarrier(owner);
    EXPECT_EQ(heap().barriersExecuted(), 1u);
    EXPECT_EQ(heap().barrierMarkStack().size(), 1u);
    heap().writeBarrier(nullptr);
    heap().barrierMarkStack().clear();
}

TEST_F(WriteBarrier, TheRememberedSetGrowsBySegments)
{
    std::vector<GraphNode*> owners;
    for (size_t i = 0; i <= MarkStack::segmentCapacity; ++i) {
        owners.push_back(node());
        storeCellState(owners.back(), CellState::Black);
        heap().writeBarrier(owners.back());
    }
    EXPECT_EQ(heap().barrierMarkStack().segmentCount(), 2u);
    EXPECT_EQ(heap().barrierMarkStack().top(), 1u);
    heap().barrierMarkStack().clear();
}

TEST_F(WriteBarrier, WhileFencedAnUnmarkedOwnerInAFullCollectionTurnsWhite)
{
    Options::forceFencedBarrier() = true;
    GraphNode* unmarked = node();
    GraphNode* marked = node();
    GraphNode* fresh = node();
    beginMarking();
    collectorVisitor().append(marked);
    collectorVisitor().clearMarkStacks();
    storeCellState(unmarked, CellState::Black);
    storeCellState(marked, CellState::Black);

    EXPECT_TRUE(heap().mutatorShouldBeFenced());
    EXPECT_EQ(heap().barrierThreshold(), 100u);
    heap().writeBarrier(unmarked);
    EXPECT_EQ(loadCellState(unmarked), CellState::White);
    EXPECT_TRUE(heap().barrierMarkStack().isEmpty());

    heap().writeBarrier(marked);
    EXPECT_EQ(loadCellState(marked), CellState::Grey);
    EXPECT_EQ(heap().barrierMarkStack().size(), 1u);

    // Every store takes the fenced check; only black owners go on.
    heap().writeBarrier(fresh);
    EXPECT_EQ(heap().barriersExecuted(), 2u);
    heap().setMutatorShouldBeFenced(false);
    EXPECT_EQ(heap().barrierThreshold(), 0u);
    heap().barrierMarkStack().clear();
    endMarking();
}

TEST_F(WriteBarrier, TheVMsBarrierIsTheHeaps)
{
    VM& vm = MarkingTest::vm();
    void* memory = vm.heap.cellSpace.allocate(sizeof(GraphNode), AllocationFailureMode::Assert);
    GraphNode* owner = new (memory) GraphNode(vm, nodeStructure());
    EXPECT_EQ(vm.barrierThreshold(), vm.heap.barrierThreshold());
    size_t before = vm.heap.barrierMarkStack().size();
    vm.writeBarrier(owner, jsNumber(1));
    storeCellState(owner, CellState::Black);
    vm.writeBarrier(owner, jsNumber(1));
    EXPECT_EQ(vm.heap.barrierMarkStack().size(), before);
    vm.writeBarrier(owner, JSValue(owner));
    EXPECT_EQ(loadCellState(owner), CellState::Grey);
    EXPECT_EQ(vm.heap.barrierMarkStack().size(), before + 1);
}

class WriteBarrierDeathTest : public MarkingTest { };

TEST_F(WriteBarrierDeathTest, AnUnmarkedOwnerWhileFencedOutsideAFullCollectionEndsTheProcess)
{
    GraphNode* owner = node();
    storeCellState(owner, CellState::Black);
    heap().setMutatorShouldBeFenced(true);
    EXPECT_DEATH(heap().writeBarrier(owner), "");
}

} // namespace
} // namespace ZVN
