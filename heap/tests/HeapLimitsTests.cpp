// How large a heap may grow after each collection, and how its allocation is
// counted against that budget.

#include "heap/CodeBlockSet.h"
#include "heap/GCDeferralContext.h"
#include "heap/HeapSizing.h"
#include "heap/tests/DeadStack.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"

#include <cmath>

#include <string>

namespace ZVN {
namespace {

constexpr uint64_t MiB = 1048576;
constexpr uint64_t eightGiB = 8 * 1024 * MiB;

TEST(HeapLimits, TableOfCollections)
{
    initializeOptionsForTesting();
    struct Case {
        const char* name;
        CollectionScope scope;
        uint8_t heapType;
        bool useJIT;
        uint64_t current;
        uint64_t oldLimit;
        uint64_t oldEdenBudget;
        uint64_t limit;
        uint64_t edenBudget;
        bool mustBeFull;
    };
    const Case cases[] = {
        // Below a quarter of the memory: the heap may double.
        { "full, type 1, 10 MiB", CollectionScope::Full, 1, true, 10 * MiB, 4 * MiB, 4 * MiB, 20971520, 10485760, false },
        // 8 MiB left of 20 is above a third: the next one may be eden.
        { "eden leaving 12 MiB", CollectionScope::Eden, 1, true, 12 * MiB, 20 * MiB, 10 * MiB, 23068672, 10 * MiB, false },
        // 4 MiB left of 20 is a fifth: the next one must be full.
        { "eden leaving 16 MiB", CollectionScope::Eden, 1, true, 16 * MiB, 20 * MiB, 10 * MiB, 26 * MiB, 10 * MiB, true },
        // The limit never drops at an eden collection, even past it.
        { "eden past the limit", CollectionScope::Eden, 1, true, 30 * MiB, 20 * MiB, MiB, 31 * MiB, MiB, true },
        // A tiny heap gets its type's minimum.
        { "full, type 0, tiny", CollectionScope::Full, 0, true, 100000, MiB, MiB, 1048576, 948576, false },
        { "full, type 1, tiny", CollectionScope::Full, 1, true, 100000, MiB, MiB, 4194304, 4094304, false },
        // Type 2's minimum is a quarter of memory capped at 32 MiB.
        { "full, type 2, tiny", CollectionScope::Full, 2, true, 100000, MiB, MiB, 33554432, 33454432, false },
        // Without the JIT the heap grows by a fifth only.
        { "full, no JIT", CollectionScope::Full, 1, false, 10 * MiB, 4 * MiB, 4 * MiB, 12582912, 2097152, false },
        // Between a quarter and a half of memory: x1.5; above: x1.24.
        { "full, 3 GiB", CollectionScope::Full, 1, true, 3072 * MiB, 0, 0, 4608 * MiB, 1536 * MiB, false },
        { "full, 5 GiB", CollectionScope::Full, 1, true, 5120 * MiB, 0, 0, static_cast<uint64_t>(5120.0 * MiB * 1.24), static_cast<uint64_t>(5120.0 * MiB * 1.24) - 5120 * MiB, false },
        // A saturated size stays saturated.
        { "eden, saturating", CollectionScope::Eden, 1, true, UINT64_MAX - 10, UINT64_MAX - 100, 1000, UINT64_MAX, 1000, true },
    };
    bool savedJIT = Options::useJIT();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options::useJIT() = c.useJIT;
        HeapLimits limits = computeHeapLimits(c.scope, c.current, c.oldLimit, c.oldEdenBudget, c.heapType, eightGiB);
        EXPECT_EQ(limits.heapSizeLimit, c.limit);
        EXPECT_EQ(limits.edenBudget, c.edenBudget);
        EXPECT_EQ(limits.nextCollectionMustBeFull, c.mustBeFull);
    }
    Options::useJIT() = savedJIT;
}

TEST(HeapLimits, MachinesAboveTheThresholdGrowByTheCurve)
{
    initializeOptionsForTesting();
    // 32 GiB of memory and a heap of 8 GiB: x (1 + 3 e^-0.5).
    uint64_t ram = 32 * 1024 * MiB;
    uint64_t current = 8 * 1024 * MiB;
    HeapLimits limits = computeHeapLimits(CollectionScope::Full, current, 0, 0, 1, ram);
    EXPECT_EQ(limits.heapSizeLimit, static_cast<uint64_t>(static_cast<double>(current) * (1 + 3.0 * std::exp(-0.25 * 2.0))));
}

TEST(HeapLimits, CycleFloorsAndTimerFigures)
{
    initializeOptionsForTesting();
    EXPECT_EQ(cycleFloorBytes(0, eightGiB), 1048576u);
    EXPECT_EQ(cycleFloorBytes(1, eightGiB), 4194304u);
    EXPECT_EQ(cycleFloorBytes(2, 64 * 1024 * MiB), 33554432u);
    EXPECT_EQ(cycleFloorBytes(2, 64 * MiB), 16777216u);
    EXPECT_CRASH_REASON(cycleFloorBytes(3, eightGiB), 168);

    EXPECT_EQ(collectionDeathRate(0, 5), 1.0);
    EXPECT_EQ(collectionDeathRate(3 * MiB, 4 * MiB), 0.0);
    EXPECT_EQ(collectionDeathRate(4 * MiB, 4 * MiB), 0.0);
    EXPECT_EQ(collectionDeathRate(4 * MiB, 3 * MiB), 0.25);

    EXPECT_EQ(collectionTimeSlice(0, 0.0003125, 0.1), 0.0);
    EXPECT_EQ(collectionTimeSlice(MiB, 0.0003125, 0.1), 0.0003125);
    EXPECT_EQ(collectionTimeSlice(MiB, 0.5, 0.1), 0.1);
}

class HeapAccountingTest : public MarkingTest {
protected:
    void TearDown() override
    {
        Options::logGC() = m_savedLogGC;
        Options::useGC() = m_savedUseGC;
        if (m_heap && heap().hasHeapAccess())
            heap().giveUpAccess();
        MarkingTest::TearDown();
    }
    // A heap that may collect, its access taken by this thread.
    Heap& collectingHeap()
    {
        Options::useGC() = true;
        Options::numberOfGCMarkers() = 1;
        Heap& result = heap();
        result.allowCollections();
        result.threadGroup().addCurrentThread();
        result.takeAccess();
        return result;
    }

