// The collector thread: it runs the phases of a pending collection when no
// mutator holds the conn, waits while one does, and hands the conn to a
// mutator that holds access when it must stop it.

#include "heap/HandleSet.h"
#include "heap/HeapCollector.h"
#include "heap/HeapTimers.h"
#include "heap/MutatorScheduler.h"
#include "heap/tests/DeadStack.h"
#include "heap/tests/HeapTestSupport.h"
#include "heap/tests/MarkingTestSupport.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/JSRunLoopTimer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <pthread.h>
#include <string>
#include <thread>

namespace ZVN {

class CollectorThreadTest : public CollectingHeapTest {
protected:
    bool isMarked(const void* cell) { return MarkedBlock::blockFor(cell)->isMarked(space().markingVersion(), cell); }
    void waitUntilServed(HeapCollector& collector, uint64_t tickets)
    {
        for (;;) {
            {
                Locker locker { collector.threadLock() };
                if (collector.servedTickets() >= tickets)
                    return;
            }
            Thread::yield();
        }
    }
};

static constexpr uintptr_t collectorThreadHidingKey = 0x3c3c3c3c3c3c3c30;

// A mutator that hands the conn back by giving up access leaves the
// collection to the collector thread, which stops the world without the
// mutator; finalization waits for the mutator's next access.
TEST_F(CollectorThreadTest, RunsACollectionTheMutatorLeftWhileTheMutatorHasNoAccess)
{
    for (bool concurrent : { false, true }) {
        SCOPED_TRACE(concurrent ? "concurrent" : "stop the world");
        Options::useConcurrentGC() = concurrent;
        resetHeap();
        // Made before collections are allowed, so that no collection of the
        // allocations' own runs first.
        HandleSlot root = heap().handleSet().allocate();
        GraphNode* rooted = node();
        rooted->edges[0] = node();
        *root = reinterpret_cast<uint64_t>(rooted);
        Heap& heap = collectingHeap();
        HeapCollector& collector = heap.collector();

        std::atomic<Thread*> ranOn { nullptr };
        std::string osName;
        uint8_t kind = 0;
        uint32_t stateAtEnd = 0;
        heap.requestAsyncCollection({ CollectionScope::Full, createCollectionEndTask([&] {
                                         ranOn = &Thread::current();
                                         kind = Thread::current().clientTwoBitField();
                                         stateAtEnd = heap.accessState();
                                         char name[32] {};
                                         pthread_getname_np(pthread_self(), name, sizeof(name));
                                         osName = name;
                                     }),
            0 });
        // The idle collector gave the requester the conn.
        EXPECT_EQ(heap.accessState(), Heap::HasAccess | Heap::MutatorHasConn);
        clearDeadStack();
        heap.giveUpAccess();
        waitUntilServed(collector, 1);

        ASSERT_NE(ranOn.load(), nullptr);
        EXPECT_NE(ranOn.load(), &Thread::current());
        EXPECT_STREQ(ranOn.load()->name(), "ZVN Heap Collector Thread");
        EXPECT_EQ(osName, "ZVN Heap Collec");
        EXPECT_EQ(kind, 1);
        // The mutator stayed stopped for the whole collection.
        EXPECT_EQ(stateAtEnd, Heap::Stopped);
        // Finalization is the mutator's: it waits for access to be taken
        // again (the flag follows the ticket's service).
        while (!(heap.accessState() & Heap::FinalizePending))
            Thread::yield();
        heap.takeAccess();
        EXPECT_EQ(heap.accessState(), Heap::HasAccess);
        EXPECT_TRUE(isMarked(rooted));
        EXPECT_TRUE(isMarked(rooted->edges[0]));
        heap.handleSet().deallocate(root);
    }
}

// The collector makes the scheduler the options ask for.
TEST_F(CollectorThreadTest, OptionsChooseTheScheduler)
{
    bool savedStochastic = Options::useStochasticMutatorScheduler();
    struct Case {
        bool concurrent;
        bool stochastic;
        const char* kind;
    };
    const Case cases[] = {
        { false, true, "stop the world" },
        { true, true, "stochastic" },
        { true, false, "periodic" },
    };
    for (const Case& c : cases) {
        Options::useConcurrentGC() = c.concurrent;
        Options::useStochasticMutatorScheduler() = c.stochastic;
        HeapCollector collector;
        MutatorScheduler* scheduler = &collector.scheduler();
        const char* kind = dynamic_cast<StopTheWorldMutatorScheduler*>(scheduler) ? "stop the world"
            : dynamic_cast<StochasticMutatorScheduler*>(scheduler)                ? "stochastic"
            : dynamic_cast<PeriodicMutatorScheduler*>(scheduler)                  ? "periodic"
                                                                                  : "other";
        EXPECT_STREQ(kind, c.kind);
    }
    Options::useStochasticMutatorScheduler() = savedStochastic;
}

// With the periodic scheduler and a period far shorter than the marking,
// the collector thread lets the mutator run between increments: it prints a
// pause line each time it resumes the world and a re-stop line with "C"
// each time it stops it again.
TEST_F(CollectorThreadTest, TheConcurrentSchedulerResumesTheWorldBetweenIncrements)
{
    bool savedStochastic = Options::useStochasticMutatorScheduler();
    double savedPeriod = Options::concurrentGCPeriodMS();
    GCLogLevel savedLog = Options::logGC();
    Options::useConcurrentGC() = true;
    Options::useStochasticMutatorScheduler() = false;
    Options::concurrentGCPeriodMS() = 0.01;
    // Made before collections are allowed: the allocations ask for none, and
    // no finalization of an earlier collection is left for the collector
    // thread to wait for while this thread has no access.
    HandleSlot root = heap().handleSet().allocate();
    GraphNode* head = node();
    *root = reinterpret_cast<uint64_t>(head);
    GraphNode* tail = head;
    for (unsigned i = 0; i < 40000; ++i) {
        GraphNode* next = node();
        tail->edges[0] = next;
        tail = next;
    }
    uintptr_t hiddenTail = reinterpret_cast<uintptr_t>(tail) ^ collectorThreadHidingKey;
    tail = nullptr;
    Heap& heap = collectingHeap();

    Options::logGC() = GCLogLevel::Basic;
    ::testing::internal::CaptureStderr();
    heap.requestAsyncCollection({ CollectionScope::Full, nullptr, 0 });
    uint64_t ticket;
    {
        Locker locker { heap.collector().threadLock() };
        ticket = heap.collector().grantedTickets();
    }
    heap.giveUpAccess();
    waitUntilServed(heap.collector(), ticket);
    // The last line comes before the finalization request.
    while (!(heap.accessState() & Heap::FinalizePending))
        Thread::yield();
    std::string log = ::testing::internal::GetCapturedStderr();
    Options::logGC() = savedLog;
    heap.takeAccess();

    size_t start = log.find(">: START C ");
    size_t pause = log.find("ms (max ", start);
    size_t resumed = log.find(")...]\n", start);
    size_t restop = log.find(">: C ", start);
    size_t end = log.find("END]\nGC END!\n", start);
    ASSERT_NE(start, std::string::npos) << "log: " << log.size() << log;
    ASSERT_NE(resumed, std::string::npos) << log;
    ASSERT_NE(restop, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_LT(pause, resumed);
    EXPECT_LT(resumed, restop);
    EXPECT_LT(restop, end);
    EXPECT_TRUE(isMarked(reinterpret_cast<void*>(hiddenTail ^ collectorThreadHidingKey)));
    heap.handleSet().deallocate(root);
    Options::useStochasticMutatorScheduler() = savedStochastic;
    Options::concurrentGCPeriodMS() = savedPeriod;
}

// Woken while the mutator holds the conn, the collector thread goes back to
// sleep without running a phase; the mutator's next poll runs them.
TEST_F(CollectorThreadTest, WaitsWhileTheMutatorHoldsTheConn)
{
    Heap& heap = collectingHeap();
    HeapCollector& collector = heap.collector();
    heap.requestAsyncCollection({ CollectionScope::Full, nullptr, 0 });
    ASSERT_TRUE(heap.accessState() & Heap::MutatorHasConn);
    uint64_t phaseChanges = collector.phaseChangeCount();
    {
        Locker locker { collector.threadLock() };
        collector.notifyThreadLocked(locker);
    }
    // Once the thread sleeps again it has polled and found the conn taken.
    for (;;) {
        Locker locker { collector.threadLock() };
        if (collector.thread().hasUnderlyingThread(locker) && collector.thread().isWaiting(locker))
            break;
        locker.unlockEarly();
        Thread::yield();
    }
    {
        Locker locker { collector.threadLock() };
        EXPECT_FALSE(collector.threadBusy());
    }
    EXPECT_EQ(collector.phaseChangeCount(), phaseChanges);
    EXPECT_EQ(collector.collectionCount(), 0u);
    EXPECT_EQ(collector.servedTickets(), 0u);

    std::atomic<Thread*> ranOn { nullptr };
    heap.collect(true, { CollectionScope::Full, createCollectionEndTask([&] { ranOn = &Thread::current(); }), 0 });
    EXPECT_EQ(ranOn.load(), &Thread::current());
    EXPECT_EQ(collector.servedTickets(), 2u);
    EXPECT_EQ(heap.accessState(), Heap::HasAccess);
}

// A heap that goes while a collection it asked for is still pending leaves
// its collector first: the collection is run or dropped, and the collector
// thread stops.
TEST_F(CollectorThreadTest, AHeapWithAPendingCollectionIsDestroyedCleanly)
{
    for (int round = 0; round < 20; ++round) {
        resetHeap();
        Heap& heap = collectingHeap();
        for (int i = 0; i < 50; ++i)
            node();
        heap.requestAsyncCollection({ CollectionScope::Full, nullptr, 0 });
        heap.giveUpAccess();
        if (round % 2)
            Thread::yield();
    }
}

class ContinuousCollectionTest : public CollectorThreadTest {
protected:
    void SetUp() override
    {
        CollectorThreadTest::SetUp();
        m_savedContinuously = Options::collectContinuously();
        m_savedPeriod = Options::collectContinuouslyPeriodMS();
        Options::collectContinuously() = true;
        Options::collectContinuouslyPeriodMS() = 1.0;
    }
    void TearDown() override
    {
        CollectorThreadTest::TearDown();
        Options::collectContinuously() = m_savedContinuously;
        Options::collectContinuouslyPeriodMS() = m_savedPeriod;
    }
    uint64_t granted(HeapCollector& collector)
    {
        Locker locker { collector.threadLock() };
        return collector.grantedTickets();
    }
    uint64_t served(HeapCollector& collector)
    {
        Locker locker { collector.threadLock() };
        return collector.servedTickets();
    }

    bool m_savedContinuously { false };
    double m_savedPeriod { 1.0 };
};

// Requests come at most once per period from the thread's start, and a
// request still pending covers every period that passes meanwhile.
TEST_F(ContinuousCollectionTest, AsksAtMostOncePerPeriodAndNeverWhileARequestIsPending)
{
    MonotonicTime before = MonotonicTime::now();
    Heap& heap = collectingHeap();
    HeapCollector& collector = heap.collector();
    ASSERT_TRUE(collector.hasContinuousCollectionThread());
    // The collector thread found the mutator running and handed it the
    // conn; until the mutator polls, the request stays pending.
    while (!(heap.accessState() & Heap::MutatorHasConn))
        Thread::yield();
    // While a request is pending no other is made: at any moment at most
    // one request is ahead of those served (the count asked is read first,
    // so a request served in between only widens the margin).
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    while (std::chrono::steady_clock::now() < end) {
        uint64_t asked = granted(collector);
        EXPECT_LE(asked, served(collector) + 1);
        Thread::yield();
    }

    // A mutator that lets go of access now and then lets the collector
    // serve each request as it comes.
    while (served(collector) < 8) {
        heap.giveUpAccess();
        Thread::yield();
        heap.takeAccess();
    }
    uint64_t requests = granted(collector);
    double elapsedPeriods = (MonotonicTime::now() - before).milliseconds() / Options::collectContinuouslyPeriodMS();
    EXPECT_LE(requests, static_cast<uint64_t>(std::floor(elapsedPeriods)) + 1);
    EXPECT_GE(requests, 8u);
}

// A collector that serves no heap gets no request; its destruction stops
// the continuous thread.
TEST_F(ContinuousCollectionTest, ACollectorServingNoHeapGetsNoRequests)
{
    auto collector = std::make_unique<HeapCollector>();
    collector->startContinuousCollection();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(granted(*collector), 0u);
    collector = nullptr;
}

// With collections off the thread keeps running its periods but asks for
// nothing, and asks again once they are back on.
TEST_F(ContinuousCollectionTest, AsksForNothingWhileCollectionsAreOff)
{
    // The switch itself is what this test checks: the continuous-collection
    // thread must honour it. It is back on before the test ends.
    Options::useGC() = false;
    Heap& heap = collectingHeap();
    HeapCollector& collector = heap.collector();
    ASSERT_TRUE(collector.hasContinuousCollectionThread());
    uint64_t rounds = collector.continuousCollectionRounds();
    while (collector.continuousCollectionRounds() < rounds + 5)
        Thread::yield();
    EXPECT_EQ(granted(collector), 0u);

    Options::useGC() = true;
    while (granted(collector) == 0)
        Thread::yield();
    while (served(collector) == 0) {
        heap.giveUpAccess();
        Thread::yield();
        heap.takeAccess();
    }
}

// The collector hands a mutator that holds access but never allocates the
// conn and arms the stop-poll timer; its firing runs the collection on the
// mutator's thread.
TEST_F(ContinuousCollectionTest, TheStopPollTimerRunsTheCollectionTheMutatorWasHanded)
{
    // The whole collection runs in the poll the timer makes.
    Options::useConcurrentGC() = false;
    std::unique_ptr<VM> vm = VM::create();
    {
        ApiLockHolder holder(*vm);
        Heap& heap = vm->heap;
        HeapCollector& collector = heap.collector();
        ASSERT_TRUE(heap.collectionsAllowed());
        StopPollTimer* timer = collector.stopPollTimer(heap);
        ASSERT_NE(timer, nullptr);
        // A conn handed over before the VM took part in the timers is
        // served here; the next one arms the timer.
        for (;;) {
            uint32_t state = heap.accessState();
            if ((state & Heap::MutatorHasConn) && timer->isScheduled())
                break;
            if (state & Heap::MutatorHasConn)
                heap.pollStop();
            Thread::yield();
        }
        // While this thread holds access the collector thread cannot stop
        // it: only the polls the timer runs here can serve the request.
        uint64_t before = served(collector);
        while (served(collector) == before)
            JSRunLoopTimer::Manager::instance().fireDueTimersForTesting();
        EXPECT_GT(served(collector), before);
    }
    vm = nullptr;
}

} // namespace ZVN
