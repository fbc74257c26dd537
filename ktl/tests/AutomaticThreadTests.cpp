#include "ktl/threading/AutomaticThread.h"

#include "ktl/core/ProcessConfig.h"
#include "ktl/tests/TestWaiting.h"
#include "ktl/time/MonotonicTime.h"

#include <gtest/gtest.h>
#include <mimalloc.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

namespace {

using namespace KTL;

using TestWaiting::eventually;
using TestWaiting::generousDeadline;

// A worker that does one unit of work per pending item, stops when told to,
// and counts what the protocol did to it. Everything it touches lives in the
// object, so its system thread never outlives what it reads.
class TestThread final : public AutomaticThread {
public:
    TestThread(const AbstractLocker& locker, Ref<AutomaticThreadLock> lock, Ref<AutomaticThreadCondition> condition, double timeout)
        : AutomaticThread(locker, std::move(lock), std::move(condition), 0, timeout)
    {
    }

    static Ref<TestThread> create(Ref<AutomaticThreadLock> lock, Ref<AutomaticThreadCondition> condition, double timeout)
    {
        Locker locker(lock->lock);
        return adoptRef(*new TestThread(locker, lock, std::move(condition), timeout));
    }

    // All with the lock held.
    unsigned pending { 0 };
    bool shouldStop { false };
    bool allowSleep { true };
    WorkResult workResult { WorkResult::Continue };
    PollResult badPollResult { PollResult::Work };
    bool returnBadPollResult { false };
    unsigned maySleepCalls { 0 };
    unsigned stops { 0 };
    ThreadStackSizeOption option;

    std::atomic<unsigned> starts { 0 };
    std::atomic<unsigned> worked { 0 };
    std::atomic<size_t> observedStackSize { 0 };
    // When set, work waits for the gate to open.
    std::atomic<bool> gated { false };
    std::atomic<bool> gateOpen { false };
    std::atomic<unsigned> inWork { 0 };

    bool lockedHasUnderlyingThread()
    {
        Locker locker(lockBox().lock);
        return hasUnderlyingThread(locker);
    }
    bool lockedIsWaiting()
    {
        Locker locker(lockBox().lock);
        return isWaiting(locker);
    }

    bool defaultMaySleep(const AbstractLocker& locker) { return AutomaticThread::maySleep(locker); }
    ThreadStackSizeOption defaultStackOption() { return AutomaticThread::stackOption(); }

private:
    PollResult poll(const AbstractLocker&) final
    {
        if (returnBadPollResult)
            return badPollResult;
        if (shouldStop)
            return PollResult::Stop;
        if (!pending)
            return PollResult::Wait;
        pending--;
        return PollResult::Work;
    }

    WorkResult work() final
    {
        inWork++;
        observedStackSize = Thread::current().stackSize();
        while (gated && !gateOpen)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        worked++;
        inWork--;
        return workResult;
    }

    void onThreadStart() final { starts++; }
    void onThreadStop(const AbstractLocker&) final { stops++; }
    bool maySleep(const AbstractLocker&) final
    {
        maySleepCalls++;
        return allowSleep;
    }
    ThreadStackSizeOption stackOption() final { return option; }
};

// The default operations, seen through a subclass that keeps them.
class PlainThread final : public AutomaticThread {
public:
    PlainThread(const AbstractLocker& locker, Ref<AutomaticThreadLock> lock, Ref<AutomaticThreadCondition> condition)
        : AutomaticThread(locker, std::move(lock), std::move(condition), 3, 0.5)
    {
    }
    bool callMaySleep(const AbstractLocker& locker) { return maySleep(locker); }
    ThreadStackSizeOption callStackOption() { return stackOption(); }

private:
    PollResult poll(const AbstractLocker&) final { return PollResult::Stop; }
    WorkResult work() final { return WorkResult::Stop; }
};

// Leaves an empty page of a size class nothing else uses in its allocator
// heap when it works, and looks for that page again when its system thread
// exits idle.
class HeapProbeThread final : public AutomaticThread {
public:
    static constexpr size_t blockSize = 3000;

    HeapProbeThread(const AbstractLocker& locker, Ref<AutomaticThreadLock> lock, Ref<AutomaticThreadCondition> condition, double timeout)
        : AutomaticThread(locker, std::move(lock), std::move(condition), 0, timeout)
    {
    }

