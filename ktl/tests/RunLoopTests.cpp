#include "ktl/threading/RunLoop.h"

#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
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
#include <string>
#include <unistd.h>

namespace {

using RunLoopTestSupport::drainCurrentLoop;

// Generous: only a broken implementation gets near it.
using RunLoopTestSupport::longWait;

// A one-shot signal between threads.
class Event {
public:
    void set()
    {
        KTL::Locker locker { m_lock };
        m_isSet = true;
        m_condition.notifyAll();
    }
    bool waitFor(KTL::Seconds timeout = longWait)
    {
        KTL::MonotonicTime deadline = KTL::MonotonicTime::now() + timeout;
        KTL::Locker locker { m_lock };
        return m_condition.waitUntil(m_lock, deadline, [&] { return m_isSet; });
    }

private:
    KTL::Lock m_lock;
    KTL::Condition m_condition;
    bool m_isSet { false };
};

// Counts its destruction and whether it ran.
struct Tracked {
    Tracked(std::atomic<int>& ran, std::atomic<int>& destroyed)
        : ran(&ran)
        , destroyed(&destroyed)
    {
    }
    Tracked(Tracked&& other)
        : ran(std::exchange(other.ran, nullptr))
        , destroyed(std::exchange(other.destroyed, nullptr))
    {
    }
    ~Tracked()
    {
        if (destroyed)
            ++*destroyed;
    }
    void operator()() { ++*ran; }

    std::atomic<int>* ran;
    std::atomic<int>* destroyed;
};

// Ends a created loop's thread: the closure runs inside its run.
void stopCreatedLoop(RunLoop& loop)
{
    loop.dispatch([] { RunLoop::current().stop(); });
}

} // namespace

TEST(RunLoopQueue, GrowsAndKeepsOrderAcrossWrapAround)
{
    KTL::ClosureQueue queue;
    std::string log;
    // Mixed appends and prepends move the start around the ring while it
    // grows from 16 to 128 slots.
    int front = -1;
    int back = 0;
    for (int i = 0; i < 100; ++i) {
        if (i % 3 == 0) {
            int value = front--;
            DispatchFunction function([&log, value] { log += std::to_string(value) + ","; });
            queue.prepend(function.leakClosure());
        } else {
            int value = back++;
            DispatchFunction function([&log, value] { log += std::to_string(value) + ","; });
            queue.append(function.leakClosure());
        }
    }
    EXPECT_EQ(queue.size(), 100u);
    std::string expected;
    for (int value = front + 1; value < back; ++value)
        expected += std::to_string(value) + ",";
    while (!queue.isEmpty()) {
        KTL::DispatchClosure* closure = queue.takeFirst();
        closure->invoke();
        delete closure;
    }
    EXPECT_EQ(log, expected);
}

TEST(RunLoopQueue, ClearDestroysUnrun)
{
    std::atomic<int> ran { 0 };
    std::atomic<int> destroyed { 0 };
    {
        KTL::ClosureQueue queue;
        for (int i = 0; i < 40; ++i)
            queue.append(DispatchFunction(Tracked(ran, destroyed)).leakClosure());
    }
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(destroyed, 40);
}

TEST(RunLoop, CurrentIsPerThreadAndStable)
{
    RunLoop& mine = RunLoop::current();
    EXPECT_EQ(&mine, &RunLoop::current());
    EXPECT_TRUE(mine.isCurrent());

    RunLoop* other = nullptr;
    bool mineIsCurrentThere = true;
    Ref<Thread> thread = Thread::create("RunLoopTest", [&] {
        mineIsCurrentThere = mine.isCurrent();
        other = &RunLoop::current();
    });
    thread->waitForCompletion();
    EXPECT_FALSE(mineIsCurrentThere);
    EXPECT_NE(other, &mine);
}

