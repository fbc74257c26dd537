#pragma once

// The garbage collector of one VM.
//
// A collection runs as the phases of the heap's collector (heap/
// HeapCollector.h), on the collector's thread or on a mutator's thread while
// that mutator holds the conn; the mutator and the collector meet through
// the heap access word.
//
// Stand-in for the rest: no code blocks, JIT plans, WebAssembly callees,
// type profiler or heap verifier for the end of a collection to finalize,
// and the random source its own until the VM holds it. The structure spaces
// take their blocks from the structure region.

#include "heap/CellState.h"
#include "heap/CellSweepers.h"
#include "heap/ClassSpaces.h"
#include "heap/CompleteSubspace.h"
#include "heap/ConservativeRoots.h"
#include "heap/FastMallocBlockAllocator.h"
#include "heap/HandleSet.h"
#include "heap/MarkStack.h"
#include "heap/MarkedSpace.h"
#include "heap/PrimitiveDizizuviAllocator.h"
#include "heap/StructureHeap.h"
#include "heap/WeakBlock.h"
#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/random/WeakRandom.h"
#include "ktl/text/StringImpl.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/SharedTask.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace KTL {
class ThreadGroup;
}

namespace ZVN {

class CodeBlockSet;
class CollectionTimer;
class HeapClientObject;
class HeapCollector;
class HeapGraphListener;
class SweepTimer;
class JSCell;
class MarkingConstraint;
class PerClassSubspace;
class AbstractSlotVisitor;
class PreciseSubspace;
class SlotVisitor;
struct GCDeferralContext;
class MarkedArgumentBuffer;
class ArrayBuffer;
class VM;

enum class CollectionScope : uint8_t {
    Eden = 0,
    Full = 1,
};

// Run at the end of the collection that serves its request, before the
// request counts as served.
using CollectionEndTask = KTL::SharedTask;

template<typename Function>
Ref<CollectionEndTask> createCollectionEndTask(Function&& function)
{
    return KTL::createSharedTask(std::forward<Function>(function));
}

// A request for a collection: its scope (none lets the collector choose)
// and an optional task for its end.
struct CollectionRequest {
    std::optional<CollectionScope> scope;
    RefPtr<CollectionEndTask> task;
    uint8_t flags { 0 };
};

// How hard a code discard tries: IfNotCollecting gives up while a collection
// scope is set.
enum class DiscardCodeEffort : uint32_t {
    Always = 0,
    IfNotCollecting = 1,
};

enum class MutatorState : uint8_t {
    Running = 0,
    Allocating = 1,
    Sweeping = 2,
    Collecting = 3,
};

class Heap {
public:
    explicit Heap(VM* = nullptr);
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    VM* vm() const { return m_vm; }
    MarkedSpace& objectSpace() { return m_objectSpace; }

    MutatorState mutatorState() const { return m_mutatorState; }
    void setMutatorState(MutatorState state) { m_mutatorState = state; }

    // The scope of the collection running now; none between collections.
    std::optional<CollectionScope> collectionScope() const
    {
        if (m_collectionScope == noCollectionScope)
            return std::nullopt;
        return static_cast<CollectionScope>(m_collectionScope);
    }
    void setCollectionScope(std::optional<CollectionScope> scope) { m_collectionScope = scope ? static_cast<uint8_t>(*scope) : noCollectionScope; }

    uint64_t blockBytes() const { return m_blockBytes; }
    void didAddBlock() { m_blockBytes += MarkedSpace::blockSize; }
    void didRemoveBlock() { m_blockBytes -= MarkedSpace::blockSize; }

    WeakRandom& heapRandom() { return m_heapRandom; }

    unsigned deferralDepth() const { return m_deferralDepth; }
    bool isDeferred() const { return m_deferralDepth; }
    void incrementDeferralDepth() { ++m_deferralDepth; }
    void decrementDeferralDepthAndGCIfNeeded();
    // Lowers the depth without running a collection that became due.
    void decrementDeferralDepth()
    {
        RELEASE_ASSERT(m_deferralDepth);
        --m_deferralDepth;
    }
    // A collection was wanted while collections were deferred.
    bool didDeferWork() const { return m_didDeferWork; }
    void setDidDeferWork(bool value) { m_didDeferWork = value; }
    // Requests a collection when this cycle's allocation exceeds its budget;
    // with a context, or while deferred, only notes that one was wanted.
    void collectOrDeferWhenDue(GCDeferralContext* = nullptr);
    // The older name, while callers move over.
    void collectIfNecessaryOrDefer(GCDeferralContext* context = nullptr) { collectOrDeferWhenDue(context); }
    // Tests: runs instead of the decision when set.
    void setCollectOrDeferHookForTesting(void (*hook)(Heap&, void*), void* argument)
    {
        m_collectOrDeferHook = hook;
        m_collectOrDeferHookArgument = argument;
    }
    // From here on the heap may collect (the end of VM construction): the
    // collector adds the heap's core marking constraints.
    void allowCollections();
    bool collectionsAllowed() const { return m_collectionsAllowed; }

