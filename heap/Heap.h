#pragma once

// The garbage collector of one VM.
//
// Stand-in: what the block layer reads and writes (the mutator state byte,
// the running collection scope, the count of block bytes, the marked space,
// the random source of free-list secrets and one counter of allocated bytes), and what the object model
// needs of it: named complete subspaces that allocate through their local
// allocators and never collect, the deferral depth, the write barrier with
// its slow path and remembered set, what marking reads and counts (its
// collector, the mutator's visitor, the visited-bytes counters, the access
// state word), extra-memory reports
// (only counted) and weak maps (registered, never pruned). No collector,
// phases or real allocation through the marked space yet; the random source
// is its own until the VM holds it. The structure spaces take their blocks
// from the structure region.

#include "heap/CellState.h"
#include "heap/CompleteSubspace.h"
#include "heap/FastMallocBlockAllocator.h"
#include "heap/MarkStack.h"
#include "heap/MarkedSpace.h"
#include "heap/StructureHeap.h"
#include "heap/WeakBlock.h"
#include "ktl/containers/HashSet.h"
#include "ktl/core/RefPtr.h"
#include "ktl/random/WeakRandom.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace KTL {
class ThreadGroup;
}

namespace ZVN {

class HeapCollector;
class HeapGraphListener;
class JSCell;
class SlotVisitor;
struct GCDeferralContext;
class MarkedArgumentBuffer;
class VM;

enum class CollectionScope : uint8_t {
    Eden = 0,
    Full = 1,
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
    // Runs a collection when one is due, or notes in the context that one
    // was wanted. Collections do not run yet: only a test hook runs here.
    void collectOrDeferWhenDue(GCDeferralContext* = nullptr);
    void setCollectOrDeferHookForTesting(void (*hook)(Heap&, void*), void* argument)
    {
        m_collectOrDeferHook = hook;
        m_collectOrDeferHookArgument = argument;
    }
    // From here on the heap may collect (the end of VM construction).
    void allowCollections() { m_collectionsAllowed = true; }
    bool collectionsAllowed() const { return m_collectionsAllowed; }

    // A synchronous full collection; nothing runs yet.
    void collectImmediately() { }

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

    // The heap access word and the world-stopped flag of stopping the
    // world; marking reads whether the mutator runs concurrently.
    static constexpr uint32_t HasAccess = 0x4;
    static constexpr uint32_t MutatorBlocked = 0x10;
    uint32_t accessState() const { return m_accessState.load(); }
    void setAccessStateForTesting(uint32_t state) { m_accessState.store(state); }
    bool worldIsStopped() const { return m_worldIsStopped; }
    void setWorldIsStoppedForTesting(bool value) { m_worldIsStopped = value; }

    // Set by the collection driver around the heap verifier's own marking.
    bool isVerifierMarking() const { return m_isVerifierMarking; }
    void setIsVerifierMarking(bool value) { m_isVerifierMarking = value; }

    // The listener a heap snapshot publishes; null when none.
    HeapGraphListener* heapGraphListener() const { return m_heapGraphListener; }
    void setHeapGraphListener(HeapGraphListener* listener) { m_heapGraphListener = listener; }

    // Memory outside the heap owned by a cell.
    void reportExtraMemoryAllocated(const JSCell*, size_t bytes) { m_extraMemorySize += bytes; }
    uint64_t extraMemorySize() const { return m_extraMemorySize; }

    // Maps that hold cells weakly, pruned after each collection.
    // The allocator of ordinary 16 KB blocks, for subspaces made later.
    BlockMemoryAllocator& defaultBlockAllocator() { return m_defaultBlockAllocator; }
    void registerWeakMap(void* map) { m_weakMaps.add(map); }
    void unregisterWeakMap(void* map) { m_weakMaps.remove(map); }
    bool isWeakMapRegistered(void* map) const { return m_weakMaps.contains(map); }

    // Marked value vectors whose out-of-line values include cells; the
    // collector visits them.
    HashSet<void*>& markedVectorSet() { return m_markedVectorSet; }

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

