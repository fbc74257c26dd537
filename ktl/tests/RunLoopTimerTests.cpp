#include "ktl/threading/RunLoopTimer.h"

#include "ktl/containers/Vector.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/tests/RunLoopTestSupport.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "ktl/time/MonotonicTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using RunLoopTestSupport::drainCurrentLoop;

using RunLoopTestSupport::longWait;

// Returns once the monotonic clock has passed the time.
void waitUntilPast(KTL::MonotonicTime time)
{
    for (KTL::MonotonicTime now = KTL::MonotonicTime::now(); now <= time; now = KTL::MonotonicTime::now())
        KTL::sleep(time - now);
}

// Far enough ahead that no test run ever reaches it.
constexpr KTL::Seconds never { 1e6 };

class TestTimer final : public RunLoopTimer {
public:
    explicit TestTimer(RunLoop& loop, std::function<void(TestTimer&)> onFire = {})
        : RunLoopTimer(Ref<RunLoop>(loop), "TestTimer"_s)
        , m_onFire(std::move(onFire))
    {
    }

    void fired() final
    {
        ++count;
        if (m_onFire)
            m_onFire(*this);
    }

    std::atomic<int> count { 0 };

private:
    std::function<void(TestTimer&)> m_onFire;
};

} // namespace

TEST(RunLoopTimer, CreatedInactiveWithItsDescription)
{
    TestTimer timer(RunLoop::current());
    EXPECT_FALSE(timer.isActive());
    EXPECT_STREQ(timer.description().characters(), "TestTimer");
    EXPECT_EQ(&timer.runLoop(), &RunLoop::current());
    // Stopping an inactive timer does nothing, on any thread.
    timer.stop();
    Ref<Thread> thread = Thread::create("TimerTest", [&] { timer.stop(); });
    thread->waitForCompletion();
    EXPECT_FALSE(timer.isActive());
}

TEST(RunLoopTimer, DueTimersFireInFireTimeOrder)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    constexpr int count = 64;
    std::string log;
    Vector<std::unique_ptr<TestTimer>> timers;
    for (int i = 0; i < count; ++i)
        timers.append(std::make_unique<TestTimer>(loop, [&log, i](TestTimer&) { log += std::to_string(i) + ","; }));
    // Started in a shuffled order with fire times all in the past and far
    // apart: they fire in one pass, earliest first. Each fire time is taken
    // from the clock when its timer starts, so the gaps must dwarf the time
    // the starts take on a loaded machine.
    KTL::WeakRandom random(7);
    Vector<int> order;
    for (int i = 0; i < count; ++i)
        order.append(i);
    for (int i = count - 1; i > 0; --i)
        std::swap(order[i], order[random.getUint32(i + 1)]);
    for (int i : order)
        timers[i]->startOneShot(KTL::Seconds(-1e5 + i * 1000.0));
    EXPECT_EQ(loop.validateTimersForTesting(), static_cast<unsigned>(count));
    RunLoop::runOnce();
    std::string expected;
    for (int i = 0; i < count; ++i)
        expected += std::to_string(i) + ",";
    EXPECT_EQ(log, expected);
    EXPECT_EQ(loop.validateTimersForTesting(), 0u);
    for (auto& timer : timers)
        EXPECT_FALSE(timer->isActive());
}

TEST(RunLoopTimer, SameDelayFiresInStartOrder)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    std::string log;
    TestTimer a(loop, [&](TestTimer&) { log += "a"; });
    TestTimer b(loop, [&](TestTimer&) { log += "b"; });
    TestTimer c(loop, [&](TestTimer&) { log += "c"; });
    a.startOneShot(KTL::Seconds(-1));
    b.startOneShot(KTL::Seconds(-1));
    c.startOneShot(KTL::Seconds(-1));
    RunLoop::runOnce();
    EXPECT_EQ(log, "abc");
}

TEST(RunLoopTimer, RestartMovesTheFireTime)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    TestTimer timer(loop);
    timer.startOneShot(KTL::Seconds(-1));
    timer.startOneShot(never);
    EXPECT_EQ(loop.validateTimersForTesting(), 1u);
    RunLoop::runOnce();
    EXPECT_EQ(timer.count, 0);
    EXPECT_TRUE(timer.isActive());
    timer.startOneShot(KTL::Seconds(-1));
    RunLoop::runOnce();
    RunLoop::runOnce();
    EXPECT_EQ(timer.count, 1);
    EXPECT_FALSE(timer.isActive());
}