    // Asks for a collection; a synchronous request returns once it is
    // served. Nothing happens without useGC or before allowCollections.
    void collect(bool synchronous, CollectionRequest&& = {});
    void requestAsyncCollection(CollectionRequest&& request) { collect(false, std::move(request)); }
    // A collection, followed by a synchronous sweep when synchronous.
    void collectImmediately(bool synchronous = true, CollectionRequest&& = { CollectionScope::Full, nullptr, 0 });
    void waitForTicket(uint64_t ticket);
    void waitForAllRequests();

    // Brackets work on cells that the mutator does outside a collection (the
    // VM's reset of cached date fields). No-ops while no scheduler reads them.
    void enterMutatorWork() { }
    void leaveMutatorWork() { }

    // The write barrier, after a cell reference was stored into owner: two
    // loads and a compare in the common case; only black owners (every owner
    // while the mutator must fence) go further.
    ALWAYS_INLINE void writeBarrier(const JSCell* owner)
    {
        if (!owner)
            return;
        if (LIKELY(static_cast<uint8_t>(loadCellState(owner)) > m_barrierThreshold))
            return;
        if (UNLIKELY(m_mutatorShouldBeFenced)) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (loadCellState(owner) != CellState::Black)
                return;
        }
        rememberWrittenCell(owner);
    }
    // The barrier's slow path: greys the owner and puts it on the remembered
    // set, or, while fencing in a full collection, whitens an unmarked owner.
    NEVER_INLINE void rememberWrittenCell(const JSCell*);

    // 0 normally; 100 while the mutator must fence, so that every store
    // takes the fenced check.
    uint32_t barrierThreshold() const { return m_barrierThreshold; }
    bool mutatorShouldBeFenced() const { return m_mutatorShouldBeFenced; }
    void setMutatorShouldBeFenced(bool value)
    {
        m_mutatorShouldBeFenced = value;
        m_barrierThreshold = value ? 100 : 0;
    }
    uint64_t barriersExecuted() const { return m_barriersExecuted; }
    void resetBarriersExecuted() { m_barriersExecuted = 0; }
    // The remembered set the write barrier fills.
    MarkStack& barrierMarkStack() { return m_barrierMarkStack; }

    HeapCollector& collector() const { return *m_collector; }
    SlotVisitor& mutatorVisitor() const { return *m_mutatorVisitor; }

    // What marking visited, flushed from the visitors.
    std::atomic<uint64_t>& visitedBytes() { return m_visitedBytes; }
    // Saturates at 2^64 - 1.
    std::atomic<uint64_t>& visitedExtraMemory() { return m_visitedExtraMemory; }
    std::atomic<uint64_t>& visitedExternalMemory() { return m_visitedExternalMemory; }

    // The heap access word: changed only atomically; threads park on it.
    static constexpr uint32_t MutatorHasConn = 0x1;
    static constexpr uint32_t Stopped = 0x2;
    static constexpr uint32_t HasAccess = 0x4;
    static constexpr uint32_t FinalizePending = 0x8;
    static constexpr uint32_t MutatorBlocked = 0x10;
    uint32_t accessState() const { return m_accessState.load(); }
    std::atomic<uint32_t>& accessStateWord() { return m_accessState; }
    void setAccessStateForTesting(uint32_t state) { m_accessState.store(state); }
    bool worldIsStopped() const { return m_worldIsStopped; }
    void setWorldIsStoppedForTesting(bool value) { m_worldIsStopped = value; }

    // The mutator takes heap access with the VM's API lock and gives it up
    // with the lock; taking it twice, or giving up access it does not hold,
    // ends the process.
    ALWAYS_INLINE void takeAccess()
    {
        uint32_t expected = 0;
        if (LIKELY(m_accessState.compare_exchange_strong(expected, HasAccess))) {
            m_mutatorRanSinceStop = true;
            return;
        }
        takeAccessSlow();
    }
    ALWAYS_INLINE void giveUpAccess()
    {
        uint32_t expected = HasAccess;
        if (LIKELY(m_accessState.compare_exchange_strong(expected, 0)))
            return;
        giveUpAccessSlow();
    }
    bool hasHeapAccess() const { return m_accessState.load(std::memory_order_relaxed) & HasAccess; }
    // Every allocation slow path and deferral scope polls: one load and one
    // compare while nothing is pending.
    ALWAYS_INLINE void pollStop()
    {
        if (LIKELY(m_accessState.load(std::memory_order_relaxed) == HasAccess))
            return;
        pollStopSlow();
    }
    // Runs the finalization of a finished collection when the state has
    // FinalizePending; true when it had (the caller reads the word again).
    bool finalizeIfPending(uint32_t state);
    void runPhasesOnMutator();
    void wakeCollectorThread();