    // Bytes allocated outside the local allocators' free lists.
    void countAllocatedBytes(size_t bytes) { m_allocatedBytes += bytes; }
    uint64_t allocatedBytes() const { return m_allocatedBytes; }

    // Heap access of the mutator: the world-state word has hasAccessBit while
    // the thread inside the VM may touch the heap. Taking and giving it back
    // is one compare-and-swap; the slow paths handle a collector that stops
    // the world. Nothing can stop the world before the collector runs, so
    // the slow paths only report the misuse that sent them there.
    static constexpr uint32_t hasAccessBit = 4;
    std::atomic<uint32_t>& worldState() { return m_worldState; }
    bool hasHeapAccess() const { return m_worldState.load(std::memory_order_relaxed) & hasAccessBit; }
    void acquireAccessSlow();
    void releaseAccessSlow();

    // The threads whose stacks the collector scans conservatively: every
    // thread that has entered the VM.
    KTL::ThreadGroup& threadGroup() { return *m_threadGroup; }

    // Set when the VM's destruction begins the heap's last finalization.
    bool isShuttingDown() const { return m_isShuttingDown; }
    void setIsShuttingDown(bool value) { m_isShuttingDown = value; }
    bool collectionIsInProgress() const { return m_collectionScope != noCollectionScope; }

    // The argument buffers that hold a cell, by address: each registers at
    // the first cell it holds and leaves when it dies, and a collection
    // marks every cell value of every buffer here.
    HashSet<MarkedArgumentBuffer*>& markListSet() { return m_markListSet; }

private:
    static constexpr uint8_t noCollectionScope = 255;

    VM* m_vm;
    MutatorState m_mutatorState { MutatorState::Running };
    uint64_t m_blockBytes { 0 };
    uint64_t m_allocatedBytes { 0 };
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

public:
    CompleteSubspace structureSpace { "structureSpace", *this, nullptr, m_structureBlockAllocator };
    CompleteSubspace brandedStructureSpace { "brandedStructureSpace", *this, nullptr, m_structureBlockAllocator };
    CompleteSubspace webAssemblyGCStructureSpace { "webAssemblyGCStructureSpace", *this, nullptr, m_structureBlockAllocator };
    CompleteSubspace structureRareDataSpace { "StructureRareData", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace structureChainSpace { "StructureChain", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace propertyTableSpace { "PropertyTable", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace stringSpace { "JSString", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace cellSpace { "JSCell", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace bigIntSpace { "JSBigInt", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace destructibleObjectSpace { "JSDestructibleObject", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace auxiliarySpace { "Auxiliary", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace ropeStringSpace { "JSRopeString", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace symbolSpace { "Symbol", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace stringIteratorSpace { "JSStringIterator", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace slimPromiseReactionSpace { "JSSlimPromiseReaction", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace fullPromiseReactionSpace { "JSFullPromiseReaction", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace propertyNameEnumeratorSpace { "JSPropertyNameEnumerator", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace regExpStringIteratorSpace { "JSRegExpStringIterator", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace remoteFunctionSpace { "JSRemoteFunction", *this, nullptr, m_defaultBlockAllocator };

private:
    unsigned m_deferralDepth { 0 };
    bool m_collectionsAllowed { false };
    uint64_t m_extraMemorySize { 0 };
    void (*m_collectOrDeferHook)(Heap&, void*) { nullptr };
    void* m_collectOrDeferHookArgument { nullptr };
    HashSet<void*> m_weakMaps;
    std::atomic<uint32_t> m_worldState { 0 };
    RefPtr<KTL::ThreadGroup> m_threadGroup;
    bool m_isShuttingDown { false };
    HashSet<MarkedArgumentBuffer*> m_markListSet;
    HashSet<void*> m_markedVectorSet;
    unsigned m_weakBlockCount { 0 };
    WeakBlockList m_logicallyEmptyWeakBlocks;
    WeakBlockList m_weakBlockPool;
    WeakSet m_weakSets { nullptr };
};

} // namespace ZVN