    // Adds count new cells to the set, the first also as currently
    // executing, and returns them hidden. In a frame of its own, so that no
    // copy of an address stays in the test's frame to root its cell.
    NEVER_INLINE std::vector<uintptr_t> addHiddenCodeBlocks(CodeBlockSet& set, unsigned count)
    {
        std::vector<uintptr_t> hidden;
        for (unsigned i = 0; i < count; ++i) {
            GraphNode* cell = node();
            set.add(cell);
            if (!i)
                set.addCurrentlyExecuting(cell);
            hidden.push_back(reinterpret_cast<uintptr_t>(cell) ^ hidingKey);
        }
        return hidden;
    }
    NEVER_INLINE static bool containsHidden(CodeBlockSet& set, uintptr_t hidden)
    {
        Locker locker { set.getLock() };
        return set.contains(locker, reinterpret_cast<void*>(hidden ^ hidingKey));
    }
    static constexpr uintptr_t hidingKey = 0x5a5a;

    GCLogLevel m_savedLogGC { Options::logGC() };
    bool m_savedUseGC { Options::useGC() };
};

TEST_F(HeapAccountingTest, AllocationsOfSixtyFourKiBAndMoreAreOversized)
{
    Heap& heap = this->heap();
    heap.countAllocatedBytes(65535);
    EXPECT_EQ(heap.normalBytesThisCycle(), 65535u);
    EXPECT_EQ(heap.oversizedBytesThisCycle(), 0u);
    EXPECT_EQ(heap.lastOversizedBytes(), 0u);
    heap.countAllocatedBytes(65536);
    EXPECT_EQ(heap.normalBytesThisCycle(), 65535u);
    EXPECT_EQ(heap.oversizedBytesThisCycle(), 65536u);
    EXPECT_EQ(heap.lastOversizedBytes(), 65536u);
    EXPECT_EQ(heap.allocatedBytes(), 131071u);
}

struct DecisionCount {
    unsigned decisions { 0 };
    uint64_t normalBytesAtDecision { 0 };
};

TEST_F(HeapAccountingTest, SmallExtraMemoryReportsOnlyAddUpUntilSixteenKiB)
{
    Heap& heap = this->heap();
    DecisionCount count;
    heap.setCollectOrDeferHookForTesting(
        [](Heap& heap, void* argument) {
            auto& count = *static_cast<DecisionCount*>(argument);
            ++count.decisions;
            count.normalBytesAtDecision = heap.normalBytesThisCycle();
        },
        &count);
    for (unsigned i = 0; i < 3; ++i) {
        heap.reportExtraMemoryAllocated(nullptr, 4096);
        EXPECT_EQ(heap.normalBytesThisCycle(), 4096u * (i + 1));
        EXPECT_EQ(count.decisions, 0u);
    }
    EXPECT_EQ(heap.pendingExtraMemory(), 12288u);
    // The fourth reaches 16 KiB: only its own bytes are counted again.
    heap.reportExtraMemoryAllocated(nullptr, 4096);
    EXPECT_EQ(heap.pendingExtraMemory(), 0u);
    EXPECT_EQ(heap.normalBytesThisCycle(), 16384u);
    EXPECT_EQ(count.decisions, 1u);
    EXPECT_EQ(count.normalBytesAtDecision, 16384u);
    heap.setCollectOrDeferHookForTesting(nullptr, nullptr);
}

TEST_F(HeapAccountingTest, DueCollectionsAreDeferredWhereTheyMayNotRun)
{
    Heap& heap = collectingHeap();
    heap.countAllocatedBytes(heap.bytesAllowedThisCycle() + 16);
    uint64_t before = heap.collector().grantedTickets();

    // With a context only its flag is set.
    GCDeferralContext context(heap);
    heap.collectOrDeferWhenDue(&context);
    EXPECT_TRUE(context.didDeferWork);
    EXPECT_FALSE(heap.didDeferWork());
    // While deferred, only the heap's flag.
    heap.incrementDeferralDepth();
    heap.collectOrDeferWhenDue();
    EXPECT_TRUE(heap.didDeferWork());
    EXPECT_EQ(heap.collector().grantedTickets(), before);
    // The end of the deferral asks again and collects.
    heap.decrementDeferralDepthAndGCIfNeeded();
    EXPECT_FALSE(heap.didDeferWork());
    heap.waitForAllRequests();
    EXPECT_EQ(heap.collector().grantedTickets(), before + 1);
    EXPECT_EQ(heap.allocatedBytes(), 0u);
    EXPECT_TRUE(heap.lastCollectionScope());
}

TEST_F(HeapAccountingTest, BudgetsAndTheirLogLines)
{
    struct Case {
        const char* name;
        unsigned maxHeapSize;
        uint64_t normal;
        uint64_t oversized;
        const char* expected; // null: no collection
    };
    // The limit starts at the cycle floor of 1 MiB with nothing left over.
    const Case cases[] = {
        { "within the budget", 0, 500000, 0, nullptr },
        { "over the budget", 0, 1000000, 100000, "Requesting GC because bytes allocated this cycle: 1100000 exceed bytes allowed: 1048576 normal bytes: 1000000 oversized bytes: 100000 last oversized: 100000\n" },
        // A maximum heap size that is exceeded decides alone.
        { "over the maximum", 400000, 500000, 0, "Requesting GC because bytes allocated this cycle: 500000 exceed Options::gcMaxHeapSize(): 400000\n" },
        // One that is not leaves the ordinary budget in force.
        { "under the maximum", 2000000, 1100000, 0, "Requesting GC because bytes allocated this cycle: 1100000 exceed bytes allowed: 1048576 normal bytes: 1100000 oversized bytes: 0 last oversized: 0\n" },
        { "under both", 2000000, 900000, 0, nullptr },
    };
    unsigned savedMax = Options::gcMaxHeapSize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heap& heap = collectingHeap();
        Options::gcMaxHeapSize() = c.maxHeapSize;
        Options::logGC() = GCLogLevel::Basic;
        for (uint64_t left = c.normal; left;) {
            uint64_t chunk = std::min<uint64_t>(left, 50000);
            heap.countAllocatedBytes(chunk);
            left -= chunk;
        }
        if (c.oversized)
            heap.countAllocatedBytes(c.oversized);
        uint64_t before = heap.collector().grantedTickets();
        ::testing::internal::CaptureStderr();
        heap.collectOrDeferWhenDue();
        heap.waitForAllRequests();
        std::string output = ::testing::internal::GetCapturedStderr();
        Options::logGC() = GCLogLevel::None;
        Options::gcMaxHeapSize() = savedMax;
        if (c.expected) {
            EXPECT_EQ(output.substr(0, std::string(c.expected).size()), c.expected);
            EXPECT_NE(output.find("GC END!"), std::string::npos);
            EXPECT_EQ(heap.collector().grantedTickets(), before + 1);
        } else {
            EXPECT_EQ(output, "");
            EXPECT_EQ(heap.collector().grantedTickets(), before);
        }
        heap.giveUpAccess();
        resetHeap();
    }
}

