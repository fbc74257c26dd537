// The heap access word and what the mutator does with it: taking and giving
// up access, polling, requests for collections and the waits for them, the
// conn's hand-over, stopping and releasing the mutator, and the finalization
// that follows every collection on the mutator's side. Parking has no
// time-out: every change that can end a wait is followed by an unpark.

#include "heap/ConservativeRoots.h"
#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/HeapTimers.h"
#include "heap/MarkingConstraint.h"
#include "heap/SweepOrder.h"
#include "ktl/print/DataLog.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/ParkingLot.h"
#include "ktl/threading/Thread.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static bool logging()
{
    return Options::logGC() != GCLogLevel::None;
}

void Heap::allowCollections()
{
    if (m_vm && !m_sweepTimer) {
        m_sweepTimer = SweepTimer::create(*m_vm);
        m_fullActivityTimer = FullCollectionTimer::create(*m_vm);
        m_edenActivityTimer = EdenCollectionTimer::create(*m_vm);
        m_collector->setStopPollTimer(*this, StopPollTimer::create(*m_vm));
    }
    m_collectionsAllowed = true;
    m_collector->enqueueMembershipChange({ MembershipChange::Kind::AddHeap, this, nullptr });
    if (Options::collectContinuously())
        m_collector->startContinuousCollection();
}

void HeapCollector::setStopPollTimer(Heap& heap, RefPtr<StopPollTimer>&& timer)
{
    Locker locker { m_stopPollTimerLock };
    for (auto& entry : m_stopPollTimers) {
        if (entry.first == &heap) {
            entry.second = std::move(timer);
            return;
        }
    }
    if (timer)
        m_stopPollTimers.append({ &heap, std::move(timer) });
}

StopPollTimer* HeapCollector::stopPollTimer(Heap& heap)
{
    Locker locker { m_stopPollTimerLock };
    for (auto& entry : m_stopPollTimers) {
        if (entry.first == &heap)
            return entry.second.get();
    }
    return nullptr;
}

void HeapCollector::armStopPollTimer(Heap& heap)
{
    RefPtr<StopPollTimer> timer;
    {
        Locker locker { m_stopPollTimerLock };
        for (auto& entry : m_stopPollTimers) {
            if (entry.first == &heap)
                timer = entry.second;
        }
    }
    if (timer && !timer->isScheduled())
        timer->arm(Seconds(0));
}

void Heap::takeAccessSlow()
{
    for (;;) {
        uint32_t state = m_accessState.load();
        if (state & HasAccess)
            crashWithReason(2080);
        if (state & Stopped) {
            ParkingLot::compareAndPark(&m_accessState, state);
            continue;
        }
        if (m_accessState.compare_exchange_weak(state, state + HasAccess))
            break;
    }
    while (finalizeIfPending(m_accessState.load())) { }
    m_mutatorRanSinceStop = true;
    pollStop();
}

void Heap::pollStopSlow()
{
    for (;;) {
        uint32_t state = m_accessState.load();
        bool finalized = finalizeIfPending(state);
        if (!finalized && (state & MutatorHasConn))
            runPhasesOnMutator();
        if (!finalized)
            break;
    }
    while (finalizeIfPending(m_accessState.load())) { }
    m_mutatorRanSinceStop = true;
}

void Heap::giveUpAccessSlow()
{
    for (;;) {
        uint32_t state = m_accessState.load();
        if (!(state & HasAccess))
            break;
        if (state & Stopped) {
            dataLog("FATAL: Attempting to release access but the mutator is stopped.\n");
            crashWithReason(2113);
        }
        if (finalizeIfPending(state))
            continue;
        uint32_t next = state & ~(MutatorHasConn | Stopped | HasAccess);
        if (state & MutatorHasConn) {
            // Stopped while handing the conn back in the middle of a phase
            // change, so that taking access again waits for the collector.
            if (m_collector->targetPhase() != m_collector->phase())
                next |= Stopped;
            if (m_accessState.compare_exchange_weak(state, next)) {
                wakeCollectorThread();
                return;
            }
            continue;
        }
        if (m_accessState.compare_exchange_weak(state, next))
            return;
    }
    dataLog("FATAL: Attempting to release access but the mutator does not have access.\n");
    crashWithReason(2109);
}

