#pragma once

// The object that runs collections for one heap: the phase machine that
// whoever holds the conn advances, the request queue with its tickets, the
// membership changes, the marking visitors of the collector and of the
// parallel helpers, the shared mark stacks they trade work through under the
// marking lock, the race stack, the opaque roots and the marking constraint
// set.
//
// The collector thread ("ZVN Heap Collector Thread") runs the phases while
// requests are pending and no mutator holds the conn; a mutator that holds it
// runs them on its own thread at its polls. With collectContinuously a thread
// of its own ("ZVN DEBUG Continuous GC") asks for a collection every period.
//
// Stand-in: no verifier, no signposts, JIT worklist threads are never paused
// (there are none), never process-wide (every heap owns its collector).

#include "heap/ConcurrentPointerSet.h"
#include "heap/Heap.h"
#include "heap/MarkStack.h"
#include "heap/SlotVisitor.h"
#include "ktl/containers/Deque.h"
#include "ktl/containers/Vector.h"
#include "ktl/threading/AutomaticThread.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"

#include <cstdint>
#include <memory>

namespace KTL {
class ParallelHelperClient;
class ParallelHelperPool;
class Thread;
} // namespace KTL

namespace ZVN {

class HeapCollectorThread;
class MarkingConstraint;
class MarkingConstraintSet;
class MutatorScheduler;
class StopPollTimer;
struct CapturedStack;

enum class CollectionPhase : uint8_t {
    Idle = 0,
    Start = 1,
    StoppedMarking = 2,
    ConcurrentMarking = 3,
    Restop = 4,
    Finish = 5,
};

// Phases 1, 2, 4 and 5 keep the world stopped.
constexpr bool worldShouldBeStopped(CollectionPhase phase)
{
    return (0x36u >> static_cast<unsigned>(phase)) & 1;
}

enum class ConnHolder : uint8_t {
    Mutator = 0,
    CollectorThread = 1,
};

// "M" or "C".
const char* connHolderName(ConnHolder);

struct MembershipChange {
    enum class Kind : uint8_t {
        AddHeap = 0,
        RemoveHeap = 1,
        AddConstraint = 2,
    };
    Kind kind;
    Heap* heap;
    std::unique_ptr<MarkingConstraint> constraint;
};

class HeapCollector {
public:
    HeapCollector();
    ~HeapCollector();
    HeapCollector(const HeapCollector&) = delete;
    HeapCollector& operator=(const HeapCollector&) = delete;

    // The process-wide pool of "Heap Helper Thread"s.
    static KTL::ParallelHelperPool& heapHelperPool();

    // The heaps this collector serves. A heap joins at its construction;
    // its core constraints join with allowCollections.
    Vector<Heap*>& heaps() { return m_heaps; }
    void addHeap(Heap& heap) { m_heaps.append(&heap); }
    // Removes the heap and its constraints.
    void removeHeap(Heap&);

    // The phase machine. runPhase answers 0 (nothing more to do now), 1
    // (call again) or 2 (the stopped-marking phase needs the mutator's
    // captured registers).
    unsigned runPhase(ConnHolder, const CapturedStack*);
    bool enterNextPhase(ConnHolder);
    CollectionPhase phase() const { return m_phase; }
    CollectionPhase targetPhase() const { return m_targetPhase; }
    uint64_t phaseChangeCount() const { return m_phaseChangeCount; }
    Heap* conductorHeap() const { return m_conductorHeap; }
    void setConductorHeap(Heap* heap) { m_conductorHeap = heap; }
    // The thread that runs the phases and its captured stack, for the
    // conservative scan.
    const CapturedStack* currentThreadState() const { return m_currentThreadState; }
    // The captured stack lives only while the mutator runs the phases.
    void clearCurrentThreadState() { m_currentThreadState = nullptr; }
    KTL::Thread* currentThread() const { return m_currentThread; }
    uint64_t collectionCount() const { return m_collectionCount; }
    std::optional<CollectionScope> currentRequestScope() const { return m_currentRequest.scope; }
    MutatorScheduler& scheduler() { return *m_scheduler; }

