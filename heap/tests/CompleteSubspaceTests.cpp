#include "heap/tests/BlockTestSupport.h"

#include "heap/CompleteSubspace.h"
#include "heap/DeferGC.h"
#include "heap/HeapClient.h"
#include "heap/StructureHeap.h"
#include "runtime/object/JSCell.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace ZVN {
namespace {

class Subspaces : public BlockTest {
protected:
    void TearDown() override
    {
        // The heap gives the blocks back while the directories still exist.
        BlockTest::TearDown();
        m_spaces.clear();
        m_limitedMemory.reset();
    }

    CompleteSubspace& makeCompleteSubspace(const char* name, BlockMemoryAllocator* memory = nullptr)
    {
        m_spaces.push_back(std::make_unique<CompleteSubspace>(name, heap(), nullptr, memory ? *memory : m_blockMemory));
        return *m_spaces.back();
    }

    std::vector<std::unique_ptr<CompleteSubspace>> m_spaces;
    std::optional<LimitedBlockMemory> m_limitedMemory;
};

TEST_F(Subspaces, SizesShareTheAllocatorOfTheirClassMadeOnFirstUse)
{
    CompleteSubspace& subspace = makeCompleteSubspace("JSCell");
    EXPECT_EQ(subspace.allocatorForSizeStep(1), nullptr);
    struct Case {
        size_t size;
        size_t cellSize;
        std::initializer_list<size_t> filledSteps;
    } cases[] = {
        // The first request fills every step of its class, its own and smaller.
        { 17, 32, { 2 } },
        { 81, 112, { 6, 7 } },
        { 0, 16, { 0, 1 } },
        { 8032, 8032, { 502 } },
    };
    size_t directories = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        LocalAllocator* allocator = subspace.allocatorForSize(c.size);
        ASSERT_TRUE(allocator);
        ++directories;
        EXPECT_EQ(allocator->cellSize(), c.cellSize);
        EXPECT_EQ(allocator->directory()->subspace(), &subspace);
        EXPECT_EQ(subspace.firstDirectory(), allocator->directory());
        for (size_t step : c.filledSteps)
            EXPECT_EQ(subspace.allocatorForSizeStep(step), allocator) << step;
        // Any size of the class is now a table hit.
        EXPECT_EQ(subspace.allocatorForSize(c.cellSize), allocator);
    }
    EXPECT_EQ(subspace.allocatorForSize(32), subspace.allocatorForSize(17));
    EXPECT_EQ(subspace.allocatorForSizeStep(3), nullptr);
    size_t chained = 0;
    for (BlockDirectory* directory = subspace.firstDirectory(); directory; directory = directory->nextDirectoryInSubspace())
        ++chained;
    EXPECT_EQ(chained, directories);
}

