#include "runtime/vm/JSRunLoopTimer.h"

#include "heap/HeapTimers.h"
#include "ktl/threading/RunLoop.h"
#include "ktl/threading/Thread.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ZVN {
namespace {

class TestTimer final : public JSRunLoopTimer {
public:
    static Ref<TestTimer> create(VM& vm, std::function<void(VM&)> work = {}) { return adoptRef(*new TestTimer(vm, std::move(work))); }

    void doWork(VM& vm) final
    {
        ++runCount;
        heldApiLock = vm.apiLock().currentThreadIsHoldingLock();
        ranFor = &vm;
        if (m_work)
            m_work(vm);
    }

    int runCount { 0 };
    bool heldApiLock { false };
    VM* ranFor { nullptr };

private:
    TestTimer(VM& vm, std::function<void(VM&)> work)
        : JSRunLoopTimer(vm)
        , m_work(std::move(work))
    {
    }

    std::function<void(VM&)> m_work;
};

class CountingObserver final : public JSRunLoopTimer::Observer {
public:
    void notify() final { ++count; }
    int count { 0 };
};

// A VM, registered with the manager by its construction, that leaves the
// manager at the test's end.
class RegisteredVM {
public:
    RegisteredVM()
        : m_vm(VM::create())
    {
        EXPECT_TRUE(manager().hasVM(m_vm->apiLock()));
        // Allocation during construction arms the heap's own timers; the
        // tests count and arm only theirs.
        Heap& heap = m_vm->heap;
        heap.sweepTimer()->cancel();
        heap.fullActivityTimer()->cancel();
        heap.edenActivityTimer()->cancel();
    }
    ~RegisteredVM()
    {
        manager().removeVM(*m_vm);
        // The run-loop timer is destroyed on its loop.
        RunLoop::runOnce();
    }
    VM& operator*() { return *m_vm; }
    VM* operator->() { return m_vm.get(); }

    static JSRunLoopTimer::Manager& manager() { return JSRunLoopTimer::Manager::instance(); }

private:
    std::unique_ptr<VM> m_vm;
};

// Spins the current run loop until the predicate holds; false when it never
// does within a generous number of turns.
template<typename Predicate>
bool spinUntil(const Predicate& predicate)
{
    for (unsigned turns = 0; turns < 100000; ++turns) {
        if (predicate())
            return true;
        RunLoop::runOnce();
    }
    return predicate();
}

constexpr double tolerance = 5; // seconds, for delays measured against the clock

} // namespace

TEST(JSRunLoopTimer, SchedulingTwiceKeepsOneEntryAndArmsForTheEarliest)
{
    RegisteredVM vm;
    auto& manager = RegisteredVM::manager();
    Ref<TestTimer> first = TestTimer::create(*vm);
    Ref<TestTimer> second = TestTimer::create(*vm);

    first->schedule(Seconds(1000));
    EXPECT_NEAR(manager.armedDelayForTesting(*vm).value(), 1000, tolerance);
    EXPECT_TRUE(manager.isArmedForTesting(*vm));

    // Earlier, then later than before: one entry, always the newer time.
    first->schedule(Seconds(500));
    EXPECT_EQ(manager.scheduledTimerCountForTesting(*vm), 1u);
    EXPECT_NEAR(first->remainingTime()->value(), 500, tolerance);
    EXPECT_NEAR(manager.armedDelayForTesting(*vm).value(), 500, tolerance);
    first->schedule(Seconds(2000));
    EXPECT_EQ(manager.scheduledTimerCountForTesting(*vm), 1u);
    EXPECT_NEAR(first->remainingTime()->value(), 2000, tolerance);
    EXPECT_NEAR(manager.armedDelayForTesting(*vm).value(), 2000, tolerance);

    // The run-loop timer follows the earliest of all entries.
    second->schedule(Seconds(100));
    EXPECT_NEAR(manager.armedDelayForTesting(*vm).value(), 100, tolerance);
    second->schedule(Seconds(3000));
    EXPECT_EQ(manager.scheduledTimerCountForTesting(*vm), 2u);
    EXPECT_NEAR(manager.armedDelayForTesting(*vm).value(), 2000, tolerance);

    first->cancel();
    second->cancel();
}