void Heap::wakeCollectorThread()
{
    if (m_vm)
        sanitizeStackForVM(*m_vm);
    {
        Locker locker { m_collector->threadLock() };
        if (m_collector->servedTickets() > m_collector->grantedTickets())
            crashWithReason(140);
        if (m_collector->hasPendingWorkLocked()) {
            if (m_collector->threadStopRequested())
                crashWithReason(2161);
            m_collector->notifyThreadLocked(locker);
        }
    }
    ParkingLot::unparkAll(&m_accessState);
}

bool Heap::tryStopMutator()
{
    for (;;) {
        uint32_t state = m_accessState.load();
        if (state & Stopped) {
            if (state & HasAccess)
                crashWithReason(1933);
            if (state & MutatorBlocked)
                crashWithReason(1934);
            if (state & MutatorHasConn)
                crashWithReason(1935);
            return true;
        }
        if (state & MutatorHasConn) {
            if (state & HasAccess)
                crashWithReason(1940);
            return false;
        }
        if (state & HasAccess) {
            // The mutator runs: it takes the conn and runs the phases at its
            // next poll.
            uint32_t next = (state & ~(MutatorHasConn | Stopped | MutatorBlocked)) | MutatorHasConn;
            if (m_accessState.compare_exchange_weak(state, next)) {
                m_collector->armStopPollTimer(*this);
                ParkingLot::unparkAll(&m_accessState);
                return false;
            }
            continue;
        }
        if (state & MutatorBlocked)
            crashWithReason(1947);
        if (m_accessState.compare_exchange_weak(state, state + Stopped))
            return true;
    }
}

void Heap::releaseMutator()
{
    for (;;) {
        uint32_t state = m_accessState.load();
        bool stopped = state & Stopped;
        bool hasAccess = state & HasAccess;
        if (stopped == hasAccess) {
            dataLog("Fatal: hasAccess = ", hasAccess ? "true" : "false", ", stopped = ", stopped ? "true" : "false", "\n");
            crashWithReason(1974);
        }
        if (state & MutatorHasConn) {
            dataLog("Fatal: mutator has the conn.\n");
            crashWithReason(1978);
        }
        if (!stopped)
            return;
        if (m_accessState.compare_exchange_weak(state, state & ~(Stopped | MutatorHasConn))) {
            ParkingLot::unparkAll(&m_accessState);
            return;
        }
    }
}

void Heap::stopWorld()
{
    if (m_worldIsStopped) {
        dataLog("FATAL: world already stopped.\n");
        crashWithReason(1894);
    }
    if (m_mutatorRanSinceStop)
        ++m_mutatorRunCount;
    m_worldIsStopped = true;
    m_mutatorRanSinceStop = false;
    // The shadow-stack recorder does not exist yet.
    m_objectSpace.stopAllocating();
}

void Heap::collect(bool synchronous, CollectionRequest&& request)
{
    if (Options::useGC() && m_collectionsAllowed && (synchronous || !m_collector->hasEquivalentRequest(request))) {
        if (m_vm && Thread::current().atomStringTable() != m_vm->atomStringTable())
            crashWithReason(1818);
        pollStop();
        uint64_t ticket = m_collector->enqueueRequest(*this, std::move(request));
        if (synchronous)
            waitForTicket(ticket);
    }
    request.task = nullptr;
}

void Heap::collectImmediately(bool synchronous, CollectionRequest&& request)
{
    if (!Options::useGC())
        return;
    if (synchronous) {
        collect(true, std::move(request));
        sweepSynchronously();
        return;
    }
    collect(false, std::move(request));
    pollStop();
}