TEST_F(Subspaces, CellsAreRoundedToTheirSizeClassZeroedAndAligned)
{
    CompleteSubspace& subspace = makeCompleteSubspace("JSString");
    EXPECT_STREQ(subspace.name(), "JSString");
    struct Case {
        size_t request, cellSize;
    } cases[] = {
        { 1, 16 },
        { 16, 16 },
        { 17, 32 },
        { 80, 80 },
        { 81, 112 },
        { 96, 112 },
        { 112, 112 },
        { 528, 608 },
        { 8032, 8032 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        char* first = static_cast<char*>(subspace.allocate(c.request, AllocationFailureMode::Assert));
        memset(first, 0xff, c.cellSize);
        char* second = static_cast<char*>(subspace.allocate(c.request, AllocationFailureMode::Assert));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
        EXPECT_FALSE(CompleteSubspace::isPreciseAllocation(first));
        EXPECT_EQ(CompleteSubspace::cellSize(first), c.cellSize);
        EXPECT_EQ(second - first, static_cast<ptrdiff_t>(c.cellSize));
        for (size_t i = 0; i < c.cellSize; ++i)
            ASSERT_EQ(second[i], 0);
    }
}

TEST_F(Subspaces, ABlockIsFilledBeforeTheNextOneStarts)
{
    CompleteSubspace& subspace = makeCompleteSubspace("PropertyTable");
    size_t perBlock = MarkedSpace::blockPayload / 608;
    char* first = static_cast<char*>(subspace.allocate(600, AllocationFailureMode::Assert));
    uintptr_t block = reinterpret_cast<uintptr_t>(first) & ~(MarkedSpace::blockSize - 1);
    for (size_t i = 1; i < perBlock; ++i) {
        uintptr_t cell = reinterpret_cast<uintptr_t>(subspace.allocate(600, AllocationFailureMode::Assert));
        EXPECT_EQ(cell & ~(MarkedSpace::blockSize - 1), block);
    }
    uintptr_t next = reinterpret_cast<uintptr_t>(subspace.allocate(600, AllocationFailureMode::Assert));
    EXPECT_NE(next & ~(MarkedSpace::blockSize - 1), block);
    EXPECT_EQ(heap().allocatedBytes(), perBlock * 608);
}

TEST_F(Subspaces, LargeCellsArePreciseAllocationsThatGrowInPlaceOfTheirIndex)
{
    CompleteSubspace& subspace = makeCompleteSubspace("Auxiliary");
    void* before = subspace.tryAllocateSlow(9000, nullptr);
    uint64_t bytes = heap().allocatedBytes();
    uint64_t capacity = space().capacity();
    char* cell = static_cast<char*>(subspace.tryAllocateSlow(8033, nullptr));
    ASSERT_TRUE(cell);
    EXPECT_TRUE(CompleteSubspace::isPreciseAllocation(cell));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cell) % 16, 8u);
    EXPECT_EQ(CompleteSubspace::cellSize(cell), 8048u);
    PreciseAllocation* allocation = PreciseAllocation::fromCell(cell);
    EXPECT_EQ(reinterpret_cast<char*>(allocation), cell - 112);
    EXPECT_EQ(allocation->subspace(), &subspace);
    EXPECT_EQ(allocation->indexInSpace(), 1u);
    EXPECT_EQ(space().preciseAllocations()[1], allocation);
    EXPECT_EQ(heap().allocatedBytes() - bytes, 8048u);
    EXPECT_EQ(space().capacity() - capacity, 8048u);

    // Growth keeps the index and the contents and counts only what was added.
    space().enablePreciseAllocationSet();
    for (size_t i = 0; i < 8048; ++i)
        cell[i] = static_cast<char>(i * 7);
    bytes = heap().allocatedBytes();
    char* grown = static_cast<char*>(subspace.reallocatePreciseAllocationNonVirtual(cell, 200000, nullptr, AllocationFailureMode::Assert));
    ASSERT_TRUE(grown);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % 16, 8u);
    PreciseAllocation* moved = PreciseAllocation::fromCell(grown);
    EXPECT_EQ(moved->cellSize(), 200000u);
    EXPECT_EQ(moved->indexInSpace(), 1u);
    EXPECT_EQ(space().preciseAllocations()[1], moved);
    EXPECT_EQ(space().preciseAllocations()[0], PreciseAllocation::fromCell(before));
    EXPECT_TRUE(space().preciseAllocationSet()->contains(moved->cell()));
    EXPECT_EQ(space().preciseAllocationSet()->size(), 2u);
    EXPECT_EQ(heap().allocatedBytes() - bytes, 200000u - 8048u);
    for (size_t i = 0; i < 8048; ++i)
        ASSERT_EQ(grown[i], static_cast<char>(i * 7)) << i;
    unsigned listed = 0;
    subspace.forEachPreciseAllocation([&](PreciseAllocation& each) {
        EXPECT_EQ(each.subspace(), &subspace);
        ++listed;
    });
    EXPECT_EQ(listed, 2u);

    EXPECT_DEATH(subspace.reallocatePreciseAllocationNonVirtual(grown, 100000, nullptr, AllocationFailureMode::Assert), "a precise allocation may only grow");
    EXPECT_CRASH_REASON(subspace.reallocatePreciseAllocationNonVirtual(grown, 8032, nullptr, AllocationFailureMode::Assert), 166);
}