TEST(RunLoopTimer, ZeroIntervalRepeatsOncePerIteration)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    TestTimer timer(loop);
    timer.startRepeating(KTL::Seconds(0));
    for (int i = 1; i <= 3; ++i) {
        RunLoop::runOnce();
        EXPECT_EQ(timer.count, i);
        EXPECT_TRUE(timer.isActive());
    }
    timer.stop();
    RunLoop::runOnce();
    EXPECT_EQ(timer.count, 3);
    EXPECT_EQ(loop.validateTimersForTesting(), 0u);
}

TEST(RunLoopTimer, SlowRepeatingTimerDoesNotCatchUp)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    // Each firing lasts until its period has passed: the next firing is due
    // when this one ends, but comes only once per pass.
    constexpr KTL::Seconds period { 0.01 };
    TestTimer timer(loop, [&](TestTimer&) { waitUntilPast(KTL::MonotonicTime::now() + period); });
    timer.startRepeating(period);
    // The first fire time was read from the clock inside the start.
    waitUntilPast(KTL::MonotonicTime::now() + period);
    RunLoop::runOnce();
    EXPECT_EQ(timer.count, 1);
    RunLoop::runOnce();
    EXPECT_EQ(timer.count, 2);
    timer.stop();
}

TEST(RunLoopTimer, FiredMayStopOrRestartItsOwnTimer)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    TestTimer stopsItself(loop, [](TestTimer& timer) { timer.stop(); });
    TestTimer becomesOneShot(loop, [](TestTimer& timer) {
        if (timer.count == 1)
            timer.startOneShot(KTL::Seconds(-1));
    });
    stopsItself.startRepeating(KTL::Seconds(0));
    becomesOneShot.startRepeating(KTL::Seconds(0));
    for (int i = 0; i < 4; ++i)
        RunLoop::runOnce();
    EXPECT_EQ(stopsItself.count, 1);
    EXPECT_FALSE(stopsItself.isActive());
    EXPECT_EQ(becomesOneShot.count, 2);
    EXPECT_FALSE(becomesOneShot.isActive());
    EXPECT_EQ(loop.validateTimersForTesting(), 0u);
}

TEST(RunLoopTimer, TimerStoppedOrDestroyedByAnEarlierOneOfTheSamePassDoesNotFire)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    TestTimer stopped(loop);
    auto destroyed = std::make_unique<TestTimer>(loop);
    TestTimer first(loop, [&](TestTimer&) {
        stopped.stop();
        destroyed = nullptr;
    });
    first.startOneShot(KTL::Seconds(-3));
    stopped.startOneShot(KTL::Seconds(-2));
    destroyed->startOneShot(KTL::Seconds(-1));
    RunLoop::runOnce();
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(stopped.count, 0);
    EXPECT_FALSE(destroyed);
}

TEST(RunLoopTimer, RandomStartsAndStopsKeepTheTreeValid)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    constexpr int count = 300;
    Vector<std::unique_ptr<TestTimer>> timers;
    for (int i = 0; i < count; ++i)
        timers.append(std::make_unique<TestTimer>(loop));
    KTL::WeakRandom random(42);
    unsigned armed = 0;
    for (int step = 0; step < 4000; ++step) {
        TestTimer& timer = *timers[random.getUint32(count)];
        bool wasActive = timer.isActive();
        if (random.getUint32(3)) {
            // Few distinct times, so that equal keys are common.
            timer.startOneShot(never + KTL::Seconds(random.getUint32(8)));
            armed += !wasActive;
        } else {
            timer.stop();
            armed -= wasActive;
        }
        if (!(step % 97)) {
            ASSERT_EQ(loop.validateTimersForTesting(), armed);
        }
    }
    EXPECT_EQ(loop.validateTimersForTesting(), armed);
    timers.clear();
    EXPECT_EQ(loop.validateTimersForTesting(), 0u);
}

TEST(RunLoopTimer, StartFromAnotherThreadWakesAWaitingLoop)
{
    Ref<RunLoop> loop = RunLoop::create("TimerTest");
    Lock lock;
    Condition condition;
    bool fired = false;
    // Made and destroyed on the loop's thread.
    std::atomic<TestTimer*> timer { nullptr };
    loop->dispatch([&] {
        auto* made = new TestTimer(loop.get(), [&](TestTimer&) {
            Locker locker { lock };
            fired = true;
            condition.notifyAll();
        });
        // Armed far ahead: the loop sleeps towards that deadline.
        made->startOneShot(never);
        timer = made;
    });
    while (!timer)
        KTL::sleep(KTL::Seconds(0.001));
    // From this thread: the loop must recompute its deadline.
    timer.load()->startOneShot(KTL::Seconds(0.001));
    {
        Locker locker { lock };
        EXPECT_TRUE(condition.waitUntil(lock, KTL::MonotonicTime::now() + longWait, [&] { return fired; }));
    }
    std::atomic<bool> deleted { false };
    loop->dispatch([&] {
        delete timer.load();
        deleted = true;
        RunLoop::current().stop();
    });
    while (!deleted)
        KTL::sleep(KTL::Seconds(0.001));
}

