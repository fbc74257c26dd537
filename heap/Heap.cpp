#include "heap/Heap.h"

#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/PreciseAllocation.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "ktl/core/Assertions.h"
#include "ktl/print/DataLog.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/options/Options.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/vm/MarkedVector.h"
#include "runtime/vm/VM.h"

#include <bit>

namespace ZVN {

Heap::Heap(VM* vm)
    : m_vm(vm)
    , m_objectSpace(this)
    , m_ownedCollector(std::make_unique<HeapCollector>())
    , m_collector(m_ownedCollector.get())
    , m_mutatorVisitor(std::make_unique<SlotVisitor>(*m_collector, String("M")))
    , m_threadGroup(ThreadGroup::create())
{
    MarkedSpace::buildSizeClassTable();
    m_weakSets.makeListSentinel();
    m_collector->addHeap(*this);
    setMutatorShouldBeFenced(Options::forceFencedBarrier());
}

Heap::~Heap()
{
    m_objectSpace.finalizeBeforeTeardown();
    m_objectSpace.freeAllMemory();
    while (!m_weakBlockPool.isEmpty())
        WeakBlock::destroy(m_weakBlockPool.takeFirst());
    m_collector->removeHeap(*this);
    for (uint64_t index = 0; index < m_retainedStringCount; ++index)
        retainedStringEntry(index).body = nullptr;
    for (RetainedString* bucket : m_retainedStringBuckets)
        delete[] bucket;
}

unsigned Heap::weakBlockPoolLimit() const
{
    unsigned divisor = Options::weakBlockPoolDivisor();
    if (!divisor)
        return 0;
    uint64_t limit = m_objectSpace.capacity() / (static_cast<uint64_t>(divisor) * MarkedBlock::blockSize);
    if (limit < 8)
        limit = 8;
    if (limit > 1024)
        limit = 1024;
    return static_cast<unsigned>(limit);
}

void Heap::poolOrFreeWeakBlock(WeakBlock* block)
{
    if (block->next() || block->previous())
        crashWithReason(2705);
    if (m_weakBlockPool.size() < weakBlockPoolLimit()) {
        block->detachIntoPool();
        m_weakBlockPool.prepend(block);
        return;
    }
    WeakBlock::destroy(block);
    --m_weakBlockCount;
    m_blockBytes -= WeakBlock::blockSize;
}

void Heap::decrementDeferralDepthAndGCIfNeeded()
{
    RELEASE_ASSERT(m_deferralDepth);
    if (!--m_deferralDepth)
        collectOrDeferWhenDue();
}

void Heap::collectOrDeferWhenDue(GCDeferralContext*)
{
    if (m_collectOrDeferHook)
        m_collectOrDeferHook(*this, m_collectOrDeferHookArgument);
}

// Marked in the space's current marking version; a block whose version is
// stale has no marked cell.
static bool isMarkedForBarrier(MarkedSpace& space, const JSCell* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->isMarked();
    return MarkedBlock::blockFor(cell)->isMarked(space.markingVersion(), cell);
}

void Heap::rememberWrittenCell(const JSCell* owner)
{
    ++m_barriersExecuted;
    if (m_mutatorShouldBeFenced && !isMarkedForBarrier(m_objectSpace, owner)) {
        // Unmarked while the mutator fences: only a full collection gets
        // here. The owner need not be remembered; a marker that marks it
        // later scans it anyway.
        RELEASE_ASSERT(collectionScope() == CollectionScope::Full);
        uint8_t expected = static_cast<uint8_t>(CellState::Black);
        if (!cellStateOf(owner).compare_exchange_strong(expected, static_cast<uint8_t>(CellState::White)))
            return;
        if (isMarkedForBarrier(m_objectSpace, owner))
            storeCellState(owner, CellState::Black);
        return;
    }
    storeCellState(owner, CellState::Grey);
    m_barrierMarkStack.append(owner);
}

void Heap::beginCollectionCycle(CollectionScope scope)
{
    if (m_collectionScope != noCollectionScope) {
        dataLog("Collection scope already set during GC: ", *collectionScope() == CollectionScope::Eden ? "Eden" : "Full", "\n");
        RELEASE_ASSERT_NOT_REACHED();
    }
    bool logging = Options::logGC() != GCLogLevel::None;
    if (logging)
        dataLog("=> ");
    setCollectionScope(scope);
    if (scope == CollectionScope::Full) {
        m_nextCollectionMustBeFull = false;
        if (logging)
            dataLog("FullCollection, ");
        m_sizeBeforeLastFullCollection = m_allocatedBytes + m_sizeAfterLastCollection;
        m_visitedExtraMemory = 0;
    } else {
        if (logging)
            dataLog("EdenCollection, ");
        m_sizeBeforeLastEdenCollection = m_allocatedBytes + m_sizeAfterLastCollection;
    }
}

void Heap::beginMarking()
{
    RELEASE_ASSERT(collectionScope());
    if (*collectionScope() == CollectionScope::Full)
        m_mutatorVisitor->clearMarkStacks();
    m_stubRoutines.clearMarks();
    m_objectSpace.beginMarking();
    // Marking visits every queued microtask again.
    if (m_vm && m_vm->microtaskQueue)
        m_vm->microtaskQueue->resetVisitedCounts();
    setMutatorShouldBeFenced(true);
    snapshotPendingWasmCallees();
}

void Heap::snapshotPendingWasmCallees()
{
    m_pendingWasmCalleesSnapshot = nullptr;
    m_discoveredWasmCallees = nullptr;
    m_pendingWasmCalleeMask = 0;
    Locker locker { m_pendingWasmCalleesLock };
    for (const void* callee : m_pendingWasmCallees) {
        if (!m_pendingWasmCalleesSnapshot)
            m_pendingWasmCalleesSnapshot = std::make_unique<HashSet<const void*>>();
        m_pendingWasmCalleesSnapshot->add(callee);
        m_pendingWasmCalleeMask |= reinterpret_cast<uintptr_t>(callee) | 3;
    }
}

void Heap::addPendingWasmCallee(const void* callee)
{
    Locker locker { m_pendingWasmCalleesLock };
    m_pendingWasmCallees.add(callee);
}

bool Heap::markPendingWasmCalleeFound(const void* callee)
{
    if (!m_pendingWasmCalleesSnapshot || !m_pendingWasmCalleesSnapshot->contains(callee))
        return false;
    if (!m_discoveredWasmCallees)
        m_discoveredWasmCallees = std::make_unique<HashSet<const void*>>();
    m_discoveredWasmCallees->add(callee);
    return true;
}

void Heap::endMarking()
{
    // Weak handles whose cells this collection did not mark die now.
    for (WeakSet* set = m_weakSets.nextOnList(); set != &m_weakSets; set = set->nextOnList())
        set->markDeadHandles();
    m_objectSpace.endMarking();
    setMutatorShouldBeFenced(Options::forceFencedBarrier());
}

void Heap::finishCollectionBookkeeping()
{
    CollectionScope scope = *collectionScope();
    m_objectSpace.prepareForAllocation();
    m_objectSpace.prepareForPreciseAllocationSweep(scope);
    m_sizeAfterLastCollection = m_objectSpace.markedBytes();
    m_allocatedBytes = 0;
    m_lastCollectionScope = static_cast<uint8_t>(scope);
    m_preparedForConservativeScan = false;
    setCollectionScope(std::nullopt);
}

std::pair<int, uint64_t> Heap::retainedStringPlace(uint64_t index)
{
    if (index < retainedStringsInline)
        return { -1, index };
    uint64_t past = index - retainedStringsInline;
    int bucket = std::bit_width((past / retainedStringsBucketBase) + 1) - 1;
    return { bucket, past - retainedStringsBucketBase * ((uint64_t(1) << bucket) - 1) };
}

Heap::RetainedString& Heap::retainedStringEntry(uint64_t index)
{
    auto [bucket, position] = retainedStringPlace(index);
    if (bucket < 0)
        return m_retainedStringsInline[position];
    return m_retainedStringBuckets[bucket][position];
}

void Heap::addRetainedString(JSCell* cell, RefPtr<StringImpl>&& body)
{
    uint64_t index = m_retainedStringCount++;
    auto [bucket, position] = retainedStringPlace(index);
    if (bucket >= 0 && static_cast<size_t>(bucket) >= m_retainedStringBuckets.size())
        m_retainedStringBuckets.append(new RetainedString[retainedStringsBucketBase << m_retainedStringBuckets.size()]);
    RELEASE_ASSERT(bucket < 0 || static_cast<size_t>(bucket) < m_retainedStringBuckets.size());
    RetainedString& entry = retainedStringEntry(index);
    entry.cell = cell;
    entry.body = std::move(body);
}

void Heap::addToRetainedStringKeepSet(JSCell* cell)
{
    if (!m_retainedStringKeepSet)
        m_retainedStringKeepSet = std::make_unique<HashSet<JSCell*>>();
    m_retainedStringKeepSet->add(cell);
}

void Heap::trimRetainedStrings()
{
    uint64_t kept = 0;
    for (uint64_t index = 0; index < m_retainedStringCount; ++index) {
        RetainedString& entry = retainedStringEntry(index);
        if (m_retainedStringKeepSet && m_retainedStringKeepSet->contains(entry.cell)) {
            if (kept != index) {
                RetainedString& destination = retainedStringEntry(kept);
                destination.cell = entry.cell;
                destination.body = std::move(entry.body);
            }
            ++kept;
            continue;
        }
        entry.body = nullptr;
    }
    m_retainedStringCount = kept;
    // Buckets past the last kept entry go.
    size_t bucketsNeeded = kept <= retainedStringsInline ? 0 : static_cast<size_t>(retainedStringPlace(kept - 1).first + 1);
    while (m_retainedStringBuckets.size() > bucketsNeeded)
        delete[] m_retainedStringBuckets.takeLast();
    m_retainedStringKeepSet = nullptr;
}

void Heap::markMarkLists(SlotVisitor& visitor)
{
    for (MarkedArgumentBuffer* buffer : m_markListSet) {
        for (uint32_t i = 0; i < buffer->size(); ++i)
            visitor.append(buffer->at(i));
    }
    for (void* entry : m_markedVectorSet) {
        auto* vector = static_cast<MarkedVectorBase*>(entry);
        for (size_t i = 0; i < vector->size(); ++i)
            visitor.append(vector->at(i));
    }
}

} // namespace ZVN
