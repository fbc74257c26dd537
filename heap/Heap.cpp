#include "heap/Heap.h"

#include "heap/AbstractAppender.h"
#include "heap/BlockDirectory.h"
#include "heap/CodeBlockSet.h"
#include "heap/ExecutableSubspace.h"
#include "heap/HeapClientObject.h"
#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/HeapSizing.h"
#include "heap/HeapTimers.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/PerClassSubspace.h"
#include "heap/PreciseAllocation.h"
#include "heap/PreciseSubspace.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "heap/WeakSet.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/SystemFacts.h"
#include "ktl/print/DataLog.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "runtime/buffers/ArrayBuffer.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalLexicalEnvironment.h"
#include "runtime/object/Structure.h"
#include "runtime/object/StructureRareData.h"
#include "runtime/options/Options.h"
#include "runtime/promise/MicrotaskRunQueue.h"
#include "runtime/vm/MarkedVector.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <mimalloc.h>

namespace ZVN {

Heap::Heap(VM* vm)
    : m_vm(vm)
    , m_objectSpace(this)
    , m_ownedCollector(std::make_unique<HeapCollector>())
    , m_collector(m_ownedCollector.get())
    , m_mutatorVisitor(std::make_unique<SlotVisitor>(*m_collector, String("M")))
    , m_threadGroup(ThreadGroup::create())
{
    m_codeBlockSet = std::make_unique<CodeBlockSet>();
    setHeapType(0);
    MarkedSpace::buildSizeClassTable();
    m_weakSets.makeListSentinel();
    m_collector->addHeap(*this);
    setMutatorShouldBeFenced(Options::forceFencedBarrier());
    // The one eager row destroyed by its class's own function binds that
    // function from the start, so every client allocates there at once.
    for (size_t index = 0; index < numberOfEagerClassSpaces; ++index) {
        auto space = static_cast<ClassSpace>(index);
        CellDestroyFunction destroyFunction = nullptr;
        if (classSpaceRow(space).sweep == ClassSpaceSweep::Own) {
            RELEASE_ASSERT(space == ClassSpace::JSGlobalLexicalEnvironment);
            destroyFunction = &JSGlobalLexicalEnvironment::destroy;
        }
        m_classSpaces[index].reset(createClassSpace(space, destroyFunction));
    }
    m_criticalEdenBudget = criticalEdenBudgetFor(m_ramSize);
}

// Scheduled timers are held by the run loop's list; none may fire for a
// heap that is going away.
static void stopTimersForShutdown(Heap& heap)
{
    if (SweepTimer* timer = heap.sweepTimer())
        timer->stop();
    if (CollectionTimer* timer = heap.fullActivityTimer())
        timer->cancel();
    if (CollectionTimer* timer = heap.edenActivityTimer())
        timer->cancel();
    if (StopPollTimer* timer = heap.collector().stopPollTimer(heap)) {
        timer->cancel();
        heap.collector().setStopPollTimer(heap, nullptr);
    }
}

void Heap::shutdown()
{
    // A second shutdown finds nothing more to do.
    if (m_didFinalizeForShutdown)
        return;
    bool logging = Options::logGC() != GCLogLevel::None;
    MonotonicTime start;
    if (logging) {
        start = MonotonicTime::now();
        dataLog("[GC<", RawPointer(this), ">: shutdown: ");
    }
    m_isShuttingDown = true;
    if (m_vm && m_vm->entryScope())
        crashWithReason(458);
    if (m_mutatorState != MutatorState::Running)
        crashWithReason(459);

    bool wereAllowed = std::exchange(m_collectionsAllowed, false);
    if (logging)
        dataLog("disabled collection, ");
    if (wereAllowed) {
        // A collection may be in flight on the collector thread: the heap
        // leaves once the collector is idle again.
        m_collector->removeHeapAndWait(*this);
        if (logging)
            dataLog("left the collector, ");
    }
    if (Options::dumpHeapStatisticsAtVMDestruction())
        dumpHeapStatistics();

    // No collection runs any more: the deferral is never lowered again.
    incrementDeferralDepth();
    stopTimersForShutdown(*this);
    // Weak handles first, while their cells are intact: from here on every
    // cell counts as unmarked, and each owner finalises its handle.
    for (WeakSet* set = m_weakSets.nextOnList(); set != &m_weakSets; set = set->nextOnList())
        set->markDeadHandles();
    for (WeakSet* set = m_weakSets.nextOnList(); set != &m_weakSets;) {
        WeakSet* next = set->nextOnList();
        set->sweep();
        set = next;
    }
    m_objectSpace.finalizeBeforeTeardown();
    // The memory goes now rather than with the heap: the VM's own subspaces
    // go before its heap, and the space would otherwise walk their
    // directories after they are gone.
    m_objectSpace.freeAllMemory();
    m_didFinalizeForShutdown = true;
    if (logging)
        dataLogF("%lfms]\n", (MonotonicTime::now() - start).milliseconds());
}

// The sweeper a class space's row names: the heap's plain, destroying or
// string sweepers, or the per-class sweeper of the same name.
static CellSweeper& sweeperOfClassSpace(const CellSweepers& sweepers, ClassSpace space)
{
    switch (classSpaceRow(space).sweep) {
    case ClassSpaceSweep::Plain:
        return sweepers[CellSweeperID::Cell];
    case ClassSpaceSweep::Destroy:
        return sweepers[CellSweeperID::DestructibleCell];
    case ClassSpaceSweep::String:
        return sweepers[CellSweeperID::String];
    case ClassSpaceSweep::RopeString:
        return sweepers[CellSweeperID::RopeString];
    case ClassSpaceSweep::Own:
        return sweepers.at(ownCellSweeperIndexOf(space));
    }
    RELEASE_ASSERT_NOT_REACHED();
}

PerClassSubspace* Heap::createClassSpace(ClassSpace space, CellDestroyFunction destroyFunction)
{
    const ClassSpaceRow& row = classSpaceRow(space);
    RELEASE_ASSERT(row.name);
    CellSweeper* sweeper = &sweeperOfClassSpace(m_cellSweepers, space);
    if (row.sweep == ClassSpaceSweep::Own)
        static_cast<PerClassCellSweeper*>(sweeper)->bindDestroyFunction(destroyFunction);
    switch (space) {
    case ClassSpace::FunctionExecutable:
    case ClassSpace::ProgramExecutable:
    case ClassSpace::EvalExecutable:
    case ClassSpace::ModuleProgramExecutable:
        return new ExecutableSubspace(row.name, *this, sweeper, row.cellSize, row.lowerTierBudget, m_defaultBlockAllocator);
    case ClassSpace::UnlinkedFunctionExecutable:
    case ClassSpace::CodeBlock:
        return new CellSetSubspace(row.name, *this, sweeper, row.cellSize, row.lowerTierBudget, m_defaultBlockAllocator);
    case ClassSpace::Structure:
    case ClassSpace::BrandedStructure:
    case ClassSpace::WebAssemblyGCStructure:
        return new PerClassSubspace(row.name, *this, sweeper, row.cellSize, row.lowerTierBudget, m_structureBlockAllocator);
    default:
        return new PerClassSubspace(row.name, *this, sweeper, row.cellSize, row.lowerTierBudget, m_defaultBlockAllocator);
    }
}

PreciseSubspace& Heap::createWebAssemblyInstanceSpace(CellDestroyFunction destroyFunction)
{
    RELEASE_ASSERT(!m_webAssemblyInstanceSpace);
    PerClassCellSweeper& sweeper = bindCellSweeper(CellSweeperID::JSWebAssemblyInstance, destroyFunction);
    m_webAssemblyInstanceSpace = std::make_unique<PreciseSubspace>("PreciseSubspace webAssemblyInstanceSpace", *this, sweeper, m_defaultBlockAllocator);
    return *m_webAssemblyInstanceSpace;
}

PerClassCellSweeper& Heap::bindCellSweeper(CellSweeperID id, CellDestroyFunction destroyFunction)
{
    PerClassCellSweeper& sweeper = m_cellSweepers.perClass(id);
    Locker locker { m_classSpaceLock };
    sweeper.bindDestroyFunction(destroyFunction);
    return sweeper;
}

PerClassSubspace& Heap::ensureClassSpace(ClassSpace space, CellDestroyFunction destroyFunction)
{
    size_t index = classSpaceIndex(space);
    Locker locker { m_classSpaceLock };
    if (PerClassSubspace* existing = m_classSpaces[index].get()) {
        if (classSpaceRow(space).sweep == ClassSpaceSweep::Own)
            static_cast<PerClassCellSweeper*>(existing->cellSweeper())->bindDestroyFunction(destroyFunction);
        return *existing;
    }
    PerClassSubspace* created = createClassSpace(space, destroyFunction);
    // Readers that take no lock see null or a complete subspace.
    std::atomic_thread_fence(std::memory_order_release);
    m_classSpaces[index].reset(created);
    return *created;
}

Heap::~Heap()
{
    // A heap that was shut down has nothing left to finalise or free, and
    // the VM's own subspaces, whose directories the space lists, are gone
    // by now.
    if (!m_didFinalizeForShutdown) {
        // No collection may still use the heap while it goes.
        if (m_collectionsAllowed) {
            m_collectionsAllowed = false;
            m_collector->removeHeapAndWait(*this);
        }
        stopTimersForShutdown(*this);
        m_objectSpace.finalizeBeforeTeardown();
        m_objectSpace.freeAllMemory();
    }
    while (!m_weakBlockPool.isEmpty())
        WeakBlock::destroy(m_weakBlockPool.takeFirst());
    // Blocks whose handles their owners never gave back: the owners went
    // before the heap, or outlive it and must not touch the handles.
    while (!m_logicallyEmptyWeakBlocks.isEmpty())
        WeakBlock::destroy(m_logicallyEmptyWeakBlocks.takeFirst());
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
    m_timeBeforeCollection = MonotonicTime::now().secondsSinceEpoch().value();
    setCollectionScope(scope);
    if (scope == CollectionScope::Full) {
        m_nextCollectionMustBeFull = false;
        if (logging)
            dataLog("FullCollection, ");
        m_sizeBeforeLastFullCollection = allocatedBytes() + m_sizeAfterLastCollection;
        if (m_fullActivityTimer) {
            m_fullActivityTimer->delay = CollectionTimer::initialDelay;
            m_fullActivityTimer->cancel();
        }
        m_visitedExtraMemory = 0;
    } else {
        if (logging)
            dataLog("EdenCollection, ");
        m_sizeBeforeLastEdenCollection = allocatedBytes() + m_sizeAfterLastCollection;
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

// Lets the general allocator return what this thread freed to the system.
static void releaseFreeGeneralMemory()
{
    mi_heap_collect(mi_heap_get_default(), false);
}

bool Heap::isMarked(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->isMarked();
    return MarkedBlock::blockFor(cell)->isMarked(m_objectSpace.markingVersion(), cell);
}

bool Heap::isMarkedOrNewlyAllocated(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell)) {
        PreciseAllocation* allocation = PreciseAllocation::fromCell(cell);
        return allocation->isMarked() || allocation->isNewlyAllocated();
    }
    return MarkedBlock::blockFor(cell)->handle().isLive(m_objectSpace.markingVersion(), m_objectSpace.newlyAllocatedVersion(), m_objectSpace.isMarkingFullCollection(), cell);
}

void Heap::addClient(HeapClientObject* client)
{
    RELEASE_ASSERT(client && !m_isConsultingClients);
    m_clientObjects.add(client);
}

void Heap::removeClient(HeapClientObject* client)
{
    RELEASE_ASSERT(!m_isConsultingClients);
    m_clientObjects.remove(client);
}

// Calls func on every cell of the class space that the collection marked.
template<typename Func>
static void forEachMarkedCell(Heap& heap, PerClassSubspace& subspace, const Func& func)
{
    HeapVersion version = heap.objectSpace().markingVersion();
    subspace.directory().forEachLiveBlock([&](MarkedBlock::Handle* handle) {
        MarkedBlock& block = handle->block();
        if (!block.areMarksCurrent(version))
            return;
        for (unsigned atom = handle->startAtom(); atom < MarkedBlock::atomsPerBlock; atom += handle->atomsPerCell()) {
            char* cell = block.atomAt(atom);
            if (block.isMarked(version, cell))
                func(reinterpret_cast<JSCell*>(cell));
        }
    });
    subspace.forEachPreciseAllocation([&](PreciseAllocation& allocation) {
        if (allocation.isMarked())
            func(reinterpret_cast<JSCell*>(allocation.cell()));
    });
}

void Heap::barrierExecutingCodeBlocks()
{
    m_codeBlockSet->forEachCurrentlyExecuting([&](JSCell* codeBlock) { writeBarrier(codeBlock); });
}

void Heap::endMarking()
{
    uint64_t visited = m_visitedBytes.exchange(0);
    if (*collectionScope() == CollectionScope::Full) {
        m_bytesVisitedBeforeLastFullCollection = m_totalBytesVisited;
        m_totalBytesVisited = visited;
    } else
        m_totalBytesVisited += visited;
    m_objectSpace.endMarking();
    setMutatorShouldBeFenced(Options::forceFencedBarrier());
    releaseUndiscoveredWasmCallees();
}

void Heap::releaseUndiscoveredWasmCallees()
{
    if (!m_pendingWasmCalleesSnapshot || m_pendingWasmCalleesSnapshot->isEmpty())
        return;
    bool removed = false;
    {
        Locker locker { m_pendingWasmCalleesLock };
        removed = m_pendingWasmCallees.removeIf([&](const void* callee) {
            return m_pendingWasmCalleesSnapshot->contains(callee) && !(m_discoveredWasmCallees && m_discoveredWasmCallees->contains(callee));
        });
    }
    // Code that called a released callee must not run stale instructions.
    if (removed)
        serializeInstructionStream();
    m_pendingWasmCalleesSnapshot = nullptr;
    m_discoveredWasmCallees = nullptr;
}

void Heap::finalizeAfterMarking()
{
    CollectionScope scope = *collectionScope();
    bool full = scope == CollectionScope::Full;
    AtomStringTable* savedTable = Thread::current().setCurrentAtomStringTable(nullptr);

    // Weak handles whose cells this collection did not mark die now.
    for (WeakSet* set = m_weakSets.nextOnList(); set != &m_weakSets; set = set->nextOnList())
        set->markDeadHandles();

    if (m_vm) {
        for (auto& [table, pruner] : m_weakGCTables)
            pruner(table, *m_vm, full);
    }

    // Like the weak-keyed tables, the client objects hold cells weakly and
    // drop the dead ones while the marks still tell.
    m_isConsultingClients = true;
    for (HeapClientObject* client : m_clientObjects)
        client->finalizeUnconditionally(*this, scope);
    m_isConsultingClients = false;

    sweepArrayBuffers(scope);

    m_objectSpace.snapshotUnswept(scope);

    finalizeMarkedCells(scope);

    m_codeBlockSet->removeDeadCodeBlocks(*this);
    Thread::current().setCurrentAtomStringTable(savedTable);
}

void Heap::finalizeMarkedCells(CollectionScope scope)
{
    if (scope != CollectionScope::Full || !m_vm)
        return;
    // Special-property cache entries whose conditions hold dead cells go,
    // in the structures of every kind.
    for (ClassSpace space : { ClassSpace::Structure, ClassSpace::BrandedStructure, ClassSpace::WebAssemblyGCStructure }) {
        forEachMarkedCell(*this, *classSpace(space), [&](JSCell* cell) {
            Structure* structure = static_cast<Structure*>(cell);
            if (structure->hasRareData())
                structure->rareData()->finalizeUnconditionally(*m_vm);
        });
    }
}

void Heap::sweepArrayBuffers(CollectionScope scope)
{
    size_t start = 0;
    if (scope == CollectionScope::Eden) {
        for (ArrayBuffer* buffer : m_relistedArrayBuffers) {
            buffer->setListedInHeap(false);
            // A buffer relisted by an eden cycle has an old referrer left.
            RELEASE_ASSERT(!buffer->dropDeadReferencingCells(*this));
        }
        start = m_arrayBufferNurseryOffset;
    }
    uint64_t bytes = 0;
    size_t destination = start;
    for (size_t source = start; source < m_referencedArrayBuffers.size(); ++source) {
        ArrayBuffer* buffer = m_referencedArrayBuffers[source];
        buffer->setListedInHeap(false);
        uint64_t size = buffer->gcSizeEstimateInBytes() + arrayBufferOverhead;
        if (buffer->dropDeadReferencingCells(*this))
            continue;
        bytes += size;
        m_referencedArrayBuffers[destination++] = buffer;
    }
    m_referencedArrayBuffers.shrink(destination);
    m_relistedArrayBuffers.clear();
    m_arrayBufferNurseryOffset = m_referencedArrayBuffers.size();
    if (scope == CollectionScope::Eden)
        bytes += m_previousArrayBufferBytes;
    m_arrayBufferBytes = bytes;
    m_previousArrayBufferBytes = bytes;
}

void Heap::prepareForAllocation()
{
    CollectionScope scope = *collectionScope();
    if (m_sweepTimer)
        m_sweepTimer->start(*this);
    m_objectSpace.prepareForAllocation();
    m_objectSpace.prepareForPreciseAllocationSweep(scope);
    recomputeHeapLimits();
}

uint64_t Heap::currentHeapSize()
{
    uint64_t extra = saturatingAdd(m_visitedExtraMemory.load(), m_arrayBufferBytes);
    return m_totalBytesVisited + std::min(extra, UINT64_MAX - m_objectSpace.capacity());
}

void Heap::setHeapType(uint8_t heapType)
{
    m_heapType = heapType;
    m_ramSize = heapRAMSize();
    m_cycleFloorBytes = cycleFloorBytes(heapType, m_ramSize);
    m_heapSizeLimit = m_cycleFloorBytes;
    m_edenBudget = m_cycleFloorBytes;
}

void Heap::recomputeHeapLimits()
{
    CollectionScope scope = *collectionScope();
    uint64_t current = currentHeapSize();
    HeapLimits limits = computeHeapLimits(scope, current, m_heapSizeLimit, m_edenBudget, m_heapType, m_ramSize);
    m_heapSizeLimit = limits.heapSizeLimit;
    m_edenBudget = limits.edenBudget;
    if (scope == CollectionScope::Full) {
        m_sizeAfterLastFullCollection = current;
        m_abandonedBytesSinceLastFullCollection = 0;
    } else {
        m_sizeAfterLastEdenCollection = current;
        if (limits.nextCollectionMustBeFull)
            m_nextCollectionMustBeFull = true;
        if (m_fullActivityTimer)
            runTimerHook(*m_fullActivityTimer, current - m_sizeAfterLastFullCollection);
    }
    m_sizeAfterLastCollection = current;
    m_totalBytesAllocated += m_normalBytesThisCycle + m_oversizedBytesThisCycle;
    m_normalBytesThisCycle = 0;
    m_oversizedBytesThisCycle = 0;
    m_lastOversizedBytes = 0;
    if (Options::logGC() != GCLogLevel::None)
        dataLogF("=> %llukb, ", static_cast<unsigned long long>(current / 1024));
}

void Heap::finishCollectionBookkeeping()
{
    if (!collectionScope())
        crashWithReason(158);
    CollectionScope scope = *collectionScope();
    m_lastCollectionScope = static_cast<uint8_t>(scope);
    m_preparedForConservativeScan = false;
    setCollectionScope(std::nullopt);
    for (Observer* observer : m_observers)
        observer->didCollect(scope);
    if (scope == CollectionScope::Full)
        releaseFreeGeneralMemory();
}

double Heap::recordCollectionDuration(double seconds)
{
    if (lastCollectionScope() == CollectionScope::Full)
        m_lastFullCollectionDuration = seconds;
    else
        m_lastEdenCollectionDuration = seconds;
    double now = MonotonicTime::now().secondsSinceEpoch().value();
    m_timeAfterCollection = now;
    m_totalCollectionTime += now - m_timeBeforeCollection;
    if (lastCollectionScope() == CollectionScope::Full)
        m_timeAfterLastFullCollection = now;
    return now;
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

template<typename Appender>
static void appendMarkListValues(const HashSet<MarkedArgumentBuffer*>& buffers, const HashSet<void*>& vectors, Appender& appender)
{
    for (MarkedArgumentBuffer* buffer : buffers) {
        for (uint32_t i = 0; i < buffer->size(); ++i)
            appender.appendUnbarriered(buffer->at(i));
    }
    for (void* entry : vectors) {
        auto* vector = static_cast<MarkedVectorBase*>(entry);
        for (size_t i = 0; i < vector->size(); ++i)
            appender.appendUnbarriered(vector->at(i));
    }
}

void Heap::markMarkLists(SlotVisitor& visitor)
{
    appendMarkListValues(m_markListSet, m_markedVectorSet, visitor);
}

void Heap::markMarkLists(AbstractSlotVisitor& visitor)
{
    AbstractAppender appender(visitor);
    appendMarkListValues(m_markListSet, m_markedVectorSet, appender);
}

} // namespace ZVN