TEST_F(HeapAccountingTest, LargeHeapsLetOneBigAllocationThrough)
{
    for (uint64_t lastOversized : { 2 * MiB, MiB }) {
        Heap& heap = collectingHeap();
        heap.setHeapType(2);
        heap.setSizesForTesting(0, MiB, MiB);
        heap.countAllocatedBytes(3 * MiB - lastOversized);
        heap.countAllocatedBytes(lastOversized);
        uint64_t before = heap.collector().grantedTickets();
        heap.collectOrDeferWhenDue();
        heap.waitForAllRequests();
        // 2 MiB of 3 is more than a third: no collection; 1 MiB is not.
        EXPECT_EQ(heap.collector().grantedTickets(), before + (lastOversized == MiB ? 1 : 0));
        heap.giveUpAccess();
        resetHeap();
    }
}

TEST_F(HeapAccountingTest, EveryCollectionRecomputesTheLimits)
{
    Heap& heap = collectingHeap();
    Options::logGC() = GCLogLevel::Basic;
    heap.setCollectionScope(CollectionScope::Full);
    heap.setSizesForTesting(12288, 0, 0);
    ::testing::internal::CaptureStderr();
    heap.recomputeHeapLimits();
    std::string output = ::testing::internal::GetCapturedStderr();
    Options::logGC() = GCLogLevel::None;
    // The capacity of the marked space counts only beyond the extra memory.
    EXPECT_EQ(output, "=> 12kb, ");
    EXPECT_EQ(heap.sizeAfterLastCollection(), 12288u);
    EXPECT_EQ(heap.sizeAfterLastFullCollection(), 12288u);
    EXPECT_EQ(heap.heapSizeLimit(), 1048576u);

    // The first eden collection leaving the same size.
    heap.setCollectionScope(CollectionScope::Eden);
    heap.countAllocatedBytes(4096);
    heap.recomputeHeapLimits();
    EXPECT_EQ(heap.allocatedBytes(), 0u);
    EXPECT_EQ(heap.totalBytesAllocated(), 4096u);
    EXPECT_EQ(heap.sizeAfterLastEdenCollection(), 12288u);
    heap.finishCollectionBookkeeping();
    EXPECT_EQ(heap.lastCollectionScope(), CollectionScope::Eden);
    EXPECT_FALSE(heap.collectionScope());
    double fullDuration = heap.lastFullCollectionDuration();
    heap.recordCollectionDuration(0.5);
    EXPECT_EQ(heap.lastEdenCollectionDuration(), 0.5);
    EXPECT_EQ(heap.lastFullCollectionDuration(), fullDuration);
    EXPECT_EQ(heap.timeAfterLastFullCollection(), 0.0);
    EXPECT_CRASH_REASON(heap.finishCollectionBookkeeping(), 158);
}

