#pragma once

// The garbage collector of one VM.
//
// Stand-in: only what the block layer reads and writes (the mutator state
// byte, the running collection scope, the count of block bytes, the marked
// space, the random source of free-list secrets and one counter of allocated
// bytes); no collector, phases, subspaces or allocation yet, and the random
// source is its own until the VM holds it.

#include "heap/MarkedSpace.h"
#include "ktl/random/WeakRandom.h"

#include <cstdint>
#include <optional>

namespace ZVN {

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
};

} // namespace ZVN