    // Requests and tickets, under the thread lock.
    uint64_t enqueueRequest(Heap&, CollectionRequest&&);
    bool hasEquivalentRequest(const CollectionRequest&);
    // A granted ticket has not been served yet.
    bool hasPendingRequest();
    Lock& threadLock() { return m_threadLockBox->lock; }
    uint64_t grantedTickets() const { return m_grantedTickets; }
    uint64_t servedTickets() const { return m_servedTickets; }
    size_t pendingRequestCount() const { return m_requests.size(); }
    bool hasPendingWorkLocked() const { return !m_requests.isEmpty() || !m_membershipChanges.isEmpty(); }
    bool threadStopRequested() const { return m_threadStopRequested; }
    // The collector thread's wake-up, under the thread lock; starts its
    // system thread when it has none.
    void notifyThreadLocked(const AbstractLocker& locker) { m_threadCondition->notifyAll(locker); }
    // Set while the collector thread runs phases (thread lock held).
    bool threadBusy() const { return m_threadBusy; }
    AutomaticThread& thread();

    // With collectContinuously: a thread that asks for a collection every
    // collectContinuouslyPeriodMS while none is pending, a heap is served and
    // useGC holds, until the collector goes.
    void startContinuousCollection();
    void runContinuousCollection();
    bool hasContinuousCollectionThread() const { return !!m_continuousThread; }
    // Whoever holds it keeps that thread from asking for a collection.
    Lock& continuousCollectionLock() { return m_continuousLock; }
    // How many periods that thread has begun.
    uint64_t continuousCollectionRounds()
    {
        Locker locker { m_continuousLock };
        return m_continuousRounds;
    }

    // The stop-poll timer of a heap served (heaps with a VM only), armed to
    // fire at once when the collector hands its mutator the conn or
    // finishes a collection, so that an idle mutator polls soon. Nothing
    // depends on it firing: the mutator also polls at allocation.
    void setStopPollTimer(Heap&, RefPtr<StopPollTimer>&&);
    StopPollTimer* stopPollTimer(Heap&);
    // Arms it unless it is armed already; from any thread.
    void armStopPollTimer(Heap&);

    // Removes the heap through a membership change and waits until it was
    // applied, so that no collection uses the heap afterwards; the heap's
    // thread takes heap access for the wait when it has none.
    void removeHeapAndWait(Heap&);

    // Membership changes apply at once while nothing runs, else at the
    // next idle phase; the result counts the changes enqueued so far.
    uint64_t enqueueMembershipChange(MembershipChange&&);
    uint64_t appliedMembershipChanges() const { return m_appliedMembershipChanges; }

    // The per-collector part of resuming the world; true when compiler
    // threads had been paused and were resumed.
    bool resumeWorld();
    bool pauseCompilerThreads() { return false; }
    bool unpauseCompilerThreads() { return false; }

    void checkMarkStacksEmpty();
    uint64_t totalCapacity();
    uint64_t visitedBytes();

    SlotVisitor& collectorVisitor() { return *m_collectorVisitor; }
    const Vector<std::unique_ptr<SlotVisitor>>& parallelVisitors() const { return m_parallelVisitors; }
    // The collector's visitor, then every parallel one, then every heap's
    // mutator visitor.
    Vector<SlotVisitor*> allSlotVisitors();

    ConcurrentPointerSet& opaqueRoots() { return m_opaqueRoots; }
    MarkingConstraintSet& constraintSet() { return *m_constraintSet; }

    MarkStack& sharedCollectorMarkStack() { return *m_sharedCollectorMarkStack; }
    MarkStack& sharedMutatorMarkStack() { return *m_sharedMutatorMarkStack; }
    MarkStack& raceMarkStack() { return *m_raceMarkStack; }
    Lock& raceMarkStackLock() { return m_raceMarkStackLock; }

    Lock& markingLock() { return m_markingLock; }
    Condition& markingCondition() { return m_markingCondition; }
    uint32_t numberOfActiveParallelMarkers() const { return m_numberOfActiveParallelMarkers; }

    // Runs the task on the collector's visitor while the helpers inside the
    // shared drain run it too; returns when every helper has dropped it.
    void runSharedTask(Ref<SharedMarkingTask>&&);

