// What the mutator allocates, counted against the current collection cycle:
// the counts decide when an allocation asks for a collection, how soon the
// activity timers fire and how much marking the mutator does itself while a
// collection marks.

#include "heap/GCDeferralContext.h"
#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/HeapSizing.h"
#include "heap/HeapTimers.h"
#include "heap/SlotVisitor.h"
#include "ktl/print/DataLog.h"
#include "ktl/threading/Locker.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/object/JSCell.h"
#include "runtime/options/Options.h"

#include <cinttypes>
#include <cmath>

namespace ZVN {

void Heap::countAllocatedBytes(uint64_t bytes)
{
    if (bytes < oversizedAllocationBytes)
        m_normalBytesThisCycle += bytes;
    else {
        m_oversizedBytesThisCycle += bytes;
        m_lastOversizedBytes = bytes;
    }
    if (m_edenActivityTimer)
        runTimerHook(*m_edenActivityTimer, m_oversizedBytesThisCycle + m_normalBytesThisCycle + m_abandonedBytesSinceLastFullCollection);
    incrementalMarkingStep(bytes);
}

void Heap::runTimerHook(CollectionTimer& timer, uint64_t bytes)
{
    timer.didAllocate(*this, bytes);
}

void Heap::incrementalMarkingStep(uint64_t bytes)
{
    if (!m_objectSpace.isMarking() || m_deferralDepth)
        return;
    m_incrementalMarkingBalance += static_cast<double>(bytes) * Options::gcIncrementScale();
    if (!std::isfinite(m_incrementalMarkingBalance)) {
        m_incrementalMarkingBalance = 0;
        return;
    }
    if (m_incrementalMarkingBalance <= 0 || m_incrementalMarkingBalance < Options::gcIncrementBytes())
        return;
    double target = std::min(Options::gcIncrementMaxBytes(), m_incrementalMarkingBalance);
    SlotVisitor& visitor = *m_mutatorVisitor;
    visitor.setIsInParallelMode(true);
    size_t visited = visitor.drainIncrement(static_cast<size_t>(target));
    visitor.setIsInParallelMode(false);
    m_incrementalMarkingBalance -= static_cast<double>(visited);
}

void Heap::addExtraMemorySlow(GCDeferralContext* context, const JSCell* cell, uint64_t bytes)
{
    uint64_t pending = m_pendingExtraMemory + bytes;
    m_pendingExtraMemory = pending;
    if (pending < extraMemoryThreshold) {
        m_normalBytesThisCycle += bytes;
        incrementalMarkingStep(bytes);
    } else {
        m_pendingExtraMemory = 0;
        countAllocatedBytes(bytes);
    }
    if (cell && static_cast<uint8_t>(loadCellState(cell)) <= m_barrierThreshold)
        reportVisitedExtraMemory(cell, bytes);
    if (pending >= extraMemoryThreshold)
        collectOrDeferWhenDue(context);
}

void Heap::reportVisitedExtraMemory(const JSCell* cell, uint64_t bytes)
{
    if (m_mutatorShouldBeFenced) {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (loadCellState(cell) != CellState::Black || !isMarked(cell))
            return;
    }
    uint64_t old = m_visitedExtraMemory.load(std::memory_order_relaxed);
    for (;;) {
        uint64_t next = saturatingAdd(old, bytes);
        if (m_visitedExtraMemory.compare_exchange_weak(old, next, std::memory_order_relaxed))
            return;
    }
}

void Heap::collectOrDeferWhenDue(GCDeferralContext* context)
{
    if (m_collectOrDeferHook) {
        m_collectOrDeferHook(*this, m_collectOrDeferHookArgument);
        return;
    }
    if (!m_collectionsAllowed || m_mutatorState == MutatorState::Sweeping || m_mutatorState == MutatorState::Collecting || !Options::useGC())
        return;

    auto stopIfNecessary = [&] {
        if (context)
            context->didDeferWork = true;
        else if (m_deferralDepth)
            m_didDeferWork = true;
        else
            pollStopSlow();
    };
    if (m_accessState.load() != HasAccess)
        stopIfNecessary();

    bool logging = Options::logGC() != GCLogLevel::None && !context && !m_collector->hasPendingRequest() && !m_deferralDepth;
    uint64_t allocated = allocatedBytes();
    uint64_t allowed = bytesAllowedThisCycle();
    uint64_t maxHeapSize = Options::gcMaxHeapSize();
    if (maxHeapSize && allocated > maxHeapSize) {
        if (logging)
            dataLog("Requesting GC because bytes allocated this cycle: ", allocated, " exceed Options::gcMaxHeapSize(): ", maxHeapSize, "\n");
    } else {
        if (allocated <= allowed)
            return;
        // A heap sized for large programs lets one big allocation through.
        if (m_heapType == 2 && static_cast<double>(m_lastOversizedBytes) / static_cast<double>(allocated) > 1.0 / 3.0)
            return;
        if (logging) {
            dataLog("Requesting GC because bytes allocated this cycle: ", allocated, " exceed bytes allowed: ", allowed, " normal bytes: ", m_normalBytesThisCycle,
                " oversized bytes: ", m_oversizedBytesThisCycle, " last oversized: ", m_lastOversizedBytes, "\n");
        }
    }

    if (context) {
        context->didDeferWork = true;
        return;
    }
    if (m_deferralDepth) {
        m_didDeferWork = true;
        return;
    }
    collect(false, CollectionRequest {});
    if (m_accessState.load() != HasAccess)
        stopIfNecessary();
}

void Heap::decrementDeferralDepthAndGCIfNeeded()
{
    RELEASE_ASSERT(m_deferralDepth);
    if (--m_deferralDepth)
        return;
    if (m_didDeferWork || Options::forceDidDeferGCWork()) {
        m_didDeferWork = false;
        collectOrDeferWhenDue();
    }
}

void Heap::noteAbandonedMemory()
{
    uint64_t capacity = saturatingAdd(saturatingAdd(m_visitedExtraMemory.load(), m_arrayBufferBytes), m_objectSpace.capacity());
    uint64_t abandoned = static_cast<uint64_t>(static_cast<double>(capacity) * 0.1);
    m_abandonedBytesSinceLastFullCollection += abandoned;
    if (m_fullActivityTimer) {
        runTimerHook(*m_fullActivityTimer, m_abandonedBytesSinceLastFullCollection + m_sizeAfterLastCollection - m_sizeAfterLastFullCollection + m_normalBytesThisCycle + m_oversizedBytesThisCycle);
    }
}

void Heap::addArrayBufferReference(JSCell* cell, ArrayBuffer* buffer, uint64_t alreadyReported)
{
    if (buffer->addReferencingCell(cell)) {
        buffer->setListedInHeap(true);
        m_referencedArrayBuffers.append(buffer);
        uint64_t size = buffer->gcSizeEstimateInBytes() + arrayBufferOverhead;
        m_arrayBufferBytes += size;
        addExtraMemorySlow(nullptr, nullptr, size > alreadyReported ? size - alreadyReported : 0);
        return;
    }
    if (!buffer->isListedInHeap()) {
        buffer->setListedInHeap(true);
        m_relistedArrayBuffers.append(buffer);
    }
}

bool HeapCollector::hasPendingRequest()
{
    Locker locker { threadLock() };
    if (m_servedTickets > m_grantedTickets)
        crashWithReason(140);
    return m_servedTickets < m_grantedTickets;
}

} // namespace ZVN
