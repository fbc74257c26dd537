#pragma once

// The collected heap of one VM.
//
// Stand-in until the collector lands: it allocates (CompleteSubspace) but
// never collects. The deferral depth is counted; the write barrier's slow
// path, rememberWrittenCell, does nothing yet; extra memory is only counted;
// weak maps are registered and never pruned. The structure spaces take their
// blocks from the structure region.

#include "heap/CompleteSubspace.h"
#include "heap/StructureHeap.h"
#include "ktl/containers/HashSet.h"

#include <cstdint>

namespace ZVN {

class JSCell;

class Heap {
public:
    Heap();
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    unsigned deferralDepth() const { return m_deferralDepth; }
    bool isDeferred() const { return m_deferralDepth; }
    void incrementDeferralDepth() { ++m_deferralDepth; }
    void decrementDeferralDepthAndGCIfNeeded();
    // Runs a collection that became due while collection was deferred.
    void collectOrDeferWhenDue() { }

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

private:
    StructureBlockAllocator m_structureBlockAllocator;

public:
    CompleteSubspace structureSpace { "structureSpace", &m_structureBlockAllocator };
    CompleteSubspace brandedStructureSpace { "brandedStructureSpace", &m_structureBlockAllocator };
    CompleteSubspace webAssemblyGCStructureSpace { "webAssemblyGCStructureSpace", &m_structureBlockAllocator };
    CompleteSubspace structureRareDataSpace { "StructureRareData" };
    CompleteSubspace structureChainSpace { "StructureChain" };
    CompleteSubspace propertyTableSpace { "PropertyTable" };
    CompleteSubspace stringSpace { "JSString" };
    CompleteSubspace cellSpace { "JSCell" };
    CompleteSubspace destructibleObjectSpace { "JSDestructibleObject" };
    CompleteSubspace auxiliarySpace { "Auxiliary" };

private:
    unsigned m_deferralDepth { 0 };
    uint64_t m_extraMemorySize { 0 };
    HashSet<void*> m_weakMaps;
};

} // namespace ZVN