TEST(RunLoop, IsCurrentDoesNotCreateALoop)
{
    Ref<RunLoop> loop = RunLoop::create("RunLoopTest");
    bool answers[3] { true, true, true };
    Ref<Thread> thread = Thread::create("RunLoopTest", [&] {
        answers[0] = loop->isCurrent();
        answers[1] = RunLoop::current().isCurrent();
        // A thread without a run loop got false above without making one:
        // the one made now is fresh and not the created loop.
        answers[2] = loop->isCurrent();
    });
    thread->waitForCompletion();
    EXPECT_FALSE(answers[0]);
    EXPECT_TRUE(answers[1]);
    EXPECT_FALSE(answers[2]);
    stopCreatedLoop(loop);
}

TEST(RunLoop, CreatedLoopRunsDispatchedClosuresInOrderOnItsThread)
{
    Ref<RunLoop> loop = RunLoop::create("RunLoopTest", 0, 2);
    EXPECT_FALSE(loop->isCurrent());

    Lock lock;
    std::string log;
    bool allOnLoopThread = true;
    Event done;
    for (int i = 0; i < 10; ++i) {
        loop->dispatch([&, i] {
            Locker locker { lock };
            log += std::to_string(i);
            allOnLoopThread &= loop->isCurrent();
        });
    }
    loop->dispatch([&] { done.set(); });
    ASSERT_TRUE(done.waitFor());
    {
        Locker locker { lock };
        EXPECT_EQ(log, "0123456789");
        EXPECT_TRUE(allOnLoopThread);
    }

    // An idle loop waiting without timers is woken by a dispatch from here.
    Event woken;
    loop->dispatch([&] { woken.set(); });
    EXPECT_TRUE(woken.waitFor());
    stopCreatedLoop(loop);
}

TEST(RunLoop, ClosureDispatchedByAClosureRunsInTheNextIteration)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    std::string log;
    loop.dispatch([&] {
        log += "a";
        loop.dispatch([&] { log += "c"; });
    });
    loop.dispatch([&] { log += "b"; });
    EXPECT_EQ(RunLoop::runOnce(), 0u);
    EXPECT_EQ(log, "ab");
    EXPECT_EQ(RunLoop::runOnce(), 0u);
    EXPECT_EQ(log, "abc");
    // Nothing left: returns at once.
    EXPECT_EQ(RunLoop::runOnce(), 0u);
    EXPECT_EQ(log, "abc");
}

TEST(RunLoop, RunDoesNotWaitForWorkDispatchedByItsOwnClosures)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    int count = 0;
    // Each closure dispatches the next; the last stops the loop. The pending
    // wake set by each dispatch keeps run from sleeping in between.
    std::function<void()> step;
    step = [&] {
        if (++count == 50) {
            loop.stop();
            return;
        }
        loop.dispatch([&] { step(); });
    };
    loop.dispatch([&] { step(); });
    RunLoop::run();
    EXPECT_EQ(count, 50);
}

TEST(RunLoop, StopFromAnotherThreadEndsAWaitingRun)
{
    RunLoop* loop = nullptr;
    Event running;
    std::atomic<bool> returned { false };
    Ref<Thread> thread = Thread::create("RunLoopTest", [&] {
        loop = &RunLoop::current();
        loop->dispatch([&] { running.set(); });
        RunLoop::run();
        returned = true;
    });
    ASSERT_TRUE(running.waitFor());
    // The loop is inside run now and waits with no timers.
    loop->stop();
    EXPECT_EQ(thread->waitForCompletion(), 0);
    EXPECT_TRUE(returned);
}

TEST(RunLoop, StopWithoutActiveRunDoesNothing)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    loop.stop();
    // A later run is not ended by that stop: it runs the closure, which ends it.
    bool ran = false;
    loop.dispatch([&] {
        ran = true;
        loop.stop();
    });
    RunLoop::run();
    EXPECT_TRUE(ran);
}