// Waits until the counter read under the thread lock reaches the target,
// running the phases whenever this mutator holds the conn.
template<typename ReadTarget, typename ReadCounter>
static void waitForCollector(Heap& heap, HeapCollector& collector, const ReadTarget& readTarget, const ReadCounter& readCounter)
{
    std::atomic<uint32_t>& word = heap.accessStateWord();
    for (;;) {
        bool done;
        {
            Locker locker { collector.threadLock() };
            done = readCounter() >= readTarget();
            if (!done)
                word.fetch_or(Heap::MutatorBlocked);
        }
        uint32_t state = word.load();
        bool finalized = heap.finalizeIfPending(state);
        if (!finalized && (state & Heap::MutatorHasConn))
            heap.runPhasesOnMutator();
        if (finalized)
            continue;

        // Hands a conn the mutator still holds back to the collector.
        for (;;) {
            uint32_t current = word.load();
            if (!(current & Heap::HasAccess))
                crashWithReason(2140);
            if (current & Heap::Stopped)
                crashWithReason(2141);
            if (!(current & Heap::MutatorHasConn))
                break;
            if (!word.compare_exchange_weak(current, current & ~(Heap::MutatorHasConn | Heap::Stopped)))
                continue;
            heap.wakeCollectorThread();
        }

        if (done) {
            word.fetch_and(~Heap::MutatorBlocked);
            return;
        }
        ParkingLot::compareAndPark(&word, state | Heap::MutatorBlocked);
    }
}

void HeapCollector::removeHeapAndWait(Heap& heap)
{
    bool hadAccess = heap.hasHeapAccess();
    if (!hadAccess)
        heap.takeAccess();
    uint64_t count = enqueueMembershipChange({ MembershipChange::Kind::RemoveHeap, &heap, nullptr });
    waitForCollector(
        heap, *this, [&] { return count; }, [&] { return m_appliedMembershipChanges; });
    if (!hadAccess)
        heap.giveUpAccess();
}

void Heap::waitForTicket(uint64_t ticket)
{
    waitForCollector(
        *this, *m_collector, [&] { return ticket; }, [&] { return m_collector->servedTickets(); });
}

void Heap::waitForAllRequests()
{
    waitForCollector(
        *this, *m_collector, [&] { return m_collector->grantedTickets(); }, [&] { return m_collector->servedTickets(); });
}

void Heap::runPhasesOnMutator()
{
    MutatorState savedState = m_mutatorState;
    m_mutatorState = MutatorState::Collecting;
    Heap* savedConductor = m_collector->conductorHeap();
    m_collector->setConductorHeap(this);
    for (;;) {
        unsigned result = m_collector->runPhase(ConnHolder::Mutator, nullptr);
        if (!result)
            break;
        if (result == 1)
            continue;
        if (m_vm)
            sanitizeStackForVM(*m_vm);
        runWithCapturedRegisters([&](CapturedStack& stack) {
            for (;;) {
                unsigned next = m_collector->runPhase(ConnHolder::Mutator, &stack);
                if (!next)
                    break;
                if (next == 2)
                    crashWithReason(306);
            }
        });
        break;
    }
    m_collector->clearCurrentThreadState();
    m_collector->setConductorHeap(savedConductor);
    m_mutatorState = savedState;
}

bool Heap::finalizeIfPending(uint32_t state)
{
    if (!(state & FinalizePending))
        return false;
    if (!m_accessState.compare_exchange_strong(state, state & ~FinalizePending))
        return true;
    finalize();
    ParkingLot::unparkAll(&m_accessState);
    return true;
}

void Heap::finalize()
{
    MonotonicTime before;
    if (logging()) {
        before = MonotonicTime::now();
        dataLog("[GC<", RawPointer(this), ">: epilogue ");
    }
    // The caches read their cells' marks: before the sweep below frees the
    // dead lower-tier and large cells.
    if (m_vm)
        m_vm->sweepVMCaches(lastCollectionScope() == CollectionScope::Full);
    MutatorState savedState = m_mutatorState;
    m_mutatorState = MutatorState::Sweeping;
    m_objectSpace.sweepPreciseAllocations();
    // Before any allocation can sweep a dead structure and reuse its memory,
    // the dead cells that read their structure to be destroyed go.
    sweepCellsDestroyedThroughTheirStructures(*this);
    m_mutatorState = savedState;
    trimRetainedStrings();
    for (auto& [callback, argument] : m_finalizerCallbacks)
        callback(m_vm, argument);
    // Without optimizing tiers the program gains nothing from sweeping
    // lazily; sweeping everything now gives the memory back at once.
    if (Options::sweepSynchronously() || !Options::useJIT() || Options::forceMiniVMMode())
        sweepSynchronously();
    if (logging())
        dataLogF("%lfms]\n", (MonotonicTime::now() - before).milliseconds());
}

} // namespace ZVN
