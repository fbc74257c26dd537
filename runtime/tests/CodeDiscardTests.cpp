#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "ktl/threading/Locker.h"
#include "runtime/object/JSString.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMCaches.h"
#include "runtime/vm/VMEntryScope.h"

#include "runtime/tests/VMTestSupport.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>

namespace ZVN {
namespace {

// A collecting VM for the suite, kept to the end of the process, with one
// protected string that the cached calls hold, so that a collection between
// two steps finds their cells alive.
class CodeDiscardTest : public SharedCollectingVMTest<CodeDiscardTest> {
protected:
    void SetUp() override
    {
        SharedCollectingVMTest::SetUp();
        static JSString* kept = [] {
            JSString* string = JSString::create(sharedVM(), String::number(4242));
            sharedVM().heap.protect(reinterpret_cast<JSCell*>(string));
            return string;
        }();
        m_kept = reinterpret_cast<JSCell*>(kept);
    }
    void TearDown() override
    {
        vm().clearCachedCallEntries();
        SharedCollectingVMTest::TearDown();
    }

    // Every cached call filled and linked into one list, as the call slow
    // paths leave them.
    void fillCachedCalls()
    {
        CachedCallEntry* entries = vm().m_cachedCallEntries->entries;
        for (unsigned i = 0; i < CachedCallEntries::entryCount; ++i) {
            entries[i].state = 1;
            entries[i].stateWords[0] = 10 + i;
            entries[i].cells[0] = m_kept;
            entries[i].cells[1] = m_kept;
            entries[i].previous = i ? &entries[i - 1] : nullptr;
            entries[i].next = i + 1 < CachedCallEntries::entryCount ? &entries[i + 1] : nullptr;
        }
    }
    unsigned filledCachedCalls()
    {
        unsigned filled = 0;
        for (const CachedCallEntry& entry : vm().m_cachedCallEntries->entries)
            filled += entry.isLinked() || entry.state || entry.stateWords[0] || entry.cells[0] || entry.cells[1];
        return filled;
    }

    JSCell* m_kept { nullptr };
};

TEST_F(CodeDiscardTest, EveryDiscardRequestDropsTheCachedCallsAndNotesAbandonedMemory)
{
    struct Case {
        const char* name;
        void (VM::*request)(uint32_t);
        uint32_t effort;
    };
    for (const Case& c : std::initializer_list<Case> {
             { "compiled code", &VM::discardCompiledCodeWhenIdle, 0 },
             { "everything", &VM::discardAllCompiledCodeWhenIdle, 0 },
             { "compiled code, if not collecting", &VM::discardCompiledCodeWhenIdle, 1 },
         }) {
        fillCachedCalls();
        ASSERT_EQ(filledCachedCalls(), CachedCallEntries::entryCount) << c.name;
        uint64_t abandoned = heap().abandonedBytesSinceLastFullCollection();
        uint64_t discards = vm().compiledCodeDiscardCount();
        (vm().*c.request)(c.effort);
        EXPECT_EQ(filledCachedCalls(), 0u) << c.name;
        EXPECT_GT(heap().abandonedBytesSinceLastFullCollection(), abandoned) << c.name;
        EXPECT_EQ(vm().compiledCodeDiscardCount(), discards + 1) << c.name;
        // Both discards left the heap as they found it.
        EXPECT_FALSE(heap().collectionIsPrevented()) << c.name;
        EXPECT_FALSE(heap().objectSpace().isAllocationStopped()) << c.name;
        EXPECT_EQ(heap().deferralDepth(), 0u) << c.name;
    }
}

TEST_F(CodeDiscardTest, ADiscardAskedForInsideScriptDropsTheCachedCallsAtTheOutermostExit)
{
    fillCachedCalls();
    {
        VMEntryScope scope(vm(), nullptr);
        vm().discardCompiledCodeWhenIdle();
        EXPECT_EQ(filledCachedCalls(), CachedCallEntries::entryCount);
    }
    EXPECT_EQ(filledCachedCalls(), 0u);
}

TEST_F(CodeDiscardTest, IfNotCollectingDiscardsNothingWhileACollectionScopeIsSet)
{
    for (CollectionScope scope : { CollectionScope::Eden, CollectionScope::Full }) {
        fillCachedCalls();
        heap().setCollectionScope(scope);
        heap().discardAllLinkedCode(DiscardCodeEffort::IfNotCollecting, 0);
        heap().discardUnlinkedCode(DiscardCodeEffort::IfNotCollecting, Heap::ClearCachedCodeBlocks | Heap::ClearUnlinkedFunctionCode);
        vm().discardCompiledCodeWhenIdle(static_cast<uint32_t>(DiscardCodeEffort::IfNotCollecting));
        heap().setCollectionScope(std::nullopt);
        EXPECT_EQ(filledCachedCalls(), CachedCallEntries::entryCount) << static_cast<int>(scope);
        EXPECT_FALSE(heap().collectionIsPrevented());
    }
    heap().discardAllLinkedCode(DiscardCodeEffort::IfNotCollecting, 0);
    EXPECT_EQ(filledCachedCalls(), 0u);
}

TEST_F(CodeDiscardTest, DiscardingUnderScriptOrDuringACollectionEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        VMEntryScope scope(vm(), nullptr);
        heap().discardAllLinkedCode(DiscardCodeEffort::Always, 0);
    },
        "discarded while script runs");
    // Holding collections off finds the collection first.
    EXPECT_DEATH({
        heap().setCollectionScope(CollectionScope::Eden);
        heap().discardAllLinkedCode(DiscardCodeEffort::Always, 0);
    },
        "prevented during a collection");
    EXPECT_DEATH({
        heap().setCollectionScope(CollectionScope::Full);
        heap().discardUnlinkedCode(DiscardCodeEffort::Always, 0);
    },
        "prevented during a collection");
    // Keeping code for debugging drops the flags, not the check.
    EXPECT_DEATH({
        vm().debuggingCount = 1;
        heap().setCollectionScope(CollectionScope::Full);
        heap().discardUnlinkedCode(DiscardCodeEffort::Always, Heap::ClearUnlinkedFunctionCode);
    },
        "prevented during a collection");
}

