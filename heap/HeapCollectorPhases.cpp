// The collection phase machine: whoever holds the conn (the collector thread,
// or the mutator of the conductor heap) advances the collector from phase to
// phase, stopping the world when a phase that needs it begins and resuming
// it when one that does not follows.

#include "heap/ConservativeRoots.h"
#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/MarkingConstraint.h"
#include "heap/MarkingConstraintSet.h"
#include "heap/MutatorScheduler.h"
#include "heap/SlotVisitor.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/text/StringView.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/ParkingLot.h"
#include "ktl/threading/Thread.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>

namespace ZVN {

// The longest pause any collector made, in milliseconds.
static double longestPauseMilliseconds;

static bool logging()
{
    return Options::logGC() != GCLogLevel::None;
}

const char* connHolderName(ConnHolder conn)
{
    switch (conn) {
    case ConnHolder::Mutator:
        return "M";
    case ConnHolder::CollectorThread:
        return "C";
    }
    crashWithReason(42);
}

void HeapCollector::printHeapLabel()
{
    if (m_heaps.size() == 1)
        dataLog(RawPointer(m_heaps[0]));
    else
        dataLog("all");
}

void HeapCollector::checkConn(ConnHolder conn)
{
    for (Heap* heap : m_heaps) {
        bool hasConn = heap->accessState() & Heap::MutatorHasConn;
        bool expected = conn == ConnHolder::Mutator && heap == m_conductorHeap;
        if (hasConn != expected)
            abort();
    }
}

unsigned HeapCollector::runPhase(ConnHolder conn, const CapturedStack* threadState)
{
    if (conn == ConnHolder::Mutator && !m_conductorHeap)
        abort();
    checkConn(conn);
    m_currentThreadState = threadState;
    m_currentThread = &Thread::current();
    if (conn == ConnHolder::Mutator) {
        if (VM* vm = m_conductorHeap->vm())
            sanitizeStackForVM(*vm);
    }
    if (!enterNextPhase(conn))
        return 0;

    bool progress = false;
    switch (m_phase) {
    case CollectionPhase::Idle:
        progress = runIdlePhase(conn);
        break;
    case CollectionPhase::Start:
        progress = runStartPhase(conn);
        break;
    case CollectionPhase::StoppedMarking:
        if (conn == ConnHolder::Mutator && !threadState)
            return 2;
        progress = runStoppedMarkingPhase(conn);
        break;
    case CollectionPhase::ConcurrentMarking:
        progress = runConcurrentMarkingPhase(conn);
        break;
    case CollectionPhase::Restop:
        progress = runRestopPhase(conn);
        break;
    case CollectionPhase::Finish:
        progress = runFinishPhase(conn);
        break;
    }
    return progress ? 1 : 0;
}

bool HeapCollector::finishPhase(ConnHolder conn, CollectionPhase next)
{
    checkConn(conn);
    m_previousPhase = m_phase;
    m_targetPhase = next;
    return enterNextPhase(conn);
}

bool HeapCollector::enterNextPhase(ConnHolder conn)
{
    if (m_targetPhase == m_phase)
        return true;
    ++m_phaseChangeCount;
    if (static_cast<uint8_t>(m_targetPhase) > 5)
        crashWithReason(47);

    bool stoppedNow = worldShouldBeStopped(m_phase);
    bool stoppedNext = worldShouldBeStopped(m_targetPhase);
    Heap* first = m_heaps.isEmpty() ? nullptr : m_heaps[0];
    if (stoppedNow && !stoppedNext) {
        resumeWorld();
        if (first) {
            if (conn == ConnHolder::CollectorThread)
                first->releaseMutator();
            else {
                while (first->finalizeIfPending(first->accessState())) { }
            }
        }
    }
    if (!stoppedNow && stoppedNext && first) {
        // Only the first heap's mutator is stopped: a collector serves one
        // heap when the world must stop.
        if (conn == ConnHolder::CollectorThread) {
            for (;;) {
                uint32_t state = first->accessState();
                if (!(state & Heap::FinalizePending))
                    break;
                ParkingLot::compareAndPark(&first->accessStateWord(), state);
            }
            if (!first->tryStopMutator())
                return false;
        } else {
            if (VM* vm = first->vm())
                sanitizeStackForVM(*vm);
            while (first->finalizeIfPending(first->accessState())) { }
        }
        m_compilerThreadsPaused = pauseCompilerThreads();
        for (Heap* heap : m_heaps)
            heap->stopWorld();
        m_stopTime = MonotonicTime::now();
    }
    m_phase = m_targetPhase;
    return true;
}

bool HeapCollector::runIdlePhase(ConnHolder conn)
{
    Vector<Heap*> changedHeaps;
    bool start = false;
    {
        Locker locker { threadLock() };
        while (!m_membershipChanges.isEmpty()) {
            MembershipChange change = m_membershipChanges.takeFirst();
            Heap* heap = change.heap;
            applyMembershipChange(change);
            // A heap that leaves waits for this too (its shutdown).
            heap->accessStateWord().fetch_and(~Heap::MutatorBlocked);
            changedHeaps.append(heap);
            ++m_appliedMembershipChanges;
        }
        if (m_servedTickets > m_grantedTickets)
            crashWithReason(140);
        if (m_servedTickets != m_grantedTickets) {
            if (m_heaps.isEmpty()) {
                m_requests.clear();
                m_servedTickets = m_grantedTickets;
            } else if (conn == ConnHolder::CollectorThread)
                start = true;
            else
                start = m_heaps.contains(m_conductorHeap);
        }
    }
    for (Heap* heap : changedHeaps)
        ParkingLot::unparkAll(&heap->accessStateWord());
    if (!start)
        return false;
    return finishPhase(conn, CollectionPhase::Start);
}

bool HeapCollector::runStartPhase(ConnHolder conn)
{
    MonotonicTime t0 = MonotonicTime::now();
    {
        Locker locker { threadLock() };
        if (m_servedTickets > m_grantedTickets)
            crashWithReason(140);
        if (m_requests.isEmpty())
            crashWithReason(396);
        const CollectionRequest& request = m_requests.first();
        m_currentRequest.scope = request.scope;
        m_currentRequest.task = request.task;
        m_currentRequest.flags = request.flags;
    }
    if (logging()) {
        dataLog("[GC<");
        printHeapLabel();
        dataLogF(">: START %s %" PRIu64 "kb ", connHolderName(conn), totalCapacity() / 1024);
    }
    m_startTime = MonotonicTime::now();

    CollectionScope scope = CollectionScope::Full;
    if (Options::useGenerationalGC() && Options::useJIT() && !Options::forceMiniVMMode()) {
        if (m_currentRequest.scope)
            scope = *m_currentRequest.scope;
        else {
            scope = CollectionScope::Eden;
            for (Heap* heap : m_heaps) {
                if (heap->nextCollectionMustBeFull())
                    scope = CollectionScope::Full;
            }
        }
    }

    ++m_collectionCount;
    for (Heap* heap : m_heaps) {
        (void)t0;
        heap->beginCollectionCycle(scope);
    }
    if (scope == CollectionScope::Full)
        m_opaqueRoots.clear();
    if (!m_raceMarkStack->isEmpty())
        crashWithReason(411);

    Heap* first = m_heaps.isEmpty() ? nullptr : m_heaps[0];
    for (Heap* heap : m_heaps)
        heap->beginMarking();
    if (first)
        prepareVisitorsForMarking(first->objectSpace().markingVersion());

    startParallelHelpers();
    m_constraintSet->didStartMarking();
    m_scheduler->onCollectionStart();
    if (logging())
        m_scheduler->logState(dataLogStream());

    SlotVisitor& visitor = *m_collectorVisitor;
    if (visitor.reachedTermination())
        return finishPhase(conn, CollectionPhase::StoppedMarking);
    auto boolText = [](bool value) { return value ? "true" : "false"; };
    dataLog("Fatal: SlotVisitor should think that GC should terminate before constraint solving, but it does not think this.\n");
    dataLog("visitor.isEmpty(): ", boolText(visitor.collectorMarkStack().isEmpty() && visitor.mutatorMarkStack().isEmpty()), "\n");
    dataLog("visitor.collectorMarkStack().isEmpty(): ", boolText(visitor.collectorMarkStack().isEmpty()), "\n");
    dataLog("visitor.mutatorMarkStack().isEmpty(): ", boolText(visitor.mutatorMarkStack().isEmpty()), "\n");
    dataLogF("m_numberOfActiveParallelMarkers: %u\n", m_numberOfActiveParallelMarkers);
    dataLog("m_sharedCollectorMarkStack->isEmpty(): ", boolText(m_sharedCollectorMarkStack->isEmpty()), "\n");
    dataLog("m_sharedMutatorMarkStack->isEmpty(): ", boolText(m_sharedMutatorMarkStack->isEmpty()), "\n");
    dataLog("visitor.didReachTermination(): ", boolText(visitor.reachedTermination()), "\n");
    crashWithReason(457);
}

uint64_t HeapCollector::visitedBytes()
{
    uint64_t result = 0;
    for (SlotVisitor* visitor : allSlotVisitors())
        result += visitor->totalBytesVisited() + visitor->pendingBytesVisited();
    return result;
}

uint64_t HeapCollector::totalCapacity()
{
    uint64_t result = 0;
    for (Heap* heap : m_heaps) {
        uint64_t sum = heap->visitedExtraMemory().load() + heap->objectSpace().capacity();
        if (sum < heap->objectSpace().capacity())
            sum = UINT64_MAX;
        result += sum;
    }
    return result;
}

bool HeapCollector::runStoppedMarkingPhase(ConnHolder conn)
{
    if (conn == ConnHolder::Mutator && !m_currentThreadState)
        abort();
    SlotVisitor& visitor = *m_collectorVisitor;
    if (logging()) {
        // The visitors by code name, in ascending byte order.
        Vector<SlotVisitor*> visitors = allSlotVisitors();
        std::sort(visitors.begin(), visitors.end(), [](SlotVisitor* a, SlotVisitor* b) { return codePointCompare(StringView(a->codeName()), StringView(b->codeName())) < 0; });
        dataLogF("v=%" PRIu64 "kb (", visitedBytes() / 1024);
        for (size_t i = 0; i < visitors.size();) {
            uint64_t sum = 0;
            size_t j = i;
            for (; j < visitors.size() && visitors[j]->codeName() == visitors[i]->codeName(); ++j)
                sum += (visitors[j]->totalBytesVisited() + visitors[j]->pendingBytesVisited()) >> 10;
            if (i)
                dataLog(" ");
            dataLog(visitors[i]->codeName(), ":", sum);
            i = j;
        }
        uint64_t barriers = 0;
        for (Heap* heap : m_heaps)
            barriers += heap->barriersExecuted();
        dataLogF(") o=%" PRIu64 " b=%" PRIu64 " ", static_cast<uint64_t>(m_opaqueRoots.size()), barriers);
    }

    if (visitor.reachedTermination()) {
        m_scheduler->onTerminationReached();
        checkMarkStacksEmpty();
        bool converged = m_constraintSet->executeConvergence(visitor);
        if (converged && visitor.collectorMarkStack().isEmpty() && visitor.mutatorMarkStack().isEmpty()) {
            checkMarkStacksEmpty();
            return finishPhase(conn, CollectionPhase::Finish);
        }
        m_scheduler->onConstraintsExecuted();
    }
    if (logging()) {
        uint64_t barrierStacks = 0;
        for (Heap* heap : m_heaps)
            barrierStacks += heap->barrierMarkStack().size();
        dataLogF("%" PRIu64 "+%" PRIu64 " ", static_cast<uint64_t>(visitor.collectorMarkStack().size()), barrierStacks + visitor.mutatorMarkStack().size());
    }

    visitor.setIsInParallelMode(true);
    visitor.drainWhileHelpersRun(m_scheduler->resumeDeadline());
    visitor.setIsInParallelMode(false);
    m_scheduler->onDrainingStalled();
    if (visitor.reachedTermination())
        return true;
    MonotonicTime deadline = m_scheduler->resumeDeadline();
    if (deadline && (deadline.isInfinity() || deadline > MonotonicTime::now()))
        return true;

    m_scheduler->onWorldResuming();
    if (logging()) {
        double pause = (MonotonicTime::now() - m_stopTime).milliseconds();
        longestPauseMilliseconds = std::max(longestPauseMilliseconds, pause);
        dataLogF("p=%lfms (max %lf)...]\n", pause, longestPauseMilliseconds);
    }
    for (Heap* heap : m_heaps)
        heap->setIncrementalMarkingBalance(0);
    return finishPhase(conn, CollectionPhase::ConcurrentMarking);
}

bool HeapCollector::runConcurrentMarkingPhase(ConnHolder conn)
{
    SlotVisitor& visitor = *m_collectorVisitor;
    switch (conn) {
    case ConnHolder::CollectorThread:
        // Passively: while the mutator runs, the helpers mark and this
        // thread waits for them to terminate or for the stop deadline.
        visitor.setIsInParallelMode(true);
        visitor.drainWhileHelpersRun(m_scheduler->stopDeadline());
        visitor.setIsInParallelMode(false);
        return finishPhase(conn, CollectionPhase::Restop);
    case ConnHolder::Mutator:
        if (!visitor.reachedTermination()) {
            MonotonicTime deadline = m_scheduler->stopDeadline();
            if (deadline && (deadline.isInfinity() || deadline > MonotonicTime::now())) {
                visitor.giveAllToShared();
                return false;
            }
        }
        return finishPhase(conn, CollectionPhase::Restop);
    }
    crashWithReason(603);
}

bool HeapCollector::runRestopPhase(ConnHolder conn)
{
    if (logging()) {
        dataLog("[GC<");
        printHeapLabel();
        dataLog(">: ", connHolderName(conn), " ");
    }
    m_scheduler->onWorldStopped();
    if (logging())
        m_scheduler->logState(dataLogStream());
    return finishPhase(conn, CollectionPhase::StoppedMarking);
}

bool HeapCollector::runFinishPhase(ConnHolder conn)
{
    m_scheduler->onCollectionEnd();
    stopParallelHelpers();
    checkMarkStacksEmpty();
    if (!m_raceMarkStack->isEmpty())
        crashWithReason(631);
    for (SlotVisitor* visitor : allSlotVisitors()) {
        visitor->flushVisitedBytes();
        visitor->flushExtraMemory();
    }
    for (Heap* heap : m_heaps) {
        heap->barrierExecutingCodeBlocks();
        heap->endMarking();
    }
    for (Heap* heap : m_heaps)
        heap->finalizeAfterMarking();
    for (Heap* heap : m_heaps) {
        heap->prepareForAllocation();
        heap->finishCollectionBookkeeping();
    }
    for (SlotVisitor* visitor : allSlotVisitors())
        visitor->setIsAnalyzingHeap(false);

    m_endTime = MonotonicTime::now();
    if (RefPtr<CollectionEndTask> task = m_currentRequest.task)
        task->run();
    m_currentRequest.task = nullptr;

    if (logging()) {
        double pause = (m_endTime - m_stopTime).milliseconds();
        double cycle = (m_endTime - m_startTime).milliseconds();
        longestPauseMilliseconds = std::max(longestPauseMilliseconds, pause);
        dataLogF("p=%lfms (max %lf), cycle %lfms END]\n", pause, longestPauseMilliseconds, cycle);
    }
    {
        Locker locker { threadLock() };
        if (m_requests.isEmpty())
            crashWithReason(527);
        m_requests.takeFirst();
        ++m_servedTickets;
        for (Heap* heap : m_heaps)
            heap->accessStateWord().fetch_and(~Heap::MutatorBlocked);
    }
    for (Heap* heap : m_heaps)
        ParkingLot::unparkAll(&heap->accessStateWord());
    for (Heap* heap : m_heaps)
        heap->recordCollectionDuration((m_endTime - m_startTime).seconds());
    if (logging())
        dataLog("GC END!\n");
    for (Heap* heap : m_heaps) {
        heap->accessStateWord().fetch_or(Heap::FinalizePending);
        ParkingLot::unparkAll(&heap->accessStateWord());
        armStopPollTimer(*heap);
    }
    return finishPhase(conn, CollectionPhase::Idle);
}

bool HeapCollector::resumeWorld()
{
    for (Heap* heap : m_heaps) {
        heap->setPreparedForConservativeScan(false);
        heap->objectSpace().resumeAllocating();
        heap->resetBarriersExecuted();
        if (!heap->worldIsStopped()) {
            dataLog("Fatal: collector does not believe that the world is stopped.\n");
            crashWithReason(1923);
        }
        heap->setWorldIsStoppedForTesting(false);
    }
    Thread::yield();
    if (!m_compilerThreadsPaused)
        return false;
    m_compilerThreadsPaused = false;
    return unpauseCompilerThreads();
}

void HeapCollector::checkMarkStacksEmpty()
{
    bool failed = false;
    if (!m_sharedCollectorMarkStack->isEmpty()) {
        dataLogF("FATAL: Shared collector mark stack not empty! It has %llu elements.\n", static_cast<unsigned long long>(m_sharedCollectorMarkStack->size()));
        failed = true;
    }
    if (!m_sharedMutatorMarkStack->isEmpty()) {
        dataLogF("FATAL: Shared mutator mark stack not empty! It has %llu elements.\n", static_cast<unsigned long long>(m_sharedMutatorMarkStack->size()));
        failed = true;
    }
    for (SlotVisitor* visitor : allSlotVisitors()) {
        if (!visitor->collectorMarkStack().isEmpty() || !visitor->mutatorMarkStack().isEmpty()) {
            dataLog("FATAL: Visitor ", RawPointer(visitor), " is not empty!\n");
            failed = true;
        }
    }
    if (failed)
        crashWithReason(208);
}

uint64_t HeapCollector::enqueueRequest(Heap& heap, CollectionRequest&& request)
{
    Locker locker { threadLock() };
    if (m_threadStopRequested)
        crashWithReason(225);
    if (m_servedTickets == m_grantedTickets && !m_threadBusy && m_heaps.contains(&heap))
        heap.accessStateWord().fetch_or(Heap::MutatorHasConn);
    m_requests.append(std::move(request));
    ++m_grantedTickets;
    bool someMutatorHasConn = false;
    for (Heap* each : m_heaps) {
        if (each->accessState() & Heap::MutatorHasConn)
            someMutatorHasConn = true;
    }
    if (!someMutatorHasConn)
        m_threadCondition->notifyAll(locker);
    return m_grantedTickets;
}

bool HeapCollector::hasEquivalentRequest(const CollectionRequest& request)
{
    Locker locker { threadLock() };
    if (request.task)
        return false;
    for (size_t i = 0; i < m_requests.size(); ++i) {
        const CollectionRequest& queued = m_requests.at(i);
        if (queued.scope == CollectionScope::Full)
            return true;
        if (request.scope == CollectionScope::Eden)
            return true;
        if (!request.scope && !queued.scope)
            return true;
    }
    return false;
}

uint64_t HeapCollector::enqueueMembershipChange(MembershipChange&& change)
{
    Locker locker { threadLock() };
    uint64_t count = ++m_enqueuedMembershipChanges;
    if (m_servedTickets > m_grantedTickets)
        crashWithReason(140);
    bool someMutatorHasConn = false;
    for (Heap* heap : m_heaps) {
        if (heap->accessState() & Heap::MutatorHasConn)
            someMutatorHasConn = true;
    }
    if (!m_threadBusy && m_servedTickets == m_grantedTickets && m_membershipChanges.isEmpty() && !someMutatorHasConn) {
        applyMembershipChange(change);
        ++m_appliedMembershipChanges;
        return count;
    }
    m_membershipChanges.append(std::move(change));
    if (!someMutatorHasConn)
        m_threadCondition->notifyAll(locker);
    return count;
}

void HeapCollector::applyMembershipChange(MembershipChange& change)
{
    if (m_phase != CollectionPhase::Idle)
        crashWithReason(852);
    switch (change.kind) {
    case MembershipChange::Kind::AddHeap:
        for (auto& constraint : change.heap->buildCoreConstraints())
            m_constraintSet->add(std::move(constraint));
        if (!m_heaps.contains(change.heap))
            m_heaps.append(change.heap);
        break;
    case MembershipChange::Kind::RemoveHeap:
        if (!m_heaps.contains(change.heap))
            crashWithReason(863);
        removeHeap(*change.heap);
        break;
    case MembershipChange::Kind::AddConstraint:
        m_constraintSet->add(std::move(change.constraint));
        break;
    }
}

} // namespace ZVN
