#pragma once

// The garbage collector of one VM.
//
// Stand-in: what the block layer reads and writes (the mutator state byte,
// the running collection scope, the count of block bytes, the marked space,
// the random source of free-list secrets and one counter of allocated bytes), and what the object model
// needs of it: named complete subspaces that allocate through their local
// allocators and never collect, the deferral depth, the write barrier's slow
// path rememberWrittenCell (which does nothing yet), extra-memory reports
// (only counted) and weak maps (registered, never pruned). No collector,
// phases or real allocation through the marked space yet; the random source
// is its own until the VM holds it. The structure spaces take their blocks
// from the structure region.

#include "heap/CompleteSubspace.h"
#include "heap/FastMallocBlockAllocator.h"
#include "heap/MarkedSpace.h"
#include "heap/StructureHeap.h"
#include "ktl/containers/HashSet.h"
#include "ktl/random/WeakRandom.h"

#include <cstdint>
#include <optional>

namespace ZVN {

class JSCell;
struct GCDeferralContext;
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

    // The write barrier's slow path: greys a cell whose colour is at or below
    // the barrier threshold after a cell was stored into it.
    void rememberWrittenCell(const JSCell*) { }

    // Memory outside the heap owned by a cell.
    void reportExtraMemoryAllocated(const JSCell*, size_t bytes) { m_extraMemorySize += bytes; }
    uint64_t extraMemorySize() const { return m_extraMemorySize; }

    // Maps that hold cells weakly, pruned after each collection.
    void registerWeakMap(void* map) { m_weakMaps.add(map); }
    void unregisterWeakMap(void* map) { m_weakMaps.remove(map); }
    bool isWeakMapRegistered(void* map) const { return m_weakMaps.contains(map); }

    StructureBlockAllocator& structureBlockAllocator() { return m_structureBlockAllocator; }

    // Bytes allocated outside the local allocators' free lists.
    void countAllocatedBytes(size_t bytes) { m_allocatedBytes += bytes; }
    uint64_t allocatedBytes() const { return m_allocatedBytes; }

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
    CompleteSubspace destructibleObjectSpace { "JSDestructibleObject", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace auxiliarySpace { "Auxiliary", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace ropeStringSpace { "JSRopeString", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace symbolSpace { "Symbol", *this, nullptr, m_defaultBlockAllocator };
    CompleteSubspace stringIteratorSpace { "JSStringIterator", *this, nullptr, m_defaultBlockAllocator };

private:
    unsigned m_deferralDepth { 0 };
    bool m_collectionsAllowed { false };
    uint64_t m_extraMemorySize { 0 };
    void (*m_collectOrDeferHook)(Heap&, void*) { nullptr };
    void* m_collectOrDeferHookArgument { nullptr };
    HashSet<void*> m_weakMaps;
};

} // namespace ZVN
