// Draining on several threads: each marker drains its own stacks in batches
// and donates surplus to the collector's shared stacks; idle markers steal
// from them. Termination is the state in which no marker is active and
// every stack is empty, and only a thread that sees it under the marking
// lock concludes it. Every transfer into the shared stacks is followed by a
// broadcast: a missed wake-up would leave the collector waiting forever.

#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedBlock.h"
#include "heap/PreciseAllocation.h"
#include "heap/SlotVisitor.h"
#include "ktl/print/DataLog.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"

namespace ZVN {

static ALWAYS_INLINE size_t cellSizeOf(const JSCell* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->cellSize();
    return MarkedBlock::blockFor(cell)->handle().atomsPerCell() * MarkedBlock::atomSize;
}

static ALWAYS_INLINE bool hasPassed(MonotonicTime timeout)
{
    return !timeout.isInfinity() && MonotonicTime::now() >= timeout;
}

static ALWAYS_INLINE bool isNotAboveZero(MonotonicTime timeout)
{
    return !(timeout.secondsSinceEpoch().value() > 0);
}

bool SlotVisitor::drainBatch(MarkStack& stack)
{
    return drainBatchWithBudget(stack, nullptr);
}

bool SlotVisitor::drainBatchWithBudget(MarkStack& stack, Budget* budget)
{
    if (!stack.canRemoveLast() && !stack.refill())
        return false;
    m_isFirstVisit = &stack == &m_collectorMarkStack;
    auto isSpent = [&] {
        return budget && m_incrementBytes + budget->bytesCounted >= budget->bytesRequested;
    };
    if (isSpent())
        return false;

    unsigned remaining = Options::minimumNumberOfScansBetweenRebalance();
    if (!remaining || !stack.canRemoveLast())
        return true;
    JSCell* cell = const_cast<JSCell*>(stack.removeLast());
    --remaining;
    while (cell) {
        JSCell* next = nullptr;
        if (remaining && stack.canRemoveLast() && !isSpent()) {
            next = const_cast<JSCell*>(stack.removeLast());
            --remaining;
            __builtin_prefetch(next);
        }
        visitChildren(cell);
        if (budget)
            budget->bytesCounted += cellSizeOf(cell);
        cell = next;
    }
    return true;
}

void SlotVisitor::takeOrPublishExtraMemory()
{
    if (m_isFirstVisit && m_extraMemoryTarget)
        flushExtraMemory();
}

void SlotVisitor::drain(MonotonicTime timeout)
{
    if (!m_isInParallelMode) {
        dataLog("FATAL: attempting to drain when not in parallel mode.\n");
        crashWithReason(489);
    }
    if (isNotAboveZero(timeout))
        return;
    for (;;) {
        if (hasPassed(timeout))
            return;
        bool done = !drainBatch(m_collectorMarkStack) && !drainBatch(m_mutatorMarkStack);
        takeOrPublishExtraMemory();
        if (done)
            return;
        donateIfShareable();
    }
}

void SlotVisitor::donateIfShareable()
{
    MarkStack* own[] = { &m_collectorMarkStack, &m_mutatorMarkStack };
    MarkStack* shared[] = { &m_collector.sharedCollectorMarkStack(), &m_collector.sharedMutatorMarkStack() };
    for (unsigned i = 0; i < 2; ++i) {
        if (own[i]->size() < 2)
            continue;
        // Never wait: another marker holding the lock is busy with the
        // shared stacks already.
        if (!m_collector.m_markingLock.tryLock())
            continue;
        if (shared[i]->isEmpty()) {
            own[i]->donateSome(*shared[i]);
            m_collector.m_markingCondition.notifyAll();
        }
        m_collector.m_markingLock.unlock();
    }
}

size_t SlotVisitor::drainIncrement(size_t bytesRequested)
{
    if (!m_isInParallelMode)
        crashWithReason(530);
    {
        Locker locker { m_collector.m_markingLock };
        size_t limit = bytesRequested / MarkedBlock::atomSize;
        size_t moved = m_collector.sharedCollectorMarkStack().transferUpTo(m_collectorMarkStack, limit);
        if (moved < limit)
            m_collector.sharedMutatorMarkStack().transferUpTo(m_mutatorMarkStack, limit - moved);
    }

    m_incrementBytes = 0;
    Budget budget { bytesRequested, 0 };
    if (bytesRequested) {
        for (;;) {
            bool done = !drainBatchWithBudget(m_collectorMarkStack, &budget) && !drainBatchWithBudget(m_mutatorMarkStack, &budget);
            takeOrPublishExtraMemory();
            if (done)
                break;
            donateIfShareable();
            if (m_incrementBytes + budget.bytesCounted >= bytesRequested)
                break;
        }
    }
    giveAllToShared();
    return m_incrementBytes + budget.bytesCounted;
}

void SlotVisitor::giveAllToShared()
{
    if (m_collectorMarkStack.isEmpty() && m_mutatorMarkStack.isEmpty())
        return;
    Locker locker { m_collector.m_markingLock };
    m_collectorMarkStack.transferAll(m_collector.sharedCollectorMarkStack());
    m_mutatorMarkStack.transferAll(m_collector.sharedMutatorMarkStack());
    m_collector.m_markingCondition.notifyAll();
}

bool SlotVisitor::reachedTermination()
{
    Locker locker { m_collector.m_markingLock };
    return !m_collector.m_numberOfActiveParallelMarkers && m_collectorMarkStack.isEmpty() && m_mutatorMarkStack.isEmpty()
        && m_collector.sharedCollectorMarkStack().isEmpty() && m_collector.sharedMutatorMarkStack().isEmpty();
}

auto SlotVisitor::drainSharedWork(SharedDrainMode mode, MonotonicTime timeout) -> SharedDrainResult
{
    HeapCollector& collector = m_collector;
    MarkStack& sharedCollector = collector.sharedCollectorMarkStack();
    MarkStack& sharedMutator = collector.sharedMutatorMarkStack();
    auto ownIsEmpty = [&] { return m_collectorMarkStack.isEmpty() && m_mutatorMarkStack.isEmpty(); };
    auto sharedIsEmpty = [&] { return sharedCollector.isEmpty() && sharedMutator.isEmpty(); };
    auto steal = [&] {
        m_collectorMarkStack.stealSome(sharedCollector, collector.m_numberOfWaitingParallelMarkers);
        m_mutatorMarkStack.stealSome(sharedMutator, collector.m_numberOfWaitingParallelMarkers);
    };

    bool didDrain = false;
    for (;;) {
        RefPtr<SharedMarkingTask> task;
        SharedDrainResult result = SharedDrainResult::Done;
        bool goToWork = false;
        {
            Locker locker { collector.m_markingLock };
            if (didDrain)
                --collector.m_numberOfActiveParallelMarkers;
            ++collector.m_numberOfWaitingParallelMarkers;

            if (mode == SharedDrainMode::Master) {
                if (isNotAboveZero(timeout))
                    result = SharedDrainResult::TimedOut;
                else {
                    for (;;) {
                        if (hasPassed(timeout)) {
                            result = SharedDrainResult::TimedOut;
                            break;
                        }
                        if (m_collectorMarkStack.canRemoveLast()) {
                            goToWork = true;
                            break;
                        }
                        if (!collector.m_numberOfActiveParallelMarkers && ownIsEmpty() && sharedIsEmpty()) {
                            result = SharedDrainResult::Done;
                            break;
                        }
                        if (!ownIsEmpty()) {
                            goToWork = true;
                            break;
                        }
                        if (!sharedIsEmpty()) {
                            steal();
                            goToWork = true;
                            break;
                        }
                        // Other markers are still active.
                        collector.m_markingCondition.waitUntil(collector.m_markingLock, timeout);
                    }
                }
            } else if (isNotAboveZero(timeout) || hasPassed(timeout))
                result = SharedDrainResult::TimedOut;
            else {
                if (!collector.m_numberOfActiveParallelMarkers && ownIsEmpty() && sharedIsEmpty())
                    collector.m_markingCondition.notifyAll();
                while (ownIsEmpty() && sharedIsEmpty() && !collector.m_sharedTask && !collector.m_helpersMustExit) {
                    if (!collector.m_markingCondition.waitUntil(collector.m_markingLock, timeout))
                        break;
                }
                if (collector.m_helpersMustExit)
                    result = SharedDrainResult::Done;
                else if (!ownIsEmpty())
                    goToWork = true;
                else if (!sharedIsEmpty()) {
                    steal();
                    goToWork = true;
                } else if (collector.m_sharedTask) {
                    task = collector.m_sharedTask;
                    goToWork = true;
                } else
                    result = SharedDrainResult::TimedOut;
            }

            if (goToWork)
                ++collector.m_numberOfActiveParallelMarkers;
            --collector.m_numberOfWaitingParallelMarkers;
        }

        if (!goToWork)
            return result;

        if (task) {
            task->run(*this);
            Locker locker { collector.m_markingLock };
            if (collector.m_sharedTask == task)
                collector.m_sharedTask = nullptr;
            task = nullptr;
            collector.m_taskDoneCondition.notifyOne();
        } else {
            if (ownIsEmpty())
                crashWithReason(710);
            drain(timeout);
        }
        didDrain = true;
    }
}

auto SlotVisitor::drainWhileHelpersRun(MonotonicTime timeout) -> SharedDrainResult
{
    HeapCollector& collector = m_collector;
    RELEASE_ASSERT(!collector.heaps().isEmpty());
    Heap& heap = *collector.heaps().first();
    unsigned markers = Options::numberOfGCMarkers();
    uint32_t accessState = heap.accessState();
    bool mutatorRunsConcurrently = !(accessState & Heap::MutatorBlocked) && (accessState & Heap::HasAccess) && !heap.worldIsStopped();
    if (markers > 1 && mutatorRunsConcurrently) {
        // The helpers do the draining; this thread only waits for the end.
        Locker locker { collector.m_markingLock };
        m_collectorMarkStack.transferAll(collector.sharedCollectorMarkStack());
        m_mutatorMarkStack.transferAll(collector.sharedMutatorMarkStack());
        collector.m_markingCondition.notifyAll();
        for (;;) {
            if (!collector.m_numberOfActiveParallelMarkers && m_collectorMarkStack.isEmpty() && m_mutatorMarkStack.isEmpty()
                && collector.sharedCollectorMarkStack().isEmpty() && collector.sharedMutatorMarkStack().isEmpty())
                return SharedDrainResult::Done;
            if (hasPassed(timeout))
                return SharedDrainResult::TimedOut;
            collector.m_markingCondition.waitUntil(collector.m_markingLock, timeout);
        }
    }

    if (!m_isInParallelMode) {
        dataLog("FATAL: Attempting to donate when not in parallel mode.\n");
        crashWithReason(780);
    }
    if (markers > 1)
        donateIfShareable();
    drain(timeout);
    return drainSharedWork(SharedDrainMode::Master, timeout);
}

} // namespace ZVN
