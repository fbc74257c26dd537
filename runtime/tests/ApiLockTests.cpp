#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Thread.h"
#include "runtime/tests/CrashReasonTestSupport.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace ZVN {
namespace {

class ApiLockTest : public ::testing::Test {
protected:
    void SetUp() override { m_vm = VM::create(); }

    VM& vm() { return *m_vm; }
    ApiLock& lock() { return m_vm->apiLock(); }

    // Waits, yielding, until the condition holds.
    template<typename Condition>
    static void waitUntil(const Condition& condition)
    {
        while (!condition())
            Thread::yield();
    }

    std::unique_ptr<VM> m_vm;
};

// Death tests print the crash reason so that the expectation can name it.
using CrashReasonTestSupport::printCrashReason;

TEST_F(ApiLockTest, NestedHoldsRunTheHooksOnceEach)
{
    uint64_t limitsBefore = vm().updateStackLimitsCallCount;
    uint64_t microtasksBefore = vm().runPendingMicrotasksCallCount;

    lock().lock(1);
    EXPECT_TRUE(vm().currentThreadIsHoldingApiLock());
    EXPECT_NE(vm().stackPointerAtVMEntry, nullptr);
    EXPECT_TRUE(vm().heap.hasHeapAccess());
    EXPECT_EQ(Thread::current().atomStringTable(), vm().atomStringTable());
    EXPECT_EQ(vm().updateStackLimitsCallCount, limitsBefore + 1);

    lock().lock(1);
    EXPECT_EQ(lock().holdCount(), 2);
    EXPECT_EQ(vm().updateStackLimitsCallCount, limitsBefore + 1);

    lock().unlock();
    EXPECT_TRUE(vm().currentThreadIsHoldingApiLock());
    EXPECT_EQ(vm().runPendingMicrotasksCallCount, microtasksBefore);
    EXPECT_NE(vm().stackPointerAtVMEntry, nullptr);

    lock().unlock();
    EXPECT_FALSE(vm().currentThreadIsHoldingApiLock());
    EXPECT_EQ(lock().holdCount(), 0);
    EXPECT_EQ(vm().runPendingMicrotasksCallCount, microtasksBefore + 1);
    EXPECT_EQ(vm().updateStackLimitsCallCount, limitsBefore + 2);
    EXPECT_EQ(vm().stackPointerAtVMEntry, nullptr);
    EXPECT_FALSE(vm().heap.hasHeapAccess());
    EXPECT_EQ(lock().lastRegisteredThreadID(), Thread::current().uid());
}

TEST_F(ApiLockTest, HolderTakesAndGivesUpOneHold)
{
    {
        ApiLockHolder outer(vm());
        ApiLockHolder inner(vm());
        EXPECT_EQ(lock().holdCount(), 2);
    }
    EXPECT_FALSE(vm().currentThreadIsHoldingApiLock());
}

TEST_F(ApiLockTest, UnlockWithoutOwningEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        lock().unlock();
    },
        "crash reason 283");

    // Owned by another thread is no better.
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        Ref<Thread> other = Thread::create("api-lock-owner"_s, [&] { lock().lock(1); });
        other->waitForCompletion();
        lock().unlock();
    },
        "crash reason 283");
}

TEST_F(ApiLockTest, SecondThreadWaitsForTheLastHoldThenEnters)
{
    lock().lock(1);
    lock().lock(1);
    uint32_t firstUID = Thread::current().uid();
    uint64_t limitsBefore = vm().updateStackLimitsCallCount;

    std::atomic<bool> started { false };
    std::atomic<bool> acquired { false };
    std::atomic<bool> mayRelease { false };
    Ref<Thread> second = Thread::create("api-lock-second"_s, [&] {
        started = true;
        lock().lock(1);
        acquired = true;
        waitUntil([&] { return mayRelease.load(); });
        lock().unlock();
    });

    waitUntil([&] { return started.load(); });
    for (int i = 0; i < 100; ++i)
        Thread::yield();
    EXPECT_FALSE(acquired);
    lock().unlock();
    for (int i = 0; i < 100; ++i)
        Thread::yield();
    EXPECT_FALSE(acquired) << "one hold is still taken";
    lock().unlock();

    waitUntil([&] { return acquired.load(); });
    EXPECT_FALSE(vm().currentThreadIsHoldingApiLock());
    EXPECT_EQ(lock().lastRegisteredThreadID(), second->uid());
    EXPECT_NE(second->uid(), firstUID);
    // Released by the first thread, acquired by the second.
    EXPECT_EQ(vm().updateStackLimitsCallCount, limitsBefore + 2);
    {
        Locker locker { vm().heap.threadGroup().lock() };
        EXPECT_TRUE(vm().heap.threadGroup().contains(locker, second.get()));
        EXPECT_TRUE(vm().heap.threadGroup().contains(locker, Thread::current()));
    }
    mayRelease = true;
    second->waitForCompletion();
    EXPECT_EQ(lock().holdCount(), 0);
}