// The loop clears a one-shot timer's active flag before it calls fired(), and
// another thread may destroy a timer as soon as it reads inactive: deleting
// waits until fired() has returned. Here fired() cannot return before the
// destruction has begun, and the destruction begins either at once after the
// flag cleared (before fired() is called) or while fired() runs. Each
// round is one hand-shake between two threads that spin: a few thousand
// rounds meet both orders many times over, also on a loaded machine.
TEST(RunLoopTimer, OneShotTimerDestroyedOnAnotherThreadAsSoonAsItReadsInactive)
{
    struct Handshake {
        std::atomic<bool> firingBegan { false };
        std::atomic<bool> destroying { false };
        std::atomic<unsigned> completed { 0 };
    };
    class HandshakeTimer final : public RunLoopTimer {
    public:
        HandshakeTimer(RunLoop& loop, Handshake& handshake)
            : RunLoopTimer(Ref<RunLoop>(loop), "HandshakeTimer"_s)
            , m_handshake(handshake)
        {
        }
        void fired() final
        {
            m_handshake.firingBegan = true;
            m_handshake.firingBegan.notify_one();
            m_handshake.destroying.wait(false);
            m_handshake.completed++;
        }

    private:
        Handshake& m_handshake;
    };

    Ref<RunLoop> loop = RunLoop::create("TimerTest");
    Handshake handshake;
    // Every round hands control between the two threads four times, and on
    // loaded cores each hand-off can wait for a time slice: the count keeps
    // the test within its time limit there, and either order of destruction
    // can occur in every round.
    constexpr unsigned rounds = 4000;
    for (unsigned round = 0; round < rounds; ++round) {
        handshake.firingBegan = false;
        handshake.destroying = false;
        auto* timer = new HandshakeTimer(loop.get(), handshake);
        timer->startOneShot(KTL::Seconds(0));
        // Catch the flag as it clears when the loop is quick; else sleep
        // until fired() has begun, which comes after the flag cleared.
        for (unsigned spins = 0; spins < 1000 && timer->isActive(); ++spins)
            asm volatile("pause");
        if (timer->isActive())
            handshake.firingBegan.wait(false);
        ASSERT_FALSE(timer->isActive());
        handshake.destroying = true;
        handshake.destroying.notify_one();
        delete timer;
        ASSERT_EQ(handshake.completed, round + 1);
    }
    EXPECT_EQ(loop->validateTimersForTesting(), 0u);
    loop->dispatch([] { RunLoop::current().stop(); });
}

// Repeating timers restarted from another thread, possibly after the loop
// collected them and before it fires them: a timer back in the tree keeps the
// fire time its restart gave it, so the tree stays ordered.
TEST(RunLoopTimer, RepeatingTimersRestartedFromAnotherThreadKeepTheTreeValid)
{
    Ref<RunLoop> loop = RunLoop::create("TimerTest");
    constexpr unsigned count = 8;
    Vector<std::unique_ptr<TestTimer>> timers;
    for (unsigned i = 0; i < count; ++i)
        timers.append(std::make_unique<TestTimer>(loop.get()));
    // Intervals short enough that the loop collects and fires all the time,
    // and varied enough that some timers wait in the tree beside others.
    const double intervals[] = { 0, 0.00001, 0.0001, 0.001 };
    KTL::WeakRandom random(11);
    for (unsigned i = 0; i < count; ++i)
        timers[i]->startRepeating(KTL::Seconds(intervals[i % 4]));
    constexpr unsigned rounds = 100000;
    for (unsigned round = 0; round < rounds; ++round) {
        timers[random.getUint32(count)]->startRepeating(KTL::Seconds(intervals[random.getUint32(4)]));
        // Collected timers are out of the tree while they fire.
        ASSERT_LE(loop->validateTimersForTesting(), count);
    }
    // Active timers are stopped on their loop's thread.
    std::atomic<bool> stopped { false };
    loop->dispatch([&] {
        for (auto& timer : timers)
            timer->stop();
        stopped = true;
        stopped.notify_one();
    });
    stopped.wait(false);
    EXPECT_EQ(loop->validateTimersForTesting(), 0u);
    unsigned fired = 0;
    for (auto& timer : timers)
        fired += timer->count;
    EXPECT_GT(fired, 0u);
    timers.clear();
    loop->dispatch([] { RunLoop::current().stop(); });
}