TEST_F(CodeDiscardTest, DiscardingUnlinkedCodeLeavesTheHeapCollectingAndAllocating)
{
    struct Case {
        uint32_t flags;
        uint32_t debuggingCount;
        uint64_t jitPlans;
    };
    for (const Case& c : std::initializer_list<Case> {
             { 0, 0, 0 },
             { Heap::ClearCachedCodeBlocks, 0, 0 },
             { Heap::ClearUnlinkedFunctionCode, 0, 1 },
             { Heap::ClearCachedCodeBlocks | Heap::ClearUnlinkedFunctionCode, 0, 0 },
             { Heap::ClearCachedCodeBlocks | Heap::ClearUnlinkedFunctionCode, 1, 1 },
         }) {
        vm().debuggingCount = c.debuggingCount;
        vm().jitPlanCount = c.jitPlans;
        heap().discardUnlinkedCode(DiscardCodeEffort::Always, c.flags);
        heap().discardAllLinkedCode(DiscardCodeEffort::Always, 0);
        vm().debuggingCount = 0;
        vm().jitPlanCount = 0;
        EXPECT_FALSE(heap().collectionIsPrevented()) << c.flags;
        EXPECT_FALSE(heap().objectSpace().isAllocationStopped()) << c.flags;
        EXPECT_EQ(heap().deferralDepth(), 0u) << c.flags;
        EXPECT_FALSE(heap().collector().continuousCollectionLock().isLocked()) << c.flags;
    }
    // A collection still runs afterwards.
    uint64_t collections = heap().collector().collectionCount();
    heap().collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_GT(heap().collector().collectionCount(), collections);
}

TEST_F(CodeDiscardTest, PreventingCollectionsServesTheGrantedRequestsFirst)
{
    HeapCollector& collector = heap().collector();
    heap().requestAsyncCollection({ CollectionScope::Full, nullptr, 0 });
    {
        PreventCollectionScope prevent(heap());
        EXPECT_TRUE(heap().collectionIsPrevented());
        EXPECT_TRUE(collector.continuousCollectionLock().isLocked());
        EXPECT_FALSE(heap().collectionScope());
        Locker locker { collector.threadLock() };
        EXPECT_EQ(collector.servedTickets(), collector.grantedTickets());
    }
    EXPECT_FALSE(heap().collectionIsPrevented());
    EXPECT_FALSE(collector.continuousCollectionLock().isLocked());

    {
        HeapIterationScope iteration(heap());
        EXPECT_TRUE(heap().objectSpace().isAllocationStopped());
    }
    EXPECT_FALSE(heap().objectSpace().isAllocationStopped());
}

TEST(PreventCollectionScope, DoesNothingBeforeTheHeapAllowsCollections)
{
    Heap heap;
    ASSERT_FALSE(heap.collectionsAllowed());
    {
        PreventCollectionScope prevent(heap);
        EXPECT_FALSE(heap.collectionIsPrevented());
        EXPECT_FALSE(heap.collector().continuousCollectionLock().isLocked());
    }
    // A heap without a VM discards without waiting, but still refuses to
    // during a collection.
    heap.discardAllLinkedCode(DiscardCodeEffort::Always, 0);
    heap.discardUnlinkedCode(DiscardCodeEffort::Always, Heap::ClearCachedCodeBlocks | Heap::ClearUnlinkedFunctionCode);
    EXPECT_FALSE(heap.objectSpace().isAllocationStopped());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        heap.setCollectionScope(CollectionScope::Full);
        heap.discardUnlinkedCode(DiscardCodeEffort::Always, 0);
    },
        "Unlinked code discarded during a collection");
    EXPECT_DEATH({
        heap.setCollectionScope(CollectionScope::Full);
        heap.discardAllLinkedCode(DiscardCodeEffort::Always, 0);
    },
        "Compiled code discarded during a collection");
}

TEST_F(CodeDiscardTest, AVMKeepsCodeForDebuggingUnlessOverridden)
{
    struct Case {
        uint32_t debuggingCount;
        uintptr_t debugger;
        uint8_t override;
        bool keeps;
    };
    for (const Case& c : std::initializer_list<Case> {
             { 0, 0, 0, false },
             { 2, 0, 0, true },
             { 0, 0x1000, 0, true },
             // A tagged debugger is not to be used.
             { 0, 0x1001, 0, false },
             { 1, 0x1001, 0, true },
             { 1, 0, 1, false },
             { 0, 0x1000, 1, false },
         }) {
        vm().debuggingCount = c.debuggingCount;
        vm().debugger = reinterpret_cast<Debugger*>(c.debugger);
        vm().debuggingOverride = c.override;
        EXPECT_EQ(vm().keepsCodeForDebugging(), c.keeps) << c.debuggingCount << " " << c.debugger << " " << int(c.override);
    }
    vm().debuggingCount = 0;
    vm().debugger = nullptr;
    vm().debuggingOverride = 0;
}

} // namespace
} // namespace ZVN