TEST_F(Subspaces, ExhaustedMemoryReturnsNullOrEndsTheProcess)
{
    m_limitedMemory.emplace(0);
    CompleteSubspace& subspace = makeCompleteSubspace("Auxiliary", &*m_limitedMemory);
    EXPECT_EQ(subspace.allocate(64, AllocationFailureMode::ReturnNull), nullptr);
    EXPECT_EQ(subspace.allocateSlow(64, nullptr, AllocationFailureMode::ReturnNull), nullptr);
    EXPECT_EQ(heap().mutatorState(), MutatorState::Running);
    void* large = subspace.allocate(100000, AllocationFailureMode::ReturnNull);
    ASSERT_TRUE(large);
    m_limitedMemory->failOthers = true;
    EXPECT_EQ(subspace.allocate(100000, AllocationFailureMode::ReturnNull), nullptr);
    // A failed growth leaves the allocation where it was.
    EXPECT_EQ(subspace.reallocatePreciseAllocationNonVirtual(large, 200000, nullptr, AllocationFailureMode::ReturnNull), nullptr);
    EXPECT_EQ(PreciseAllocation::fromCell(large)->cellSize(), 100000u);
    EXPECT_EQ(space().preciseAllocations()[0], PreciseAllocation::fromCell(large));
    unsigned listed = 0;
    subspace.forEachPreciseAllocation([&](PreciseAllocation&) { ++listed; });
    EXPECT_EQ(listed, 1u);

    struct Case {
        std::function<void()> run;
        const char* report;
    } cases[] = {
        { [&] { subspace.allocate(64, AllocationFailureMode::Assert); }, "heap/LocalAllocator\\(175\\)" },
        { [&] { subspace.allocateSlow(100000, nullptr, AllocationFailureMode::Assert); },
            "heap/CompleteSubspace\\(109\\) : void \\*ZVN::CompleteSubspace::allocateSlow\\(VM &, size_t, GCDeferralContext \\*, AllocationFailureMode\\)" },
        { [&] { subspace.reallocatePreciseAllocationNonVirtual(large, 200000, nullptr, AllocationFailureMode::Assert); },
            "heap/CompleteSubspace\\(179\\) : void \\*ZVN::CompleteSubspace::reallocatePreciseAllocationNonVirtual\\(VM &, HeapCell \\*, size_t, GCDeferralContext \\*, AllocationFailureMode\\)" },
    };
    for (const Case& c : cases) {
        EXPECT_EXIT({
            Options::exitOnResourceExhaustion() = true;
            c.run();
        },
            testing::ExitedWithCode(31), std::string("Crash intentionally because memory is exhausted\\.\n(.|\n)*") + c.report);
    }
}

TEST(SubspacesDeathTest, TheStructureSpaceEndsWithItsRegion)
{
    // A 64 KB region leaves three blocks of structures.
    auto fill = [](AllocationFailureMode mode) {
        setenv("ZVN_exitOnResourceExhaustion", "true", 1);
        reserveStructureHeapOfKB("64");
        Heap heap;
        HeapClient client(heap);
        size_t cells = 0;
        while (client.allocateCell<ClassSpace::Structure, JSCell>(mode))
            ++cells;
        fprintf(stderr, "cells %zu\n", cells);
        exit(0);
    };
    size_t perBlock = MarkedBlock::Handle::cellsPerBlockFor(112 / MarkedBlock::atomSize);
    EXPECT_EXIT(fill(AllocationFailureMode::ReturnNull), testing::ExitedWithCode(0), "cells " + std::to_string(3 * perBlock) + "\n");
    EXPECT_EXIT(fill(AllocationFailureMode::Assert), testing::ExitedWithCode(31), "Crash intentionally because memory is exhausted\\.");
}

TEST_F(Subspaces, DeferralScopesNestAndTheHeapCountsWhatItIsTold)
{
    Heap& heap = this->heap();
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
    heap.registerWeakMap(&map, [](void*, VM&, bool) {});
    EXPECT_TRUE(heap.isWeakMapRegistered(&map));
    heap.unregisterWeakMap(&map);
    EXPECT_FALSE(heap.isWeakMapRegistered(&map));
}

} // namespace
} // namespace ZVN