    static Ref<HeapProbeThread> create(Ref<AutomaticThreadLock> lock, Ref<AutomaticThreadCondition> condition, double timeout)
    {
        Locker locker(lock->lock);
        return adoptRef(*new HeapProbeThread(locker, lock, std::move(condition), timeout));
    }

    bool hasWork { false }; // lock held
    std::atomic<int> emptyPagesAfterWork { -1 };
    std::atomic<int> emptyPagesAtExit { -1 };

private:
    static bool countEmptyPage(const mi_heap_t*, const mi_heap_area_t* area, void* block, size_t, void* count)
    {
        if (!block && !area->used && area->block_size >= blockSize && area->block_size < 2 * blockSize)
            ++*static_cast<int*>(count);
        return true;
    }

    // In the calling thread's own heap.
    static int emptyPages()
    {
        int count = 0;
        mi_heap_visit_blocks(mi_heap_get_default(), false, countEmptyPage, &count);
        return count;
    }

    PollResult poll(const AbstractLocker&) final
    {
        if (!hasWork)
            return PollResult::Wait;
        hasWork = false;
        return PollResult::Work;
    }

    WorkResult work() final
    {
        void* blocks[64];
        for (void*& block : blocks)
            block = mi_malloc(blockSize);
        for (void* block : blocks)
            mi_free(block);
        emptyPagesAfterWork = emptyPages();
        return WorkResult::Continue;
    }

    void onThreadStop(const AbstractLocker&) final { emptyPagesAtExit = emptyPages(); }
};

class AutomaticThreadTest : public testing::Test {
protected:
    Ref<AutomaticThreadLock> lock { AutomaticThreadLock::create() };
    Ref<AutomaticThreadCondition> condition { AutomaticThreadCondition::create() };

    Ref<TestThread> make(double timeout) { return TestThread::create(lock, condition, timeout); }

    void addWork(TestThread& thread, unsigned count)
    {
        Locker locker(lock->lock);
        thread.pending += count;
        condition->notifyOne(locker);
    }

    // Stops every thread for good and waits for each.
    void stopAll(std::initializer_list<TestThread*> threads)
    {
        {
            Locker locker(lock->lock);
            for (TestThread* thread : threads)
                thread->shouldStop = true;
            condition->notifyAll(locker);
        }
        for (TestThread* thread : threads)
            thread->join();
    }
};

TEST_F(AutomaticThreadTest, DefaultsAndConstructionState)
{
    RefPtr<PlainThread> thread;
    Locker locker(lock->lock);
    thread = adoptRef(new PlainThread(locker, lock, condition.get()));
    EXPECT_STREQ(thread->name().characters(), "KTL::AutomaticThread");
    EXPECT_EQ(thread->name().size(), 21u);
    EXPECT_TRUE(thread->callMaySleep(locker));
    ThreadStackSizeOption option = thread->callStackOption();
    EXPECT_EQ(option.kind, ThreadStackSizeOption::Kind::Default);
    EXPECT_EQ(option.bytes, 0u);
    EXPECT_EQ(option.secondBytes, 0u);

    EXPECT_TRUE(thread->isRunning(locker));
    EXPECT_FALSE(thread->isWaiting(locker));
    EXPECT_FALSE(thread->isReleasingMemory(locker));
    EXPECT_FALSE(thread->hasUnderlyingThread(locker));
    EXPECT_EQ(thread->threadType(), 3);
    EXPECT_EQ(thread->idleTimeout(), 0.5);
    EXPECT_EQ(thread->refCount(), 1u);
    EXPECT_EQ(thread->checkedReferenceCount(), 1u);
    // The destructor takes the lock.
    locker.unlockEarly();
}

TEST_F(AutomaticThreadTest, ConditionListKeepsConstructionOrderAcrossDestruction)
{
    RefPtr<TestThread> a = make(1);
    RefPtr<TestThread> b = make(1);
    RefPtr<TestThread> c = make(1);
    {
        Locker locker(lock->lock);
        const auto& threads = condition->threadsForTesting(locker);
        ASSERT_EQ(threads.size(), 3u);
        EXPECT_EQ(threads[0], a.get());
        EXPECT_EQ(threads[1], b.get());
        EXPECT_EQ(threads[2], c.get());
    }
    b = nullptr;
    Locker locker(lock->lock);
    const auto& threads = condition->threadsForTesting(locker);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[0], a.get());
    EXPECT_EQ(threads[1], c.get());
}