    // Stopping and resuming the mutator, by the holder of the conn.
    bool tryStopMutator();
    void releaseMutator();
    void stopWorld();
    uint64_t mutatorRunCount() const { return m_mutatorRunCount; }
    void setIncrementalMarkingBalance(double value) { m_incrementalMarkingBalance = value; }

    // The start of a collection (the world is stopped).
    void beginCollectionCycle(CollectionScope);
    void beginMarking();
    void snapshotPendingWasmCallees();
    // The end of a collection, in this order, with the world stopped: the
    // executing code blocks barriered, marking ended, the finalizers run,
    // the space prepared for allocation with new limits, the cycle closed.
    void barrierExecutingCodeBlocks();
    void endMarking();
    void releaseUndiscoveredWasmCallees();
    void finalizeAfterMarking();
    void prepareForAllocation();
    void recomputeHeapLimits();
    void finishCollectionBookkeeping();
    // After the request was served: stores the length of the collection
    // and returns the monotonic time now.
    double recordCollectionDuration(double seconds);
    std::optional<CollectionScope> lastCollectionScope() const
    {
        if (m_lastCollectionScope == noCollectionScope)
            return std::nullopt;
        return static_cast<CollectionScope>(m_lastCollectionScope);
    }
    bool nextCollectionMustBeFull() const { return m_nextCollectionMustBeFull; }
    void setNextCollectionMustBeFull(bool value) { m_nextCollectionMustBeFull = value; }
    uint64_t sizeBeforeLastFullCollection() const { return m_sizeBeforeLastFullCollection; }
    uint64_t sizeBeforeLastEdenCollection() const { return m_sizeBeforeLastEdenCollection; }
    uint64_t sizeAfterLastCollection() const { return m_sizeAfterLastCollection; }
    uint64_t sizeAfterLastFullCollection() const { return m_sizeAfterLastFullCollection; }
    uint64_t sizeAfterLastEdenCollection() const { return m_sizeAfterLastEdenCollection; }
    double lastFullCollectionDuration() const { return m_lastFullCollectionDuration; }
    double lastEdenCollectionDuration() const { return m_lastEdenCollectionDuration; }
    double timeBeforeCollection() const { return m_timeBeforeCollection; }
    void setTimeBeforeCollection(double seconds) { m_timeBeforeCollection = seconds; }
    double timeAfterCollection() const { return m_timeAfterCollection; }
    double timeAfterLastFullCollection() const { return m_timeAfterLastFullCollection; }
    double totalCollectionTime() const { return m_totalCollectionTime; }

    // Sizing (heap/HeapSizing.h). The heap type is 0, 1 or 2; the VM sets
    // it right after the heap's construction.
    uint8_t heapType() const { return m_heapType; }
    void setHeapType(uint8_t);
    uint64_t ramSize() const { return m_ramSize; }
    uint64_t heapSizeLimit() const { return m_heapSizeLimit; }
    uint64_t edenBudget() const { return m_edenBudget; }
    // The eden budget while memory use is critical, fixed at construction:
    // (1 - criticalGCMemoryThreshold) x ramSize, truncated, over 4.
    uint64_t criticalEdenBudget() const { return m_criticalEdenBudget; }
    // Live bytes marking found, summed over eden collections.
    uint64_t totalBytesVisited() const { return m_totalBytesVisited; }
    uint64_t bytesVisitedBeforeLastFullCollection() const { return m_bytesVisitedBeforeLastFullCollection; }
    uint64_t totalBytesAllocated() const { return m_totalBytesAllocated; }
    // The heap's size as the limits measure it: the bytes marking found
    // plus the extra memory, saturating.
    uint64_t currentHeapSize();
    // Tests: the state a finished collection leaves.
    void setSizesForTesting(uint64_t totalBytesVisited, uint64_t heapSizeLimit, uint64_t edenBudget)
    {
        m_totalBytesVisited = totalBytesVisited;
        m_heapSizeLimit = heapSizeLimit;
        m_edenBudget = edenBudget;
    }