TEST_F(ApiLockTest, DropScopeGivesUpEveryHoldWithoutRunningMicrotasks)
{
    lock().lock(1);
    lock().lock(1);
    void* entry = vm().stackPointerAtVMEntry;
    uint64_t microtasksBefore = vm().runPendingMicrotasksCallCount;
    {
        ApiLockDropScope drop(&vm());
        EXPECT_EQ(drop.droppedCount(), 2);
        EXPECT_FALSE(vm().currentThreadIsHoldingApiLock());
        EXPECT_EQ(lock().dropDepth(), 1u);
        EXPECT_EQ(vm().runPendingMicrotasksCallCount, microtasksBefore);
        EXPECT_EQ(vm().stackPointerAtVMEntry, nullptr);
    }
    EXPECT_EQ(lock().holdCount(), 2);
    EXPECT_EQ(lock().dropDepth(), 0u);
    EXPECT_EQ(vm().stackPointerAtVMEntry, entry);
    lock().unlock();
    lock().unlock();
    EXPECT_EQ(vm().runPendingMicrotasksCallCount, microtasksBefore + 1);
}

TEST_F(ApiLockTest, NestedDropScopesOnOneThreadEndInReverseOrder)
{
    ApiLockHolder holder(vm());
    {
        ApiLockDropScope outer(&vm());
        EXPECT_EQ(outer.droppedCount(), 1);
        {
            // The inner scope's thread takes the lock again, then drops it.
            ApiLockHolder again(vm());
            ApiLockDropScope inner(&vm());
            EXPECT_EQ(inner.droppedCount(), 1);
            EXPECT_EQ(lock().dropDepth(), 2u);
        }
        EXPECT_EQ(lock().dropDepth(), 1u);
        EXPECT_FALSE(vm().currentThreadIsHoldingApiLock());
    }
    EXPECT_EQ(lock().dropDepth(), 0u);
    EXPECT_TRUE(vm().currentThreadIsHoldingApiLock());
}

TEST_F(ApiLockTest, OuterScopeEndedFirstWaitsForTheInnerOne)
{
    std::atomic<bool> outerDropped { false };
    std::atomic<bool> endOuter { false };
    std::atomic<bool> endingOuter { false };
    std::atomic<bool> outerEnded { false };
    Ref<Thread> first = Thread::create("api-lock-outer"_s, [&] {
        ApiLockHolder holder(vm());
        {
            ApiLockDropScope outer(&vm());
            outerDropped = true;
            waitUntil([&] { return endOuter.load(); });
            endingOuter = true;
        }
        outerEnded = true;
        EXPECT_TRUE(vm().currentThreadIsHoldingApiLock());
    });

    waitUntil([&] { return outerDropped.load(); });
    {
        ApiLockHolder holder(vm());
        ApiLockDropScope inner(&vm());
        EXPECT_EQ(lock().dropDepth(), 2u);
        endOuter = true;
        waitUntil([&] { return endingOuter.load(); });
        for (int i = 0; i < 100; ++i)
            Thread::yield();
        EXPECT_FALSE(outerEnded) << "the outer scope ended before the inner one";
    }
    // The inner scope has ended: this thread holds the lock again until the
    // holder goes.
    waitUntil([&] { return outerEnded.load(); });
    first->waitForCompletion();
    EXPECT_EQ(lock().dropDepth(), 0u);
    EXPECT_EQ(lock().holdCount(), 0);
}

TEST_F(ApiLockTest, DropScopesThatDoNothing)
{
    // A thread that does not hold the lock gives up and takes back nothing.
    {
        ApiLockDropScope drop(&vm());
        EXPECT_EQ(drop.droppedCount(), 0);
        EXPECT_EQ(lock().dropDepth(), 0u);
    }
    EXPECT_FALSE(vm().currentThreadIsHoldingApiLock());
    EXPECT_EQ(lock().holdCount(), 0);

    {
        ApiLockDropScope drop(nullptr);
        EXPECT_EQ(drop.droppedCount(), 0);
    }

    // A VM under destruction is left alone, even by its lock's owner.
    ApiLockHolder holder(vm());
    vm().heap.setIsShuttingDown(true);
    {
        ApiLockDropScope drop(&vm());
        EXPECT_EQ(drop.droppedCount(), 0);
        EXPECT_TRUE(vm().currentThreadIsHoldingApiLock());
    }
    vm().heap.setIsShuttingDown(false);
}

TEST_F(ApiLockTest, EnteringTwiceEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH({
        setCrashReasonObserverForTesting(printCrashReason);
        // Another thread is recorded inside the VM.
        int marker;
        vm().stackPointerAtVMEntry = &marker;
        lock().lock(1);
    },
        "crash reason 138");
}

TEST_F(ApiLockTest, TheLockOutlivesItsVM)
{
    Ref<ApiLock> kept(lock());
    {
        ApiLockHolder holder(vm());
        m_vm = nullptr;
    }
    // The hooks had no VM left to touch; the lock is free again.
    EXPECT_EQ(kept->vm(), nullptr);
    EXPECT_EQ(kept->holdCount(), 0);
}

} // namespace
} // namespace ZVN