TEST(JSRunLoopTimer, NegativeDelayArmsWithZeroAndRunsOnTheNextTurnUnderTheApiLock)
{
    RegisteredVM vm;
    Ref<TestTimer> timer = TestTimer::create(*vm);
    timer->schedule(Seconds(-10));
    EXPECT_EQ(RegisteredVM::manager().armedDelayForTesting(*vm).value(), 0);

    ASSERT_TRUE(spinUntil([&] { return timer->runCount == 1; }));
    EXPECT_TRUE(timer->heldApiLock);
    EXPECT_EQ(timer->ranFor, &*vm);
    EXPECT_FALSE(vm->apiLock().currentThreadIsHoldingLock());
    // Fired and not scheduled again: no remaining time, yet still scheduled
    // until cancelled; the VM's run-loop timer waits for ten years.
    EXPECT_FALSE(timer->remainingTime());
    EXPECT_TRUE(timer->isScheduled());
    EXPECT_EQ(RegisteredVM::manager().armedDelayForTesting(*vm).value(), JSRunLoopTimer::Manager::idleDelay.value());
    for (int i = 0; i < 8; ++i)
        RunLoop::runOnce();
    EXPECT_EQ(timer->runCount, 1);
}

TEST(JSRunLoopTimer, CancellingTheOnlyTimerArmsForTenYears)
{
    RegisteredVM vm;
    Ref<TestTimer> timer = TestTimer::create(*vm);
    timer->schedule(Seconds(1));
    timer->cancel();
    EXPECT_FALSE(timer->isScheduled());
    EXPECT_FALSE(timer->remainingTime());
    EXPECT_EQ(RegisteredVM::manager().scheduledTimerCountForTesting(*vm), 0u);
    EXPECT_NEAR(RegisteredVM::manager().armedDelayForTesting(*vm).value(), 315360000, tolerance);
    // Cancelling with nothing scheduled arms for exactly the idle delay.
    timer->cancel();
    EXPECT_EQ(RegisteredVM::manager().armedDelayForTesting(*vm).value(), 315360000);

    // Cancelling one of two leaves the other's fire time armed.
    Ref<TestTimer> other = TestTimer::create(*vm);
    timer->schedule(Seconds(10));
    other->schedule(Seconds(700));
    timer->cancel();
    EXPECT_NEAR(RegisteredVM::manager().armedDelayForTesting(*vm).value(), 700, tolerance);
    other->cancel();
}

TEST(JSRunLoopTimer, TimerCancelledAfterItWasCollectedAsDueDoesNotRun)
{
    RegisteredVM vm;
    Ref<TestTimer> victim = TestTimer::create(*vm);
    // Both are due in the same firing; the first collected cancels the other.
    Ref<TestTimer> canceller = TestTimer::create(*vm, [&](VM&) { victim->cancel(); });
    canceller->schedule(Seconds(-1));
    victim->schedule(Seconds(-1));
    RegisteredVM::manager().fireDueTimersForTesting();
    EXPECT_EQ(canceller->runCount, 1);
    EXPECT_EQ(victim->runCount, 0);
    EXPECT_FALSE(victim->isScheduled());
}

TEST(JSRunLoopTimer, OneFiringRunsTheDueTimersOfEveryVMOnTheRunLoop)
{
    RegisteredVM first;
    RegisteredVM second;
    Ref<TestTimer> firstTimer = TestTimer::create(*first);
    Ref<TestTimer> secondTimer = TestTimer::create(*second);
    Ref<TestTimer> notYetDue = TestTimer::create(*second);
    firstTimer->schedule(Seconds(-1));
    secondTimer->schedule(Seconds(-1));
    notYetDue->schedule(Seconds(900));

    RegisteredVM::manager().fireDueTimersForTesting();
    EXPECT_EQ(firstTimer->runCount, 1);
    EXPECT_EQ(firstTimer->ranFor, &*first);
    EXPECT_EQ(secondTimer->runCount, 1);
    EXPECT_EQ(secondTimer->ranFor, &*second);
    EXPECT_EQ(notYetDue->runCount, 0);
    // Each VM's run-loop timer is armed again: idle, or the entry left.
    EXPECT_EQ(RegisteredVM::manager().armedDelayForTesting(*first).value(), 315360000);
    EXPECT_NEAR(RegisteredVM::manager().armedDelayForTesting(*second).value(), 900, tolerance);
    notYetDue->cancel();
}