    // Observers told after every collection.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void willCollect() { }
        virtual void didCollect(CollectionScope) { }
    };
    void addObserver(Observer* observer) { m_observers.append(observer); }
    void removeObserver(Observer* observer) { m_observers.removeFirst(observer); }

    // The client set (heap/HeapClientObject.h): objects consulted once per
    // collection after marking. Adding an object twice keeps one entry;
    // removing one that is not there does nothing. Changed only by the
    // thread holding the API lock, never while the world is stopped.
    void addClient(HeapClientObject*);
    void removeClient(HeapClientObject*);
    bool hasClient(HeapClientObject* client) const { return m_clientObjects.contains(client); }
    unsigned clientCount() const { return m_clientObjects.size(); }

    // The heap's core marking constraints, in their order, for its collector.
    Vector<std::unique_ptr<MarkingConstraint>> buildCoreConstraints();
    // Set by the first conservative scan of a collection.
    bool preparedForConservativeScan() const { return m_preparedForConservativeScan; }
    void setPreparedForConservativeScan(bool value) { m_preparedForConservativeScan = value; }

    HandleSet& handleSet() { return m_handleSet; }
    StubRoutineRegistry& stubRoutines() { return m_stubRoutines; }

    // Cells kept alive by protect (a count per cell).
    HashMap<JSCell*, unsigned>& protectedCells() { return m_protectedCells; }
    void protect(JSCell*);
    // True when this was the cell's last protection.
    bool unprotect(JSCell*);

    // Make the marked space safe to walk, and let allocation resume.
    void beginHeapIteration();
    void endHeapIteration();
    // Sweeps every block now and frees the pooled weak blocks.
    void sweepSynchronously();
    // Drops the retained string bodies once no reader can be left.
    void releaseRetainedStringsIfSafe();
    // The bytes of the marked space's live cells plus the extra memory.
    uint64_t size();
    // The marked space's capacity plus the extra memory, saturating.
    uint64_t capacity();

    // The incremental sweeper and the collection timers; null for a heap
    // without a VM.
    SweepTimer* sweepTimer() const { return m_sweepTimer.get(); }
    CollectionTimer* fullActivityTimer() const { return m_fullActivityTimer.get(); }
    CollectionTimer* edenActivityTimer() const { return m_edenActivityTimer.get(); }
    // Every code block and those executing now.
    CodeBlockSet& codeBlockSet() { return *m_codeBlockSet; }

    // WebAssembly callees waiting for a collection before their destruction;
    // a stack word in boxed-callee form finds them through the snapshot.
    void addPendingWasmCallee(const void*);
    uint64_t pendingWasmCalleeMask() const { return m_pendingWasmCalleeMask; }
    bool markPendingWasmCalleeFound(const void* callee);
    const HashSet<const void*>* discoveredWasmCallees() const { return m_discoveredWasmCallees.get(); }

    // String bodies a string cell let go of while another thread may still
    // read them, kept until the next finalization. Entry n is inline below
    // 10, else in bucket b = floor(log2(((n - 10) / 256) + 1)).
    static constexpr size_t retainedStringsInline = 10;
    static constexpr size_t retainedStringsBucketBase = 256;
    void addRetainedString(JSCell*, RefPtr<StringImpl>&&);
    uint64_t retainedStringCount() const { return m_retainedStringCount; }
    JSCell* retainedStringCell(uint64_t index) { return retainedStringEntry(index).cell; }
    size_t retainedStringBucketCount() const { return m_retainedStringBuckets.size(); }
    // Where entry n lives: -1 inline, else the bucket, and the position.
    static std::pair<int, uint64_t> retainedStringPlace(uint64_t index);
    // A string cell found by the conservative scan: its entries survive.
    void addToRetainedStringKeepSet(JSCell*);
    bool retainedStringKeepSetContains(JSCell* cell) const { return m_retainedStringKeepSet && m_retainedStringKeepSet->contains(cell); }

    // Run, in order, by every finalization.
    using FinalizerCallback = void (*)(VM*, void*);
    void addFinalizerCallback(FinalizerCallback callback, void* argument) { m_finalizerCallbacks.append({ callback, argument }); }
    // Runs the function with the cell once the cell is found dead (at the
    // latest when the heap shuts down), while the cell's memory is intact:
    // a weak handle of the heap's plain-function finalizer owner.
    using CellFinalizer = void (*)(JSCell*);
    void addFinalizer(JSCell*, CellFinalizer);

    // Set by the collection driver around the heap verifier's own marking.
    bool isVerifierMarking() const { return m_isVerifierMarking; }
    void setIsVerifierMarking(bool value) { m_isVerifierMarking = value; }

    // The listener a heap snapshot publishes; null when none.
    HeapGraphListener* heapGraphListener() const { return m_heapGraphListener; }
    void setHeapGraphListener(HeapGraphListener* listener) { m_heapGraphListener = listener; }

    // Memory outside the heap that a cell keeps alive. Small reports only
    // add up; the slow path runs once 16 KiB gathered, or for an owner that
    // marking may already have visited.
    ALWAYS_INLINE void reportExtraMemoryAllocated(const JSCell* cell, size_t bytes)
    {
        m_extraMemorySize += bytes;
        if (LIKELY(m_pendingExtraMemory + bytes < extraMemoryThreshold && !m_objectSpace.isMarking()
                && (!cell || static_cast<uint8_t>(loadCellState(cell)) > m_barrierThreshold))) {
            m_pendingExtraMemory += bytes;
            m_normalBytesThisCycle += bytes;
            return;
        }
        addExtraMemorySlow(nullptr, cell, bytes);
    }
    static constexpr uint64_t extraMemoryThreshold = 16384;
    void addExtraMemorySlow(GCDeferralContext*, const JSCell*, uint64_t bytes);
    // Extra memory reported since the heap was made.
    uint64_t extraMemorySize() const { return m_extraMemorySize; }
    // Extra memory for a cell marking already visited.
    void reportVisitedExtraMemory(const JSCell*, uint64_t bytes);
    // The embedder dropped a large object graph.
    void noteAbandonedMemory();
    uint64_t abandonedBytesSinceLastFullCollection() const { return m_abandonedBytesSinceLastFullCollection; }
    uint64_t pendingExtraMemory() const { return m_pendingExtraMemory; }
    uint64_t arrayBufferBytes() const { return m_arrayBufferBytes; }
    // The cell now references the buffer; alreadyReported bytes of it were
    // reported as extra memory before.
    void addArrayBufferReference(JSCell*, ArrayBuffer*, uint64_t alreadyReported);
    const Vector<ArrayBuffer*>& referencedArrayBuffers() const { return m_referencedArrayBuffers; }
    const Vector<ArrayBuffer*>& relistedArrayBuffers() const { return m_relistedArrayBuffers; }
    // Counted per buffer besides its bytes.
    static constexpr uint64_t arrayBufferOverhead = 96;

    // The allocator of ordinary 16 KB blocks, for subspaces made later.
    BlockMemoryAllocator& defaultBlockAllocator() { return m_defaultBlockAllocator; }
    // The memory of primitive backing stores (typed arrays and the like).
    BlockMemoryAllocator& primitiveDizizuviAllocator() { return m_primitiveDizizuviAllocator; }
    // Tables that hold cells weakly: after every marking the prune function
    // drops their dead entries (removing them at full collections, only
    // clearing their values at eden ones).
    using WeakTablePruner = void (*)(void* table, VM&, bool fullCollection);
    void registerWeakMap(void* map, WeakTablePruner pruner) { m_weakGCTables.set(map, pruner); }
    void unregisterWeakMap(void* map) { m_weakGCTables.remove(map); }
    bool isWeakMapRegistered(void* map) const { return m_weakGCTables.contains(map); }
    // Whether marking found the cell alive in the collection that ended last
    // (or the one running).
    bool isMarked(const void* cell);
    // Whether the cell lives as a sweep would decide now: marked, or
    // allocated since the marks were taken. The test for clients and other
    // finalizers that run after marking.
    bool isMarkedOrNewlyAllocated(const void* cell);

    // Marked value vectors whose out-of-line values include cells; the
    // collector visits them.
    HashSet<void*>& markedVectorSet() { return m_markedVectorSet; }
    // Marks every cell value of every registered argument buffer and marked
    // vector; the heap verifier's visitor sees the same values.
    void markMarkLists(SlotVisitor&);
    void markMarkLists(AbstractSlotVisitor&);

    StructureBlockAllocator& structureBlockAllocator() { return m_structureBlockAllocator; }

    // Weak blocks (heap/WeakBlock.h): each counts 1 KB of block bytes while
    // it exists. Detached blocks wait in the list of logically empty blocks
    // (handles still in use, all finalized) or in the pool (no handle in
    // use). Weak sets that have blocks are on the list through weakSets().
    unsigned weakBlockCount() const { return m_weakBlockCount; }
    void didCreateWeakBlock()
    {
        m_blockBytes += WeakBlock::blockSize;
        ++m_weakBlockCount;
    }
    WeakBlockList& logicallyEmptyWeakBlocks() { return m_logicallyEmptyWeakBlocks; }
    WeakBlockList& weakBlockPool() { return m_weakBlockPool; }
    WeakSet& weakSets() { return m_weakSets; }
    // Keeps an unlinked block in the pool while the pool is below its bound
    // (the marked space's blocks over weakBlockPoolDivisor, 8 to 1024), else
    // frees it.
    void poolOrFreeWeakBlock(WeakBlock*);
    unsigned weakBlockPoolLimit() const;

    // Counts allocated bytes against this cycle: used-up free lists, precise
    // allocations and the engine's other allocators.
    void countAllocatedBytes(uint64_t bytes);
    static constexpr uint64_t oversizedAllocationBytes = 65536;
    // Bytes allocated this cycle.
    uint64_t allocatedBytes() const { return m_normalBytesThisCycle + m_oversizedBytesThisCycle; }
    uint64_t normalBytesThisCycle() const { return m_normalBytesThisCycle; }
    uint64_t oversizedBytesThisCycle() const { return m_oversizedBytesThisCycle; }
    uint64_t lastOversizedBytes() const { return m_lastOversizedBytes; }
    // heapSizeLimit - sizeAfterLastCollection.
    uint64_t bytesAllowedThisCycle() const { return m_heapSizeLimit - m_sizeAfterLastCollection; }
    double incrementalMarkingBalance() const { return m_incrementalMarkingBalance; }

    // The threads whose stacks the collector scans conservatively: every
    // thread that has entered the VM.
    KTL::ThreadGroup& threadGroup() { return *m_threadGroup; }

    // The VM's last step before it destroys the heap, with the VM not entered
    // and the mutator running: collections end for good, the heap leaves its
    // collector, every weak handle dies and is finalised by its owner while
    // its cell is intact, every cell still alive is destroyed and the blocks
    // go back. Logs one line with logGC; a second call does nothing.
    void shutdown();
    // Prints one line per live block (its cell size, live cells against
    // capacity, cell attributes and subspace) and below each block of plain
    // cells every live cell; allocation stops for the walk and resumes.
    void dumpHeapStatistics();
    // Set when the VM's destruction begins the heap's last finalization.
    bool isShuttingDown() const { return m_isShuttingDown; }
    void setIsShuttingDown(bool value) { m_isShuttingDown = value; }
    bool collectionIsInProgress() const { return m_collectionScope != noCollectionScope; }

    // Dropping compiled code (HeapCodeDiscard.cpp), on the thread that holds
    // the API lock, outside script and outside any collection (the process
    // ends otherwise). Every plan of the VM on the JIT worklist is finished
    // first, so that no compiler thread holds code being dropped. The flag is
    // handed to each executable's clear-code operation.
    void finishAllJITPlans();
    void discardAllLinkedCode(DiscardCodeEffort, uint32_t flag);
    // Flags of discardUnlinkedCode; a VM that keeps code for debugging
    // ignores both.
    static constexpr uint32_t ClearCachedCodeBlocks = 1;
    static constexpr uint32_t ClearUnlinkedFunctionCode = 2;
    void discardUnlinkedCode(DiscardCodeEffort, uint32_t flags);
    // Set while a PreventCollectionScope holds the collector off.
    bool collectionIsPrevented() const { return m_collectionIsPrevented; }
    void setCollectionIsPrevented(bool value) { m_collectionIsPrevented = value; }

    // While set, collections do not mark the VM's string-keyed cache: its
    // entries hold their cells weakly and lose them when they die. Read by
    // the marking threads, set by the mutator.
    bool skipsStringKeyedCacheMarking() const { return m_skipsStringKeyedCacheMarking.load(std::memory_order_relaxed); }
    void setSkipsStringKeyedCacheMarking(bool value) { m_skipsStringKeyedCacheMarking.store(value, std::memory_order_relaxed); }

    // The argument buffers that hold a cell, by address: each registers at
    // the first cell it holds and leaves when it dies, and a collection
    // marks every cell value of every buffer here.
    HashSet<MarkedArgumentBuffer*>& markListSet() { return m_markListSet; }