TEST_F(AutomaticThreadTest, StartsOnDemandAndWaitingThreadTakesLaterWork)
{
    Ref<TestThread> thread = make(generousDeadline);
    addWork(thread, 2);
    ASSERT_TRUE(eventually([&] { return thread->worked == 2; }));
    ASSERT_TRUE(eventually([&] { return thread->lockedIsWaiting(); }));

    addWork(thread, 1);
    ASSERT_TRUE(eventually([&] { return thread->worked == 3; }));
    // The same system thread did it: no second start.
    EXPECT_EQ(thread->starts, 1u);
    stopAll({ thread.ptr() });
    Locker locker(lock->lock);
    EXPECT_FALSE(thread->isRunning(locker));
    EXPECT_FALSE(thread->hasUnderlyingThread(locker));
    EXPECT_EQ(thread->stops, 1u);
}

TEST_F(AutomaticThreadTest, NotifyOnePrefersAnIdleThreadOverStartingOne)
{
    Ref<TestThread> idle = make(generousDeadline);
    Ref<TestThread> neverStarted = make(generousDeadline);
    addWork(idle, 1);
    ASSERT_TRUE(eventually([&] { return idle->worked == 1 && idle->lockedIsWaiting(); }));
    EXPECT_FALSE(neverStarted->lockedHasUnderlyingThread());

    {
        Locker locker(lock->lock);
        idle->pending++;
        condition->notifyOne(locker);
        // The idle thread was chosen: its waiting flag is cleared at once.
        EXPECT_FALSE(idle->isWaiting(locker));
        EXPECT_FALSE(neverStarted->hasUnderlyingThread(locker));
    }
    ASSERT_TRUE(eventually([&] { return idle->worked == 2; }));
    EXPECT_FALSE(neverStarted->lockedHasUnderlyingThread());
    EXPECT_EQ(neverStarted->starts, 0u);
    stopAll({ idle.ptr(), neverStarted.ptr() });
}

// A thread that has dropped the lock to release its allocator caches is
// chosen only when no other thread waits.
TEST_F(AutomaticThreadTest, NotifyOnePrefersAWaitingThreadThatIsNotReleasingMemory)
{
    // Short time-outs release no memory, and threads that may not sleep keep
    // waiting, so that nothing but this test changes their state.
    Ref<TestThread> releasing = make(0.05);
    Ref<TestThread> waiting = make(0.05);
    {
        Locker locker(lock->lock);
        for (TestThread* thread : { releasing.ptr(), waiting.ptr() }) {
            thread->allowSleep = false;
            thread->pending = 1;
        }
        condition->notifyAll(locker);
    }
    ASSERT_TRUE(eventually([&] { return releasing->worked == 1 && waiting->worked == 1; }));
    ASSERT_TRUE(eventually([&] { return releasing->lockedIsWaiting() && waiting->lockedIsWaiting(); }));
    {
        Locker locker(lock->lock);
        releasing->setReleasingMemoryForTesting(locker, true);
        // The first listed waiting thread is releasing memory: the second is
        // woken.
        condition->notifyOne(locker);
        EXPECT_TRUE(releasing->isWaiting(locker));
        EXPECT_FALSE(waiting->isWaiting(locker));
        // No other thread waits now: the one releasing memory it is.
        condition->notifyOne(locker);
        EXPECT_FALSE(releasing->isWaiting(locker));
        releasing->setReleasingMemoryForTesting(locker, false);
    }
    stopAll({ releasing.ptr(), waiting.ptr() });
}

// After 0.1 s of idleness a thread releases its allocator caches: the empty
// pages its work left in its heap are gone by its idle exit. A time-out of
// 0.1 s or less skips the release.
TEST_F(AutomaticThreadTest, IdleThreadReleasesItsAllocatorCaches)
{
    struct Case {
        double timeout;
        bool released;
    };
    for (Case test : { Case { 0.15, true }, Case { 0.05, false } }) {
        SCOPED_TRACE(test.timeout);
        Ref<HeapProbeThread> thread = HeapProbeThread::create(lock, condition, test.timeout);
        {
            Locker locker(lock->lock);
            thread->hasWork = true;
            condition->notifyOne(locker);
        }
        ASSERT_TRUE(eventually([&] { return thread->emptyPagesAtExit >= 0; }));
        EXPECT_GE(thread->emptyPagesAfterWork, 1);
        if (test.released)
            EXPECT_EQ(thread->emptyPagesAtExit, 0);
        else
            EXPECT_GE(thread->emptyPagesAtExit, 1);
    }
}

