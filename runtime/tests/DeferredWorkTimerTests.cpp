#include "runtime/vm/DeferredWorkTimer.h"

#include "ktl/threading/RunLoop.h"
#include "runtime/vm/VM.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ZVN {
namespace {

using Ticket = DeferredWorkTimer::Ticket;

class LoggingTask final : public DeferredWorkTimer::Task {
public:
    LoggingTask(std::string& log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    ~LoggingTask() final { m_log += "~" + m_name + " "; }
    void run(Ticket&) final { m_log += m_name + " "; }

private:
    std::string& m_log;
    std::string m_name;
};

class LoggingHook final : public DeferredWorkTimer::Hook {
public:
    LoggingHook(std::string& log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    ~LoggingHook() final { m_log += "~" + m_name + " "; }

private:
    std::string& m_log;
    std::string m_name;
};

DeferredWorkTimer::Entry entry(std::string& log, std::string name, Ref<Ticket> ticket)
{
    return DeferredWorkTimer::Entry(std::make_unique<LoggingTask>(log, std::move(name)), std::move(ticket));
}

} // namespace

TEST(DeferredWorkTimerQueue, GrowsToSixteenThenDoublesKeepingRingOrder)
{
    std::string log;
    Ref<Ticket> ticket = Ticket::create();
    {
        DeferredWorkTimer::TaskQueue queue;
        EXPECT_EQ(queue.capacity(), 0u);
        queue.append(entry(log, "0", ticket));
        EXPECT_EQ(queue.capacity(), 16u);
        // Move the start forward so that the ring wraps before it is full.
        for (int i = 1; i < 10; ++i)
            queue.append(entry(log, std::to_string(i), ticket));
        for (int i = 0; i < 10; ++i)
            queue.takeFirst();
        log.clear();
        for (int i = 0; i < 15; ++i)
            queue.append(entry(log, std::to_string(i), ticket));
        EXPECT_EQ(queue.size(), 15u);
        EXPECT_EQ(queue.capacity(), 16u);
        // The sixteenth entry of a wrapped ring doubles it, entries in order.
        queue.append(entry(log, "15", ticket));
        EXPECT_EQ(queue.capacity(), 32u);
        EXPECT_EQ(queue.size(), 16u);
        for (int i = 0; i < 16; ++i) {
            auto taken = queue.takeFirst();
            taken.first->run(taken.second.get());
        }
        std::string expected;
        for (int i = 0; i < 16; ++i)
            expected += std::to_string(i) + " ~" + std::to_string(i) + " ";
        EXPECT_EQ(log, expected);
        // Entries still queued are destroyed with the queue, in ring order.
        log.clear();
        queue.append(entry(log, "a", ticket));
        queue.append(entry(log, "b", ticket));
    }
    EXPECT_EQ(log, "~a ~b ");
    EXPECT_EQ(ticket->strongCount(), 1u);
}

TEST(DeferredWorkTimerQueue, CapacityRule)
{
    static const struct {
        size_t capacity;
        size_t next;
    } cases[] = { { 0, 16 }, { 8, 16 }, { 16, 32 }, { 1024, 2048 }, { size_t(1) << 25, size_t(1) << 26 } };
    for (auto& testCase : cases)
        EXPECT_EQ(DeferredWorkTimer::TaskQueue::nextCapacity(testCase.capacity), testCase.next) << testCase.capacity;
}

TEST(DeferredWorkTimerQueueDeathTest, AQueueOf2To26EntriesCannotGrow)
{
    EXPECT_DEATH((void)DeferredWorkTimer::TaskQueue::nextCapacity(size_t(1) << 26), "");
}

TEST(DeferredWorkTimer, RunsReadyWorkPutsOffHeldWorkAndDropsCancelledWork)
{
    std::unique_ptr<VM> vm = VM::create();
    std::string log;
    {
        Ref<DeferredWorkTimer> timer = DeferredWorkTimer::create(*vm);
        Ref<Ticket> ready = timer->addPendingWork();
        Ref<Ticket> held = timer->addPendingWork();
        Ref<Ticket> cancelled = timer->addPendingWork();
        held->setReady(false);
        timer->scheduleWorkSoon(held.get(), std::make_unique<LoggingTask>(log, "held"));
        timer->scheduleWorkSoon(ready.get(), std::make_unique<LoggingTask>(log, "ready"));
        timer->scheduleWorkSoon(cancelled.get(), std::make_unique<LoggingTask>(log, "cancelled"));
        timer->cancelPendingWork(cancelled.get());
        EXPECT_TRUE(timer->isScheduled());

        for (int i = 0; i < 1000 && log.find("ready ") == std::string::npos; ++i)
            RunLoop::runOnce();
        EXPECT_EQ(log, "ready ~ready ~cancelled ");
        EXPECT_FALSE(timer->hasPendingWork(ready.get()));
        EXPECT_TRUE(timer->hasPendingWork(held.get()));
        EXPECT_EQ(timer->taskQueue().size(), 1u);

        log.clear();
        held->setReady(true);
        timer->doWork(*vm);
        EXPECT_EQ(log, "held ~held ");
        EXPECT_EQ(timer->pendingTicketCount(), 0u);
        timer->cancel();
    }
    JSRunLoopTimer::Manager::instance().removeVM(*vm);
    RunLoop::runOnce();
}

TEST(DeferredWorkTimer, PendingTicketSetHalvesWhenLessThanASixthFull)
{
    std::unique_ptr<VM> vm = VM::create();
    Ref<DeferredWorkTimer> timer = DeferredWorkTimer::create(*vm);
    Vector<Ref<Ticket>> tickets;
    for (int i = 0; i < 100; ++i)
        tickets.append(timer->addPendingWork());
    size_t grown = timer->pendingTicketCapacity();
    EXPECT_GE(grown, 128u);
    while (timer->pendingTicketCount() * 6 >= timer->pendingTicketCapacity() && !tickets.isEmpty()) {
        timer->cancelPendingWork(tickets.last().get());
        tickets.removeLast();
    }
    EXPECT_LT(timer->pendingTicketCapacity(), grown);
    // Never below 8 buckets.
    while (!tickets.isEmpty()) {
        timer->cancelPendingWork(tickets.last().get());
        tickets.removeLast();
    }
    EXPECT_GE(timer->pendingTicketCapacity(), 8u);
}

TEST(DeferredWorkTimer, TeardownReleasesTicketsThenTasksInRingOrderThenHooksLastFirst)
{
    std::unique_ptr<VM> vm = VM::create();
    std::string log;
    Ref<Ticket> ticket = Ticket::create();
    {
        Ref<DeferredWorkTimer> timer = DeferredWorkTimer::create(*vm);
        timer->setHooks(std::make_unique<LoggingHook>(log, "hook0"), std::make_unique<LoggingHook>(log, "hook1"), std::make_unique<LoggingHook>(log, "hook2"));
        Ref<Ticket> pending = timer->addPendingWork();
        timer->scheduleWorkSoon(pending.get(), std::make_unique<LoggingTask>(log, "first"));
        timer->scheduleWorkSoon(ticket.get(), std::make_unique<LoggingTask>(log, "second"));
        timer->cancel();
        EXPECT_EQ(ticket->strongCount(), 2u);
    }
    EXPECT_EQ(log, "~first ~second ~hook2 ~hook1 ~hook0 ");
    EXPECT_EQ(ticket->strongCount(), 1u);
    JSRunLoopTimer::Manager::instance().removeVM(*vm);
    RunLoop::runOnce();
}

} // namespace ZVN