private:
    static constexpr uint8_t noCollectionScope = 255;

    struct RetainedString {
        JSCell* cell;
        RefPtr<StringImpl> body;
    };
    RetainedString& retainedStringEntry(uint64_t index);
    void trimRetainedStrings();

    NEVER_INLINE void takeAccessSlow();
    NEVER_INLINE void giveUpAccessSlow();
    NEVER_INLINE void pollStopSlow();
    void finalize();
    void incrementalMarkingStep(uint64_t bytes);
    void runTimerHook(CollectionTimer&, uint64_t bytes);
    void sweepArrayBuffers(CollectionScope);
    void finalizeMarkedCells(CollectionScope);

    VM* m_vm;
    MutatorState m_mutatorState { MutatorState::Running };
    uint64_t m_blockBytes { 0 };
    WeakRandom m_heapRandom;
    // The scope lies just before the marked space.
    uint8_t m_collectionScope { noCollectionScope };
    MarkedSpace m_objectSpace;
    std::atomic<uint64_t> m_visitedBytes { 0 };
    std::atomic<uint64_t> m_visitedExtraMemory { 0 };
    std::atomic<uint64_t> m_visitedExternalMemory { 0 };
    std::unique_ptr<HeapCollector> m_ownedCollector;
    HeapCollector* m_collector;
    std::unique_ptr<SlotVisitor> m_mutatorVisitor;
    MarkStack m_barrierMarkStack;
    bool m_mutatorShouldBeFenced { false };
    bool m_worldIsStopped { false };
    bool m_isVerifierMarking { false };
    uint32_t m_barrierThreshold { 0 };
    std::atomic<uint32_t> m_accessState { 0 };
    uint64_t m_barriersExecuted { 0 };
    HeapGraphListener* m_heapGraphListener { nullptr };
    StructureBlockAllocator m_structureBlockAllocator;
    FastMallocBlockAllocator m_defaultBlockAllocator;
    PrimitiveDizizuviAllocator m_primitiveDizizuviAllocator;
    // Every kind of cell's sweeper, in row order (heap/CellSweepers.h).
    CellSweepers m_cellSweepers;

