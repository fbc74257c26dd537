#include "ktl/threading/WorkQueue.h"

#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/tests/TestWaiting.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "ktl/time/MonotonicTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>

namespace {

using TestWaiting::eventually;

} // namespace

TEST(SerialWorkQueue, CreateKnowsItsThread)
{
    Ref<SerialWorkQueue> queue = SerialWorkQueue::create("WorkQueueTest", 2);
    EXPECT_NE(queue->threadUID(), 0u);
    EXPECT_NE(queue->threadUID(), Thread::current().uid());
    EXPECT_FALSE(queue->isCurrent());
    bool isCurrentInside = false;
    uint32_t uidInside = 0;
    uint32_t qualityOfService = 0;
    queue->dispatchSync([&] {
        isCurrentInside = queue->isCurrent();
        uidInside = Thread::current().uid();
        qualityOfService = Thread::current().qualityOfService();
    });
    EXPECT_TRUE(isCurrentInside);
    EXPECT_EQ(uidInside, queue->threadUID());
    EXPECT_EQ(qualityOfService, 2u);
    // Through its dispatcher interface as well.
    SerialDispatcher& dispatcher = queue.get();
    EXPECT_FALSE(dispatcher.isCurrent());
}

TEST(SerialWorkQueue, RunsInSubmissionOrderAndDispatchSyncWaits)
{
    Ref<SerialWorkQueue> queue = SerialWorkQueue::create("WorkQueueTest");
    std::string log;
    for (int i = 0; i < 10; ++i)
        queue->dispatch([&, i] { log += std::to_string(i); });
    queue->dispatchSync([&] { log += "s"; });
    // No lock needed: dispatchSync's return orders the queue's writes before
    // this read.
    EXPECT_EQ(log, "0123456789s");
}

TEST(SerialWorkQueue, SubmissionsFromSeveralThreadsKeepEachThreadsOrder)
{
    Ref<SerialWorkQueue> queue = SerialWorkQueue::create("WorkQueueTest");
    constexpr int threads = 3;
    constexpr int perThread = 1000;
    int last[threads] = { -1, -1, -1 };
    bool inOrder = true;
    Vector<Ref<Thread>> senders;
    for (int t = 0; t < threads; ++t) {
        senders.append(Thread::create("WorkQueueTest", [&, t] {
            for (int i = 0; i < perThread; ++i) {
                queue->dispatch([&, t, i] {
                    inOrder &= last[t] == i - 1;
                    last[t] = i;
                });
            }
        }));
    }
    for (auto& sender : senders)
        sender->waitForCompletion();
    queue->dispatchSync([] {});
    EXPECT_TRUE(inOrder);
    for (int value : last)
        EXPECT_EQ(value, perThread - 1);
}

TEST(SerialWorkQueue, PendingClosuresKeepTheQueueAlive)
{
    std::atomic<bool> release { false };
    std::atomic<bool> blockedRan { false };
    std::atomic<bool> delayedRan { false };
    std::atomic<bool> delayedWasCurrent { false };
    RefPtr<Thread> queueThread;
    {
        Ref<SerialWorkQueue> queue = SerialWorkQueue::create("WorkQueueTest");
        queue->dispatchSync([&] { queueThread = &Thread::current(); });
        // dispatchSync's own wrapper lets go of the queue just after waking
        // this thread.
        EXPECT_TRUE(eventually([&] { return queue->refCount() == 1; }));
        queue->dispatch([&] {
            while (!release)
                KTL::sleep(KTL::Seconds(0.001));
            blockedRan = true;
        });
        SerialWorkQueue* raw = queue.ptr();
        queue->dispatchAfter(KTL::Seconds(0.001), [&, raw] {
            delayedWasCurrent = raw->isCurrent();
            delayedRan = true;
        });
        // The caller's reference plus one per pending closure.
        EXPECT_EQ(queue->refCount(), 3u);
    }
    release = true;
    EXPECT_TRUE(eventually([&] { return delayedRan.load(); }));
    EXPECT_TRUE(blockedRan);
    EXPECT_TRUE(delayedWasCurrent);
    // With its last closure done, the queue goes and its thread ends.
    EXPECT_TRUE(eventually([&] { return queueThread->hasExited(); }));
}

TEST(SerialWorkQueue, DroppingAnIdleQueueEndsItsThread)
{
    RefPtr<Thread> queueThread;
    {
        Ref<SerialWorkQueue> queue = SerialWorkQueue::create("WorkQueueTest");
        queue->dispatchSync([&] { queueThread = &Thread::current(); });
    }
    EXPECT_TRUE(eventually([&] { return queueThread->hasExited(); }));
}

TEST(SerialWorkQueueDeathTest, NullClosure)
{
    auto crashed = testing::KilledBySignal(SIGABRT);
    EXPECT_EXIT({
        Ref<SerialWorkQueue> queue = SerialWorkQueue::create("WorkQueueTest");
        queue->dispatch(nullptr);
    },
        crashed, "");
}
