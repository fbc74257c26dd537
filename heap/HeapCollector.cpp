#include "heap/HeapCollector.h"

#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/HeapTimers.h"
#include "heap/MarkingConstraint.h"
#include "heap/MarkingConstraintSet.h"
#include "heap/MutatorScheduler.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/ParallelHelperPool.h"
#include "ktl/threading/Thread.h"
#include "runtime/options/Options.h"

#include <cmath>
#include <cstdio>
#include <mutex>

namespace ZVN {

// The kinds the collector gives its own threads in their thread records.
static constexpr uint8_t collectorThreadKind = 1;
static constexpr uint8_t helperThreadKind = 2;

// Runs the phase machine of one collector while requests or membership
// changes are pending and no mutator holds the conn; sleeps on the thread
// condition otherwise and lets its system thread go after 10 s idle.
class HeapCollectorThread final : public AutomaticThread {
public:
    static constexpr double idleTimeout = 10.0;

    HeapCollectorThread(const AbstractLocker& locker, HeapCollector& collector)
        : AutomaticThread(locker, Ref<AutomaticThreadLock>(collector.m_threadLockBox.get()), Ref<AutomaticThreadCondition>(collector.m_threadCondition.get()), 0, idleTimeout)
        , m_collector(collector)
    {
    }

    // The system keeps the first 15 bytes.
    ASCIILiteral name() const final { return "ZVN Heap Collector Thread"; }

private:
    PollResult poll(const AbstractLocker& locker) final { return m_collector.pollThread(locker); }

    WorkResult work() final
    {
        m_collector.runThreadWork();
        return WorkResult::Continue;
    }

    void onThreadStart() final { Thread::current().setClientTwoBitField(collectorThreadKind); }

    void onThreadStop(const AbstractLocker&) final
    {
        if (!m_collector.m_threadLockBox.ptr())
            crashWithReason(68);
    }

    HeapCollector& m_collector;
};

// What every heap helper thread runs while a collection marks: it borrows a
// parallel visitor and drains the shared mark stacks with it until the
// collector tells the helpers to leave.
class ParallelMarkingTask final : public KTL::SharedTask {
public:
    explicit ParallelMarkingTask(HeapCollector& collector)
        : m_collector(collector)
    {
    }