TEST(RunLoop, NestedRunTakesOverTheRestOfTheIterationInOrder)
{
    drainCurrentLoop();
    RunLoop& loop = RunLoop::current();
    std::string log;
    loop.dispatch([&] {
        log += "A";
        loop.dispatch([&] {
            log += "C";
            loop.stop(); // Ends the nested run only.
        });
        RunLoop::run();
        log += "a";
        loop.dispatch([&] {
            log += "D";
            loop.stop();
        });
    });
    loop.dispatch([&] { log += "B"; });
    RunLoop::run();
    // B was queued behind A before C: the nested run runs it first.
    EXPECT_EQ(log, "ABCaD");
}

TEST(RunLoop, ClosuresOfAnExitedThreadAreDestroyedUnrun)
{
    std::atomic<int> ran { 0 };
    std::atomic<int> destroyed { 0 };
    RefPtr<RunLoop> kept;
    Ref<Thread> thread = Thread::create("RunLoopTest", [&] {
        kept = &RunLoop::current();
        for (int i = 0; i < 3; ++i)
            kept->dispatch(Tracked(ran, destroyed));
    });
    thread->waitForCompletion();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(destroyed, 3);

    // Still reachable through the kept reference: queued, never run, and
    // destroyed with the loop.
    kept->dispatch(Tracked(ran, destroyed));
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(kept->strongCount(), 1u);
    kept = nullptr;
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(destroyed, 4);
}

TEST(RunLoop, ManyThreadsDispatchingKeepEachThreadsOrder)
{
    Ref<RunLoop> loop = RunLoop::create("RunLoopTest");
    constexpr int threads = 4;
    constexpr int perThread = 2000;
    int last[threads];
    for (int& value : last)
        value = -1;
    std::atomic<bool> inOrder { true };
    std::atomic<int> count { 0 };
    Event done;
    Vector<Ref<Thread>> senders;
    for (int t = 0; t < threads; ++t) {
        senders.append(Thread::create("RunLoopTest", [&, t] {
            for (int i = 0; i < perThread; ++i) {
                loop->dispatch([&, t, i] {
                    if (last[t] != i - 1)
                        inOrder = false;
                    last[t] = i;
                    if (++count == threads * perThread)
                        done.set();
                });
            }
        }));
    }
    for (auto& sender : senders)
        sender->waitForCompletion();
    ASSERT_TRUE(done.waitFor());
    EXPECT_TRUE(inOrder);
    stopCreatedLoop(loop);
}

TEST(RunLoop, Sleep)
{
    KTL::MonotonicTime before = KTL::MonotonicTime::now();
    KTL::sleep(KTL::Seconds(-std::numeric_limits<double>::infinity()));
    KTL::sleep(KTL::Seconds(-1));
    KTL::sleep(KTL::Seconds(0.05));
    // Only a lower bound: a loaded machine may sleep much longer.
    EXPECT_GE((KTL::MonotonicTime::now() - before).value(), 0.049);
}

TEST(RunLoopDeathTest, FatalErrors)
{
    auto crashed = testing::KilledBySignal(SIGABRT);
    EXPECT_EXIT(RunLoop::current().dispatch(nullptr), crashed, "");
    EXPECT_EXIT(RunLoop::current().dispatch(DispatchFunction()), crashed, "");
    // Threads marked as helper kinds may not get a run loop.
    EXPECT_EXIT({
        Ref<Thread> thread = Thread::create("RunLoopTest", [] {
            Thread::current().setClientTwoBitField(1);
            RunLoop::current();
        });
        thread->waitForCompletion();
        _exit(0);
    },
        crashed, "");
    EXPECT_EXIT({
        Ref<Thread> thread = Thread::create("RunLoopTest", [] {
            Thread::current().setClientFlags(2);
            RunLoop::current();
        });
        thread->waitForCompletion();
        _exit(0);
    },
        crashed, "");
    EXPECT_EXIT(KTL::ClosureQueue().takeFirst(), crashed, "");
}