TEST_F(AutomaticThreadTest, NotifyAllStartsEveryThread)
{
    Ref<TestThread> threads[] = { make(generousDeadline), make(generousDeadline), make(generousDeadline) };
    {
        Locker locker(lock->lock);
        for (auto& thread : threads) {
            thread->pending = 1;
            thread->gated = true;
        }
        condition->notifyAll(locker);
        for (auto& thread : threads)
            EXPECT_TRUE(thread->hasUnderlyingThread(locker));
    }
    // All three are in their work at once.
    ASSERT_TRUE(eventually([&] { return threads[0]->inWork + threads[1]->inWork + threads[2]->inWork == 3; }));
    for (auto& thread : threads)
        thread->gateOpen = true;
    stopAll({ threads[0].ptr(), threads[1].ptr(), threads[2].ptr() });
    for (auto& thread : threads)
        EXPECT_EQ(thread->worked, 1u);
}

TEST_F(AutomaticThreadTest, NotifyOneWithEveryThreadBusyWakesAPlainWaiter)
{
    Ref<TestThread> busy = make(generousDeadline);
    busy->gated = true;
    addWork(busy, 1);
    ASSERT_TRUE(eventually([&] { return busy->inWork == 1; }));

    std::atomic<bool> woken { false };
    std::thread waiter([&] {
        Locker locker(lock->lock);
        condition->wait(lock->lock);
        woken = true;
    });
    // The waiter may not be parked yet when a notify comes; notify until it wakes.
    ASSERT_TRUE(eventually([&] {
        Locker locker(lock->lock);
        condition->notifyOne(locker);
        return woken.load();
    }));
    waiter.join();
    busy->gateOpen = true;
    stopAll({ busy.ptr() });
}

// With a time-out at or below 0.1 s the thread goes straight to the full
// wait; above it, it first releases its caches. Either way it exits idle and
// stays restartable.
TEST_F(AutomaticThreadTest, IdleExitLeavesTheThreadRestartable)
{
    for (double timeout : { 0.05, 0.15 }) {
        SCOPED_TRACE(timeout);
        Ref<TestThread> thread = make(timeout);
        addWork(thread, 1);
        ASSERT_TRUE(eventually([&] { return !thread->lockedHasUnderlyingThread(); }));
        {
            Locker locker(lock->lock);
            EXPECT_TRUE(thread->isRunning(locker));
            EXPECT_FALSE(thread->isWaiting(locker));
            EXPECT_EQ(thread->stops, 1u);
            EXPECT_GE(thread->maySleepCalls, 1u);
        }
        EXPECT_EQ(thread->worked, 1u);
        EXPECT_EQ(thread->starts, 1u);

        addWork(thread, 1);
        ASSERT_TRUE(eventually([&] { return thread->worked == 2; }));
        EXPECT_EQ(thread->starts, 2u);
        stopAll({ thread.ptr() });
    }
}

TEST_F(AutomaticThreadTest, ThreadThatMayNotSleepKeepsWaiting)
{
    Ref<TestThread> thread = make(0.01);
    {
        Locker locker(lock->lock);
        thread->allowSleep = false;
    }
    addWork(thread, 1);
    ASSERT_TRUE(eventually([&] {
        Locker locker(lock->lock);
        return thread->maySleepCalls >= 3;
    }));
    {
        Locker locker(lock->lock);
        EXPECT_TRUE(thread->hasUnderlyingThread(locker));
        EXPECT_EQ(thread->stops, 0u);
    }
    // Still answers work after its refused idle exits.
    addWork(thread, 1);
    ASSERT_TRUE(eventually([&] { return thread->worked == 2; }));
    EXPECT_EQ(thread->starts, 1u);
    stopAll({ thread.ptr() });
}