TEST(JSRunLoopTimer, ObserversAreToldOfSchedulesOnly)
{
    RegisteredVM vm;
    Ref<TestTimer> timer = TestTimer::create(*vm);
    Ref<CountingObserver> observer = adoptRef(*new CountingObserver);
    timer->addObserver(Ref<JSRunLoopTimer::Observer>(observer.get()));
    timer->schedule(Seconds(100));
    timer->schedule(Seconds(50));
    timer->cancel();
    EXPECT_EQ(observer->count, 2);
    timer->removeObserver(observer.get());
    timer->schedule(Seconds(100));
    EXPECT_EQ(observer->count, 2);
    timer->cancel();
}

TEST(JSRunLoopTimer, ATimerWhoseVMIsGoingIsDroppedWithoutRunning)
{
    RegisteredVM vm;
    Ref<TestTimer> timer = TestTimer::create(*vm);
    timer->schedule(Seconds(-1));
    // The VM's destruction has begun: its API lock no longer leads to it.
    vm->apiLock().willDestroyVM(&*vm);
    RegisteredVM::manager().fireDueTimersForTesting();
    EXPECT_EQ(timer->runCount, 0);
    EXPECT_EQ(RegisteredVM::manager().scheduledTimerCountForTesting(*vm), 0u);
}

TEST(JSRunLoopTimer, ScheduledFromAnotherThreadRunsOnTheVMsRunLoop)
{
    RegisteredVM vm;
    Ref<TestTimer> timer = TestTimer::create(*vm);
    Thread* scriptThread = &Thread::current();
    Thread* ranOn = nullptr;
    Ref<TestTimer> recorder = TestTimer::create(*vm, [&](VM&) { ranOn = &Thread::current(); });
    Ref<Thread> thread = Thread::create("TimerScheduler", [&] {
        recorder->schedule(Seconds(-1));
        timer->schedule(Seconds(1000));
        (void)timer->remainingTime();
        timer->cancel();
    });
    thread->waitForCompletion();
    ASSERT_TRUE(spinUntil([&] { return recorder->runCount == 1; }));
    EXPECT_EQ(ranOn, scriptThread);
    EXPECT_EQ(timer->runCount, 0);
}

// Construction registers every VM; these tests take it out again.
static std::unique_ptr<VM> unregisteredVM()
{
    std::unique_ptr<VM> vm = VM::create();
    JSRunLoopTimer::Manager::instance().removeVM(*vm);
    return vm;
}

TEST(JSRunLoopTimer, CancellingATimerOfAnUnregisteredVMDoesNothing)
{
    std::unique_ptr<VM> vm = unregisteredVM();
    Ref<TestTimer> timer = TestTimer::create(*vm);
    timer->cancel();
    EXPECT_FALSE(timer->isScheduled());
}

TEST(JSRunLoopTimerDeathTest, RegisteringAVMTwiceEndsTheProcess)
{
    EXPECT_DEATH({
        std::unique_ptr<VM> vm = VM::create();
        JSRunLoopTimer::Manager::instance().addVM(*vm);
    },
        "");
}

TEST(JSRunLoopTimerDeathTest, SchedulingForAnUnregisteredVMEndsTheProcess)
{
    EXPECT_DEATH({
        std::unique_ptr<VM> vm = unregisteredVM();
        Ref<TestTimer> timer = TestTimer::create(*vm);
        timer->schedule(Seconds(1));
    },
        "");
    EXPECT_DEATH({
        std::unique_ptr<VM> vm = unregisteredVM();
        Ref<TestTimer> timer = TestTimer::create(*vm);
        (void)timer->remainingTime();
    },
        "");
    EXPECT_DEATH({
        std::unique_ptr<VM> vm = unregisteredVM();
        JSRunLoopTimer::Manager::instance().removeVM(*vm);
    },
        "");
}

} // namespace ZVN
