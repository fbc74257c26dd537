#include "heap/HeapTimers.h"

#include "heap/BlockDirectory.h"
#include "heap/Heap.h"
#include "heap/HeapSizing.h"
#include "heap/MarkedSpace.h"
#include "ktl/threading/Locker.h"
#include "ktl/time/MonotonicTime.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

namespace ZVN {

void HeapTimer::arm(Seconds delay)
{
    if (JSRunLoopTimer::Manager::instance().hasVM(apiLock()))
        schedule(delay);
}

std::optional<Seconds> HeapTimer::remainingTimeIfArmed()
{
    if (!JSRunLoopTimer::Manager::instance().hasVM(apiLock()))
        return std::nullopt;
    return remainingTime();
}

void StopPollTimer::doWork(VM& vm)
{
    cancel();
    vm.heap.pollStop();
}

void SweepTimer::start(Heap& heap)
{
    m_directoryToSweep = heap.objectSpace().firstDirectory();
    m_cursor = 0;
    arm(sweepDelay);
}

void SweepTimer::stop()
{
    m_directoryToSweep = nullptr;
    m_cursor = 0;
    cancel();
}

void SweepTimer::doWork(VM& vm)
{
    if (m_rescheduleRequested) {
        m_rescheduleRequested = false;
        arm(sweepDelay);
        return;
    }
    sweepSlice(vm.heap);
}

void SweepTimer::sweepSlice(Heap& heap)
{
    MonotonicTime deadline = MonotonicTime::now() + sliceLength;
    heap.releaseRetainedStringsIfSafe();
    for (;;) {
        heap.pollStop();
        MarkedBlock::Handle* handle = nullptr;
        while (m_directoryToSweep) {
            handle = m_directoryToSweep->takeBlockToSweep(m_cursor);
            if (handle)
                break;
            m_directoryToSweep = m_directoryToSweep->nextDirectory();
            m_cursor = 0;
        }
        if (!handle) {
            cancel();
            return;
        }
        BlockDirectory& directory = *handle->directory();
        heap.incrementDeferralDepth();
        // The sweep also lets go of the weak blocks that hold no handle.
        handle->sweep(nullptr);
        bool empty;
        {
            Locker locker { directory.bitvectorLock() };
            empty = directory.bit(BlockBit::Empty, handle->index());
        }
        if (empty)
            heap.objectSpace().freeBlock(handle);
        else {
            Locker locker { directory.bitvectorLock() };
            directory.finishUsingBlock(locker, handle);
        }
        heap.decrementDeferralDepth();
        if (MonotonicTime::now() >= deadline)
            break;
    }
    arm(sweepDelay);
}

void CollectionTimer::doWork(VM& vm)
{
    if (!enabled)
        return;
    if (!vm.heap.deferralDepth()) {
        requestCollection(vm);
        return;
    }
    // Collections are deferred: try again at once.
    double previous = delay;
    if (previous < 0)
        return;
    delay = 0;
    std::optional<Seconds> remaining = remainingTimeIfArmed();
    arm(remaining ? *remaining - Seconds(previous) : Seconds(0));
}

void CollectionTimer::didAllocate(Heap& heap, uint64_t bytes)
{
    if (!bytes)
        bytes = 1;
    double expected = static_cast<double>(bytes) * fractionFreed(heap);
    double slice = timeSliceForBytes(expected >= 18446744073709551616.0 ? UINT64_MAX : static_cast<uint64_t>(expected));
    double newDelay = lastCollectionDuration(heap) / slice;
    if (2 * newDelay > delay)
        return;
    double old = delay;
    delay = newDelay;
    if (std::optional<Seconds> remaining = remainingTimeIfArmed(); remaining && isScheduled())
        arm(*remaining - Seconds(old - newDelay));
    else
        arm(Seconds(newDelay));
}

template<CollectionScope scope>
void ScopedCollectionTimer<scope>::requestCollection(VM& vm)
{
    requestPending = false;
    vm.heap.collect(collectSynchronously, CollectionRequest { scope, nullptr, 0 });
}

template<CollectionScope scope>
double ScopedCollectionTimer<scope>::lastCollectionDuration(Heap& heap)
{
    return scope == CollectionScope::Full ? heap.lastFullCollectionDuration() : heap.lastEdenCollectionDuration();
}

template<CollectionScope scope>
double ScopedCollectionTimer<scope>::timeSliceForBytes(uint64_t bytes)
{
    double perMB = scope == CollectionScope::Full ? Options::percentCPUPerMBForFullTimer() : Options::percentCPUPerMBForEdenTimer();
    return collectionTimeSlice(bytes, perMB, Options::collectionTimerMaxPercentCPU());
}

template<CollectionScope scope>
double ScopedCollectionTimer<scope>::fractionFreed(Heap& heap)
{
    if (scope == CollectionScope::Full)
        return collectionDeathRate(heap.sizeBeforeLastFullCollection(), heap.sizeAfterLastFullCollection());
    return collectionDeathRate(heap.sizeBeforeLastEdenCollection(), heap.sizeAfterLastEdenCollection());
}

template class ScopedCollectionTimer<CollectionScope::Full>;
template class ScopedCollectionTimer<CollectionScope::Eden>;

} // namespace ZVN