TEST_F(AutomaticThreadTest, JoinWaitsForStopNotForIdleExit)
{
    Ref<TestThread> thread = make(0.01);
    addWork(thread, 1);
    ASSERT_TRUE(eventually([&] { return !thread->lockedHasUnderlyingThread(); }));

    std::atomic<bool> joined { false };
    std::thread joiner([&] {
        thread->join();
        joined = true;
    });
    // An idle exit is not an end: join must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(joined);

    {
        Locker locker(lock->lock);
        thread->shouldStop = true;
        condition->notifyOne(locker);
    }
    joiner.join();
    EXPECT_TRUE(joined);
    Locker locker(lock->lock);
    EXPECT_FALSE(thread->isRunning(locker));
}

TEST_F(AutomaticThreadTest, WorkResultStopEndsTheThreadForGood)
{
    Ref<TestThread> thread = make(generousDeadline);
    {
        Locker locker(lock->lock);
        thread->workResult = AutomaticThread::WorkResult::Stop;
        thread->pending = 5;
        condition->notifyOne(locker);
    }
    thread->join();
    Locker locker(lock->lock);
    EXPECT_EQ(thread->worked, 1u);
    EXPECT_EQ(thread->pending, 4u);
    EXPECT_FALSE(thread->isRunning(locker));
    EXPECT_FALSE(thread->hasUnderlyingThread(locker));
    EXPECT_EQ(thread->stops, 1u);
}

TEST_F(AutomaticThreadTest, ThreadRunsWithTheStackItAsksFor)
{
    Ref<TestThread> thread = make(generousDeadline);
    constexpr size_t requested = 4 * 1024 * 1024;
    thread->option = ThreadStackSizeOption::size(requested);
    addWork(thread, 1);
    ASSERT_TRUE(eventually([&] { return thread->worked == 1; }));
    EXPECT_GE(thread->observedStackSize, requested - 64 * 1024);
    stopAll({ thread.ptr() });
}

TEST_F(AutomaticThreadTest, TheRunningThreadKeepsTheObjectAlive)
{
    RefPtr<TestThread> thread = make(generousDeadline);
    thread->gated = true;
    addWork(*thread, 1);
    ASSERT_TRUE(eventually([&] { return thread->inWork == 1; }));
    TestThread* raw = thread.get();
    {
        Locker locker(lock->lock);
        raw->shouldStop = true;
    }
    thread = nullptr;
    // The system thread still holds its references and finishes normally.
    raw->gateOpen = true;
    ASSERT_TRUE(eventually([&] {
        Locker locker(lock->lock);
        return condition->threadsForTesting(locker).isEmpty();
    }));
}

using AutomaticThreadDeathTest = AutomaticThreadTest;

TEST_F(AutomaticThreadDeathTest, ProtocolViolationsCrash)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto crashed = testing::KilledBySignal(SIGABRT);

    // Starting a thread that has stopped for good.
    EXPECT_EXIT({
        Ref<TestThread> thread = make(generousDeadline);
        stopAll({ thread.ptr() });
        Locker locker(lock->lock);
        thread->start(locker);
    },
        crashed, "");

    size_t page = pageSize();
    ThreadStackSizeOption invalidKind;
    invalidKind.kind = static_cast<ThreadStackSizeOption::Kind>(3);
    for (ThreadStackSizeOption option : { ThreadStackSizeOption::size(page + 1), ThreadStackSizeOption::twoSizes(page, 3), invalidKind }) {
        EXPECT_EXIT({
            Ref<TestThread> thread = make(generousDeadline);
            thread->option = option;
            addWork(thread, 1);
        },
            crashed, "");
    }

    // An unknown poll result, then an unknown work result, on the thread.
    EXPECT_EXIT({
        Ref<TestThread> thread = make(generousDeadline);
        {
            Locker locker(lock->lock);
            thread->returnBadPollResult = true;
            thread->badPollResult = static_cast<AutomaticThread::PollResult>(7);
        }
        addWork(thread, 1);
        thread->join();
    },
        crashed, "");
    EXPECT_EXIT({
        Ref<TestThread> thread = make(generousDeadline);
        {
            Locker locker(lock->lock);
            thread->workResult = static_cast<AutomaticThread::WorkResult>(9);
        }
        addWork(thread, 1);
        thread->join();
    },
        crashed, "");

    // A checked reference dropped below zero.
    EXPECT_EXIT({
        Ref<TestThread> thread = make(generousDeadline);
        thread->decrementCheckedReferenceCount();
        thread->decrementCheckedReferenceCount();
    },
        crashed, "");
}

} // namespace