public:
    // The five spaces that serve cells of any size, in this order.
    // Primitive backing stores (typed-array vectors): memory that holds no
    // cell pointer, from the primitive allocator.
    CompleteSubspace primitiveDizizuviAuxiliarySpace { "Primitive Dizizuvi Auxiliary", *this, &m_cellSweepers[CellSweeperID::Auxiliary], m_primitiveDizizuviAllocator };
    // Butterflies and out-of-line property storage: a conservative pointer
    // into them marks the allocation and is never visited as a cell.
    CompleteSubspace auxiliarySpace { "Auxiliary", *this, &m_cellSweepers[CellSweeperID::Auxiliary], m_defaultBlockAllocator };
    // Immutable butterflies: cells whose elements a copy-on-write array
    // points into, so a pointer just past their header keeps them alive.
    CompleteSubspace immutableButterflySpace { "ImmutableButterfly JSCellWithIndexingHeader", *this, &m_cellSweepers[CellSweeperID::CellWithIndexingHeader], m_defaultBlockAllocator };
    CompleteSubspace cellSpace { "JSCell", *this, &m_cellSweepers[CellSweeperID::Cell], m_defaultBlockAllocator };
    // Objects that keep their ClassInfo in their third word; the classes
    // that need destruction otherwise have spaces of their own.
    CompleteSubspace destructibleObjectSpace { "JSDestructibleObject", *this, &m_cellSweepers[CellSweeperID::DestructibleObject], m_defaultBlockAllocator };

    // The space of a class (heap/ClassSpaces.h): an eager one, or a lazy one
    // made now under the heap's lock. destroyFunction is the class's own
    // destroy, which binds the row's per-class sweeper on its first request;
    // other rows ignore it.
    PerClassSubspace& ensureClassSpace(ClassSpace, CellDestroyFunction destroyFunction);
    // Null until made.
    PerClassSubspace* classSpace(ClassSpace space) const { return m_classSpaces[classSpaceIndex(space)].get(); }

    // The space of WebAssembly instances, each a precise allocation of its
    // own; null until the first instance. Made without a lock: only the
    // thread holding the VM's API lock creates instances. The instance class
    // names its destroy function, which the space's sweeper keeps.
    PreciseSubspace* webAssemblyInstanceSpace() const { return m_webAssemblyInstanceSpace.get(); }
    PreciseSubspace& createWebAssemblyInstanceSpace(CellDestroyFunction);

    // The heap's sweepers, in row order.
    const CellSweepers& cellSweepers() const { return m_cellSweepers; }
    CellSweeper& cellSweeper(CellSweeperID id) const { return m_cellSweepers[id]; }
    // Binds a per-class sweeper that serves a space its class makes by
    // itself (or no space), under the heap's lock: before the class's first
    // cell, always with the same function.
    PerClassCellSweeper& bindCellSweeper(CellSweeperID, CellDestroyFunction);