    void run() final { m_collector.runParallelMarking(); }

private:
    HeapCollector& m_collector;
};

ParallelHelperPool& HeapCollector::heapHelperPool()
{
    static ParallelHelperPool* pool;
    static std::once_flag once;
    std::call_once(once, [] {
        pool = &ParallelHelperPool::create("Heap Helper Thread").leakRef();
    });
    return *pool;
}

static unsigned numberOfHelpers()
{
    unsigned markers = Options::numberOfGCMarkers();
    return markers > 1 ? markers - 1 : 0;
}

HeapCollector::HeapCollector()
    : m_scheduler(MutatorScheduler::create(*this))
    , m_threadLockBox(AutomaticThreadLock::create())
    , m_threadCondition(AutomaticThreadCondition::create())
    , m_sharedCollectorMarkStack(std::make_unique<MarkStack>())
    , m_sharedMutatorMarkStack(std::make_unique<MarkStack>())
    , m_raceMarkStack(std::make_unique<MarkStack>())
    , m_collectorVisitor(std::make_unique<SlotVisitor>(*this, String("C")))
    , m_constraintSet(std::make_unique<MarkingConstraintSet>())
{
    unsigned helpers = numberOfHelpers();
    for (unsigned i = 1; i <= helpers; ++i) {
        char name[16];
        int length = snprintf(name, sizeof(name), "P%u", i);
        String codeName(std::span<const LChar>(reinterpret_cast<const LChar*>(name), length));
        m_parallelVisitors.append(std::make_unique<SlotVisitor>(*this, std::move(codeName)));
        m_availableVisitors.append(m_parallelVisitors.last().get());
    }
    if (helpers) {
        ParallelHelperPool& pool = heapHelperPool();
        pool.ensureThreads(helpers);
        m_helperClient = std::make_unique<ParallelHelperClient>(Ref<ParallelHelperPool>(pool));
    }
    Locker locker { threadLock() };
    if (m_thread)
        crashWithReason(411);
    m_thread = adoptRef(*new HeapCollectorThread(locker, *this));
}

HeapCollector::~HeapCollector()
{
    stopContinuousCollection();
    bool join = false;
    {
        Locker locker { threadLock() };
        if (m_servedTickets > m_grantedTickets)
            crashWithReason(140);
        if (m_servedTickets != m_grantedTickets || !m_membershipChanges.isEmpty())
            crashWithReason(175);
        m_threadStopRequested = true;
        // A thread without a system thread has nothing to stop; one that
        // has polls once more and stops.
        if (m_thread->hasUnderlyingThread(locker)) {
            m_threadCondition->notifyAll(locker);
            join = true;
        }
    }
    if (join)
        m_thread->join();
    // Helpers still draining are told to leave and waited for first.
    stopParallelHelpers();
    m_helperClient = nullptr;
}

AutomaticThread& HeapCollector::thread()
{
    return *m_thread;
}

AutomaticThread::PollResult HeapCollector::pollThread(const AbstractLocker&)
{
    if (m_threadStopRequested) {
        m_threadBusy = false;
        return AutomaticThread::PollResult::Stop;
    }
    if (m_servedTickets > m_grantedTickets)
        crashWithReason(140);
    if (m_servedTickets == m_grantedTickets && m_membershipChanges.isEmpty()) {
        m_threadBusy = false;
        return AutomaticThread::PollResult::Wait;
    }
    // That mutator runs the phases itself at its next poll.
    for (Heap* heap : m_heaps) {
        if (heap->accessState() & Heap::MutatorHasConn) {
            m_threadBusy = false;
            return AutomaticThread::PollResult::Wait;
        }
    }
    m_threadBusy = true;
    return AutomaticThread::PollResult::Work;
}

void HeapCollector::runThreadWork()
{
    for (;;) {
        unsigned result = runPhase(ConnHolder::CollectorThread, nullptr);
        if (!result)
            return;
        // Only a mutator has captured registers to give.
        if (result == 2)
            crashWithReason(277);
    }
}

void HeapCollector::startContinuousCollection()
{
    if (m_continuousThread)
        return;
    m_continuousThread = Thread::create("ZVN DEBUG Continuous GC", [this] { runContinuousCollection(); });
}

void HeapCollector::runContinuousCollection()
{
    MonotonicTime start = MonotonicTime::now();
    double period = Options::collectContinuouslyPeriodMS() / 1000;
    for (;;) {
        Locker locker { m_continuousLock };
        ++m_continuousRounds;
        // With collections off (useGC false) no period asks for one; the
        // option is read each period, since it may change while this runs.
        if (Options::useGC()) {
            Locker threadLocker { threadLock() };
            if (m_servedTickets > m_grantedTickets)
                crashWithReason(140);
            // A request still pending covers this period too.
            if (m_servedTickets == m_grantedTickets && !m_heaps.isEmpty()) {
                m_requests.append(CollectionRequest {});
                ++m_grantedTickets;
                m_threadCondition->notifyOne(threadLocker);
            }
        }
        // The first instant after now of the form start + k x period.
        double elapsed = (MonotonicTime::now() - start).seconds();
        MonotonicTime deadline = start + Seconds(elapsed - std::fmod(elapsed, period) + period);
        if (deadline.secondsSinceEpoch().value() > 0) {
            while (!m_stopRequested && MonotonicTime::now() < deadline)
                m_continuousCondition.waitUntil(m_continuousLock, deadline);
        }
        if (m_stopRequested)
            return;
    }
}

void HeapCollector::stopContinuousCollection()
{
    if (!m_continuousThread)
        return;
    {
        Locker locker { m_continuousLock };
        m_stopRequested = true;
        m_continuousCondition.notifyAll();
    }
    m_continuousThread->waitForCompletion();
    m_continuousThread = nullptr;
}

void HeapCollector::removeHeap(Heap& heap)
{
    m_constraintSet->removeByOwner(&heap);
    m_heaps.removeFirstMatching([&](Heap* entry) { return entry == &heap; });
}

Vector<SlotVisitor*> HeapCollector::allSlotVisitors()
{
    Vector<SlotVisitor*> result;
    result.append(m_collectorVisitor.get());
    for (auto& visitor : m_parallelVisitors)
        result.append(visitor.get());
    for (Heap* heap : m_heaps)
        result.append(&heap->mutatorVisitor());
    return result;
}

void HeapCollector::runSharedTask(Ref<SharedMarkingTask>&& task)
{
    uint32_t initialCount = task->refCount();
    {
        Locker locker { m_markingLock };
        m_sharedTask = task.ptr();
        m_markingCondition.notifyAll();
    }
    task->run(*m_collectorVisitor);
    Locker locker { m_markingLock };
    m_sharedTask = nullptr;
    m_taskDoneCondition.wait(m_markingLock, [&] { return task->refCount() <= initialCount; });
}

void HeapCollector::startParallelHelpers()
{
    if (!m_helperClient)
        return;
    {
        Locker locker { m_markingLock };
        m_helpersMustExit = false;
    }
    m_helperClient->setTask(adoptRef(*new ParallelMarkingTask(*this)));
}

void HeapCollector::runParallelMarking()
{
    SlotVisitor* visitor;
    {
        Locker locker { m_visitorPoolLock };
        // The pool is the process's: it may have more threads than this
        // collector has visitors (another collector asked for more markers).
        // Such a helper has nothing to mark with and leaves.
        if (m_availableVisitors.isEmpty())
            return;
        visitor = m_availableVisitors.takeLast();
    }
    Thread::current().setClientTwoBitField(helperThreadKind);
    visitor->setIsInParallelMode(true);
    visitor->drainSharedWork(SlotVisitor::SharedDrainMode::Helper);
    visitor->setIsInParallelMode(false);
    visitor->flushVisitedBytes();
    Locker locker { m_visitorPoolLock };
    m_availableVisitors.append(visitor);
}

void HeapCollector::stopParallelHelpers()
{
    if (!m_helperClient)
        return;
    {
        Locker locker { m_markingLock };
        m_helpersMustExit = true;
        m_markingCondition.notifyAll();
    }
    m_helperClient->finish();
}

void HeapCollector::prepareVisitorsForMarking(HeapVersion markingVersion)
{
    m_opaqueRoots.clear();
    for (SlotVisitor* visitor : allSlotVisitors()) {
        visitor->clearMarkStacks();
        visitor->setMarkingVersion(markingVersion);
        visitor->setCollectionMode(true);
        visitor->setIsAnalyzingHeap(false);
        for (Heap* heap : m_heaps) {
            if (heap->heapGraphListener())
                visitor->setIsAnalyzingHeap(true);
        }
    }
}

} // namespace ZVN
