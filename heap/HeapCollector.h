#pragma once

// The object that runs collections for one heap: the marking visitors of the
// collector and of the parallel helpers, the shared mark stacks they trade
// work through under the marking lock, the race stack, the opaque roots and
// the marking constraint set.
//
// Stand-in: the marking members only. No phase machine, request queue,
// collector thread, scheduler or verifier yet, never process-wide (every heap
// owns its collector, which serves that heap alone from the start), and the
// helper marking task is the least one that lets marking run in parallel: a
// helper that finds no free visitor leaves at once, and no heap timer is
// armed when marking terminates.

#include "heap/ConcurrentPointerSet.h"
#include "heap/MarkStack.h"
#include "heap/SlotVisitor.h"
#include "ktl/containers/Vector.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"

#include <cstdint>
#include <memory>

namespace KTL {
class ParallelHelperClient;
class ParallelHelperPool;
} // namespace KTL

namespace ZVN {

class Heap;
class MarkingConstraintSet;

class HeapCollector {
public:
    HeapCollector();
    ~HeapCollector();
    HeapCollector(const HeapCollector&) = delete;
    HeapCollector& operator=(const HeapCollector&) = delete;

    // The process-wide pool of "Heap Helper Thread"s.
    static KTL::ParallelHelperPool& heapHelperPool();

    // The heaps this collector serves.
    Vector<Heap*>& heaps() { return m_heaps; }
    void addHeap(Heap& heap) { m_heaps.append(&heap); }
    void removeHeap(Heap&);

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
    // Sets the exit flag, wakes the helpers and waits for them to leave.
    void stopParallelHelpers();

    // Every visitor's stacks emptied, the marking version and flags set for
    // a new marking, the opaque roots cleared. A stand-in for the collection
    // driver's start of marking, which tests call.
    void prepareVisitorsForMarking(HeapVersion markingVersion);

private:
    friend class SlotVisitor;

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
};

} // namespace ZVN