private:
    PerClassSubspace* createClassSpace(ClassSpace, CellDestroyFunction);

    std::unique_ptr<PerClassSubspace> m_classSpaces[numberOfClassSpaces];
    Lock m_classSpaceLock;
    std::unique_ptr<PreciseSubspace> m_webAssemblyInstanceSpace;

    unsigned m_deferralDepth { 0 };
    bool m_collectionsAllowed { false };
    uint64_t m_extraMemorySize { 0 };
    void (*m_collectOrDeferHook)(Heap&, void*) { nullptr };
    void* m_collectOrDeferHookArgument { nullptr };
    HashMap<void*, WeakTablePruner> m_weakGCTables;
    bool m_didDeferWork { false };
    uint8_t m_heapType { 0 };
    uint64_t m_ramSize { 0 };
    uint64_t m_cycleFloorBytes { 0 };
    uint64_t m_heapSizeLimit { 0 };
    uint64_t m_edenBudget { 0 };
    uint64_t m_normalBytesThisCycle { 0 };
    uint64_t m_oversizedBytesThisCycle { 0 };
    uint64_t m_lastOversizedBytes { 0 };
    uint64_t m_pendingExtraMemory { 0 };
    uint64_t m_arrayBufferBytes { 0 };
    uint64_t m_previousArrayBufferBytes { 0 };
    uint64_t m_abandonedBytesSinceLastFullCollection { 0 };
    uint64_t m_totalBytesVisited { 0 };
    uint64_t m_bytesVisitedBeforeLastFullCollection { 0 };
    uint64_t m_totalBytesAllocated { 0 };
    uint64_t m_sizeAfterLastFullCollection { 0 };
    uint64_t m_sizeAfterLastEdenCollection { 0 };
    double m_lastFullCollectionDuration { 0.01 };
    double m_lastEdenCollectionDuration { 0.01 };
    double m_timeBeforeCollection { 0 };
    double m_timeAfterCollection { 0 };
    double m_timeAfterLastFullCollection { 0 };
    double m_totalCollectionTime { 0 };
    Vector<Observer*> m_observers;
    HashSet<HeapClientObject*> m_clientObjects;
    bool m_isConsultingClients { false };
    Vector<ArrayBuffer*> m_referencedArrayBuffers;
    Vector<ArrayBuffer*> m_relistedArrayBuffers;
    size_t m_arrayBufferNurseryOffset { 0 };
    RefPtr<SweepTimer> m_sweepTimer;
    RefPtr<CollectionTimer> m_fullActivityTimer;
    RefPtr<CollectionTimer> m_edenActivityTimer;
    std::unique_ptr<CodeBlockSet> m_codeBlockSet;
    bool m_mutatorRanSinceStop { false };
    double m_incrementalMarkingBalance { 0 };
    uint64_t m_mutatorRunCount { 0 };
    uint8_t m_lastCollectionScope { noCollectionScope };
    bool m_nextCollectionMustBeFull { false };
    bool m_preparedForConservativeScan { false };
    uint64_t m_sizeAfterLastCollection { 0 };
    uint64_t m_sizeBeforeLastFullCollection { 0 };
    uint64_t m_sizeBeforeLastEdenCollection { 0 };
    HandleSet m_handleSet { m_vm };
    StubRoutineRegistry m_stubRoutines;
    HashMap<JSCell*, unsigned> m_protectedCells;
    Lock m_pendingWasmCalleesLock;
    HashSet<const void*> m_pendingWasmCallees;
    std::unique_ptr<HashSet<const void*>> m_pendingWasmCalleesSnapshot;
    std::unique_ptr<HashSet<const void*>> m_discoveredWasmCallees;
    uint64_t m_pendingWasmCalleeMask { 0 };
    uint64_t m_retainedStringCount { 0 };
    RetainedString m_retainedStringsInline[retainedStringsInline];
    Vector<RetainedString*> m_retainedStringBuckets;
    std::unique_ptr<HashSet<JSCell*>> m_retainedStringKeepSet;
    Vector<std::pair<FinalizerCallback, void*>> m_finalizerCallbacks;
    RefPtr<KTL::ThreadGroup> m_threadGroup;
    bool m_isShuttingDown { false };
    HashSet<MarkedArgumentBuffer*> m_markListSet;
    HashSet<void*> m_markedVectorSet;
    unsigned m_weakBlockCount { 0 };
    WeakBlockList m_logicallyEmptyWeakBlocks;
    WeakBlockList m_weakBlockPool;
    WeakSet m_weakSets { nullptr };
    uint64_t m_criticalEdenBudget { 0 };
    // Set by shutdown, after which teardown finalizes nothing again.
    bool m_didFinalizeForShutdown { false };
    uint8_t m_collectionIsPrevented { 0 };
    std::atomic<uint8_t> m_skipsStringKeyedCacheMarking { 0 };
};

// Holds collections off for its lifetime once the heap allows them (does
// nothing before): the continuous-collection thread cannot ask for one, every
// request already granted has been served, and no collection may be running
// (the process ends otherwise).
class PreventCollectionScope {
public:
    explicit PreventCollectionScope(Heap&);
    ~PreventCollectionScope();
    PreventCollectionScope(const PreventCollectionScope&) = delete;
    PreventCollectionScope& operator=(const PreventCollectionScope&) = delete;

private:
    Heap& m_heap;
    bool m_prevented { false };
};

// The marked space is safe to walk for its lifetime: every local allocator
// has given its block back.
class HeapIterationScope {
public:
    explicit HeapIterationScope(Heap& heap)
        : m_heap(heap)
    {
        m_heap.beginHeapIteration();
    }
    ~HeapIterationScope() { m_heap.endHeapIteration(); }
    HeapIterationScope(const HeapIterationScope&) = delete;
    HeapIterationScope& operator=(const HeapIterationScope&) = delete;

private:
    Heap& m_heap;
};

} // namespace ZVN