    // The helper marking task: every helper thread borrows a parallel
    // visitor and drains shared work as a helper until told to exit.
    void startParallelHelpers();
    // The body of that task on one helper thread.
    void runParallelMarking();
    // Sets the exit flag, wakes the helpers and waits for them to leave.
    void stopParallelHelpers();

    // Every visitor's stacks emptied, the marking version and flags set for
    // a new marking, the opaque roots cleared. A stand-in for the collection
    // driver's start of marking, which tests call.
    void prepareVisitorsForMarking(HeapVersion markingVersion);

private:
    friend class HeapCollectorThread;
    friend class SlotVisitor;

    // The collector thread's poll and work (HeapCollectorThread).
    AutomaticThread::PollResult pollThread(const AbstractLocker&);
    void runThreadWork();
    void stopContinuousCollection();

    bool runIdlePhase(ConnHolder);
    bool runStartPhase(ConnHolder);
    bool runStoppedMarkingPhase(ConnHolder);
    bool runConcurrentMarkingPhase(ConnHolder);
    bool runRestopPhase(ConnHolder);
    bool runFinishPhase(ConnHolder);
    bool finishPhase(ConnHolder, CollectionPhase next);
    void checkConn(ConnHolder);
    void applyMembershipChange(MembershipChange&);
    // "0x..." for one heap, "all" for several.
    void printHeapLabel();

    CollectionPhase m_previousPhase { CollectionPhase::Idle };
    CollectionPhase m_phase { CollectionPhase::Idle };
    CollectionPhase m_targetPhase { CollectionPhase::Idle };
    bool m_threadBusy { false };
    bool m_threadStopRequested { false };
    bool m_compilerThreadsPaused { false };
    uint64_t m_phaseChangeCount { 0 };
    std::unique_ptr<MutatorScheduler> m_scheduler;
    Ref<AutomaticThreadLock> m_threadLockBox;
    Ref<AutomaticThreadCondition> m_threadCondition;
    RefPtr<HeapCollectorThread> m_thread;
    Deque<CollectionRequest> m_requests;
    CollectionRequest m_currentRequest;
    uint64_t m_servedTickets { 0 };
    uint64_t m_grantedTickets { 0 };
    Deque<MembershipChange> m_membershipChanges;
    uint64_t m_enqueuedMembershipChanges { 0 };
    uint64_t m_appliedMembershipChanges { 0 };
    KTL::Thread* m_currentThread { nullptr };
    const CapturedStack* m_currentThreadState { nullptr };
    Heap* m_conductorHeap { nullptr };
    MonotonicTime m_startTime;
    MonotonicTime m_endTime;
    MonotonicTime m_stopTime;
    uint64_t m_collectionCount { 0 };

    Vector<Heap*> m_heaps;
    // All of these under the marking lock.
    uint32_t m_numberOfActiveParallelMarkers { 0 };
    uint32_t m_numberOfWaitingParallelMarkers { 0 };
    Lock m_markingLock;
    Condition m_markingCondition;
    Condition m_taskDoneCondition;
    bool m_helpersMustExit { false };
    RefPtr<SharedMarkingTask> m_sharedTask;

    std::unique_ptr<MarkStack> m_sharedCollectorMarkStack;
    std::unique_ptr<MarkStack> m_sharedMutatorMarkStack;
    std::unique_ptr<MarkStack> m_raceMarkStack;
    Lock m_raceMarkStackLock;
    ConcurrentPointerSet m_opaqueRoots;
    std::unique_ptr<SlotVisitor> m_collectorVisitor;
    Vector<std::unique_ptr<SlotVisitor>> m_parallelVisitors;
    Vector<SlotVisitor*> m_availableVisitors;
    Lock m_visitorPoolLock;
    std::unique_ptr<KTL::ParallelHelperClient> m_helperClient;
    std::unique_ptr<MarkingConstraintSet> m_constraintSet;

    // The continuous-collection thread; it takes its lock first and the
    // thread lock inside it, never the other way round.
    Lock m_continuousLock;
    Condition m_continuousCondition;
    bool m_stopRequested { false };
    uint64_t m_continuousRounds { 0 };
    RefPtr<KTL::Thread> m_continuousThread;

    Lock m_stopPollTimerLock;
    Vector<std::pair<Heap*, RefPtr<StopPollTimer>>> m_stopPollTimers;
};

} // namespace ZVN