TEST_F(HeapAccountingTest, ProtectionCountsKeepCellsAlive)
{
    Heap& heap = collectingHeap();
    GraphNode* protectedNode = node();
    uintptr_t hidden = reinterpret_cast<uintptr_t>(protectedNode) ^ 0x5a5a;
    heap.protect(protectedNode);
    heap.protect(protectedNode);
    EXPECT_FALSE(heap.unprotect(protectedNode));
    protectedNode = nullptr;
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_TRUE(heap.isMarked(reinterpret_cast<void*>(hidden ^ 0x5a5a)));
    EXPECT_TRUE(heap.unprotect(reinterpret_cast<JSCell*>(hidden ^ 0x5a5a)));
    EXPECT_FALSE(heap.unprotect(reinterpret_cast<JSCell*>(hidden ^ 0x5a5a)));
    EXPECT_TRUE(heap.protectedCells().isEmpty());
}

TEST_F(HeapAccountingTest, CodeBlockSetForgetsUnmarkedCodeBlocks)
{
    Heap& heap = collectingHeap();
    CodeBlockSet& set = heap.codeBlockSet();
    std::vector<uintptr_t> hidden = addHiddenCodeBlocks(set, 40);
    EXPECT_EQ(set.capacity(), 64u);
    EXPECT_EQ(set.currentlyExecutingCount(), 1u);
    EXPECT_TRUE(containsHidden(set, hidden[1]));
    {
        Locker locker { set.getLock() };
        EXPECT_FALSE(set.contains(locker, nullptr));
        EXPECT_FALSE(set.contains(locker, reinterpret_cast<void*>(~uintptr_t(0))));
    }
    // Nothing marks them: every one goes and the table shrinks.
    clearDeadStack();
    heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.currentlyExecutingCount(), 0u);
    EXPECT_EQ(set.capacity(), 8u);
    // Asked without the set's lock held.
    Lock unrelated;
    EXPECT_CRASH_REASON(
        {
            Locker other { unrelated };
            set.contains(other, nullptr);
        },
        44);
}

} // namespace
} // namespace ZVN
