#include "heap/CompleteSubspace.h"
#include "heap/DeferGC.h"
#include "heap/Heap.h"

#include "heap/tests/HeapTestSupport.h"

#include <gtest/gtest.h>

namespace ZVN {
namespace {

class Subspaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        initializeOptionsForTesting();
        MarkedSpace::buildSizeClassTable();
    }
};

TEST_F(Subspaces, CellsAreRoundedToTheirSizeClassAndAligned)
{
    CompleteSubspace space("JSString");
    EXPECT_STREQ(space.name(), "JSString");
    struct Case {
        size_t request, cellSize;
    } cases[] = {
        { 1, 16 }, { 16, 16 }, { 17, 32 }, { 80, 80 }, { 81, 112 }, { 96, 112 }, { 112, 112 }, { 528, 608 }, { 8032, 8032 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        char* first = static_cast<char*>(space.allocate(c.request, AllocationFailureMode::Assert));
        char* second = static_cast<char*>(space.allocate(c.request, AllocationFailureMode::Assert));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
        EXPECT_FALSE(CompleteSubspace::isPreciseAllocation(first));
        EXPECT_EQ(CompleteSubspace::cellSize(first), c.cellSize);
        EXPECT_EQ(second - first, static_cast<ptrdiff_t>(c.cellSize));
        for (size_t i = 0; i < c.cellSize; ++i)
            ASSERT_EQ(first[i], 0);
    }
}

TEST_F(Subspaces, ABlockIsFilledBeforeTheNextOneStarts)
{
    CompleteSubspace space("PropertyTable");
    size_t perBlock = MarkedSpace::blockPayload / 608;
    char* first = static_cast<char*>(space.allocate(600, AllocationFailureMode::Assert));
    uintptr_t block = reinterpret_cast<uintptr_t>(first) & ~(MarkedSpace::blockSize - 1);
    for (size_t i = 1; i < perBlock; ++i) {
        uintptr_t cell = reinterpret_cast<uintptr_t>(space.allocate(600, AllocationFailureMode::Assert));
        EXPECT_EQ(cell & ~(MarkedSpace::blockSize - 1), block);
    }
    uintptr_t next = reinterpret_cast<uintptr_t>(space.allocate(600, AllocationFailureMode::Assert));
    EXPECT_NE(next & ~(MarkedSpace::blockSize - 1), block);
}

TEST_F(Subspaces, LargeCellsArePreciseAllocations)
{
    CompleteSubspace space("Auxiliary");
    void* cell = space.allocate(8033, AllocationFailureMode::Assert);
    EXPECT_TRUE(CompleteSubspace::isPreciseAllocation(cell));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cell) % 16, 8u);
    EXPECT_EQ(CompleteSubspace::cellSize(cell), 8048u);
}

TEST_F(Subspaces, ExhaustedMemoryReturnsNullOrEndsTheProcess)
{
    CompleteSubspace space("Auxiliary");
    space.failNextBlockForTesting();
    EXPECT_EQ(space.allocate(64, AllocationFailureMode::ReturnNull), nullptr);
    EXPECT_NE(space.allocate(64, AllocationFailureMode::ReturnNull), nullptr);
    space.failNextBlockForTesting();
    EXPECT_EQ(space.allocate(100000, AllocationFailureMode::ReturnNull), nullptr);
    EXPECT_DEATH({
        CompleteSubspace doomed("Auxiliary");
        doomed.failNextBlockForTesting();
        doomed.allocate(64, AllocationFailureMode::Assert);
    }, "Crash intentionally because memory is exhausted.");
}

TEST_F(Subspaces, DeferralScopesNestAndTheHeapCountsWhatItIsTold)
{
    Heap heap;
    EXPECT_FALSE(heap.isDeferred());
    {
        DeferGC outer(heap);
        {
            DeferGC inner(heap);
            EXPECT_EQ(heap.deferralDepth(), 2u);
        }
        EXPECT_EQ(heap.deferralDepth(), 1u);
    }
    EXPECT_FALSE(heap.isDeferred());

    heap.reportExtraMemoryAllocated(nullptr, 300);
    heap.reportExtraMemoryAllocated(nullptr, 500);
    EXPECT_EQ(heap.extraMemorySize(), 800u);

    int map;
    heap.registerWeakMap(&map);
    EXPECT_TRUE(heap.isWeakMapRegistered(&map));
    heap.unregisterWeakMap(&map);
    EXPECT_FALSE(heap.isWeakMapRegistered(&map));
}

} // namespace
} // namespace ZVN