// A fire time of NaN is due at once: a repeating timer whose interval is NaN
// fires on every pass of a waiting loop, though its fire time compares with
// nothing.
TEST(RunLoopTimer, TimerDueAtANaNTimeFiresAtOnce)
{
    Ref<RunLoop> loop = RunLoop::create("TimerTest");
    Lock lock;
    Condition condition;
    bool stopped = false;
    auto timer = std::make_unique<TestTimer>(loop.get(), [&](TestTimer& self) {
        Locker locker { lock };
        if (self.count == 3) {
            self.stop();
            stopped = true;
            condition.notifyAll();
        }
    });
    timer->startRepeating(KTL::Seconds(std::numeric_limits<double>::quiet_NaN()));
    {
        Locker locker { lock };
        EXPECT_TRUE(condition.waitUntil(lock, KTL::MonotonicTime::now() + longWait, [&] { return stopped; }));
    }
    // Inactive now; deleting waits for the firing to end.
    timer = nullptr;
    loop->dispatch([] { RunLoop::current().stop(); });
}

TEST(RunLoopTimer, DispatchAfter)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    int ran = 0;
    Ref<DispatchTimer> timer = loop.dispatchAfterWithTimer(KTL::Seconds(-5), [&] { ++ran; });
    EXPECT_TRUE(timer->isActive());
    EXPECT_STREQ(timer->description().characters(), "DispatchTimer");
    EXPECT_EQ(timer->description().length() + 1, 14u);
    // The timer's own closure holds the second reference until it has run.
    EXPECT_EQ(timer->refCount(), 2u);
    RunLoop::runOnce();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->refCount(), 1u);
    RunLoop::runOnce();
    EXPECT_EQ(ran, 1);

    // The dispatcher form keeps no handle; the timer lives until it fires.
    SerialDispatcher& dispatcher = loop;
    dispatcher.dispatchAfter(KTL::Seconds(0), [&] { ++ran; });
    EXPECT_EQ(loop.validateTimersForTesting(), 1u);
    RunLoop::runOnce();
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(loop.validateTimersForTesting(), 0u);
}

TEST(RunLoopTimer, DispatchAfterOnACreatedLoop)
{
    Ref<RunLoop> loop = RunLoop::create("TimerTest");
    Lock lock;
    Condition condition;
    std::string log;
    for (int i = 0; i < 3; ++i) {
        loop->dispatchAfter(KTL::Seconds(0.002 * (3 - i)), [&, i] {
            Locker locker { lock };
            log += std::to_string(i);
            condition.notifyAll();
        });
    }
    {
        Locker locker { lock };
        EXPECT_TRUE(condition.waitUntil(lock, KTL::MonotonicTime::now() + longWait, [&] { return log.size() == 3; }));
        // Each timer fires; the order follows the delays when the machine
        // keeps up, which a loaded one need not.
        EXPECT_NE(log.find('0'), std::string::npos);
        EXPECT_NE(log.find('1'), std::string::npos);
        EXPECT_NE(log.find('2'), std::string::npos);
    }
    loop->dispatch([] { RunLoop::current().stop(); });
}

TEST(RunLoopTimerDeathTest, FatalErrors)
{
    auto crashed = testing::KilledBySignal(SIGABRT);
    EXPECT_EXIT(RunLoop::current().dispatchAfterWithTimer(KTL::Seconds(1), nullptr), crashed, "");
    EXPECT_EXIT(RunLoop::current().dispatchAfter(KTL::Seconds(1), DispatchFunction()), crashed, "");
    // Stopping or destroying an active timer off its loop's thread.
    EXPECT_EXIT({
        TestTimer timer(RunLoop::current());
        timer.startOneShot(never);
        Ref<Thread> thread = Thread::create("TimerTest", [&] { timer.stop(); });
        thread->waitForCompletion();
        _exit(0);
    },
        crashed, "");
    EXPECT_EXIT({
        auto* timer = new TestTimer(RunLoop::current());
        timer->startOneShot(never);
        Ref<Thread> thread = Thread::create("TimerTest", [&] { delete timer; });
        thread->waitForCompletion();
        _exit(0);
    },
        crashed, "");
    EXPECT_EXIT({
        KTL::TimerNode node(nullptr);
        KTL::TimerTree::releaseLink(&node);
    },
        crashed, "");
}
