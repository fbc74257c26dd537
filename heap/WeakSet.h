#pragma once

// The weak handles of one block or precise allocation, kept in weak blocks
// (heap/WeakBlock.h), and the VM through which the container reaches its
// heap. A set with blocks is linked into its heap's list of weak sets.

#include "ktl/core/Compiler.h"

#include <cstdint>

namespace ZVN {

class Heap;
class VM;
class WeakBlock;

class WeakSet {
public:
    explicit WeakSet(VM* vm)
        : m_vm(vm)
    {
    }

    VM* vm() const { return m_vm; }
    bool hasWeakBlocks() const { return m_firstBlock; }
    // No weak block is left.
    bool isEmpty() const { return !m_firstBlock; }

    WeakBlock* firstBlock() const { return m_firstBlock; }
    WeakBlock* allocatingBlock() const { return m_allocatingBlock; }
    WeakBlock* nextAllocatingBlock() const { return m_nextAllocatingBlock; }

    // After marking: every live handle whose cell is not marked turns dead.
    void markDeadHandles();
    // Finalizes the dead handles and lets go of the blocks that hold
    // neither live nor dead handles.
    void sweep();

    // A block of the set with a free handle slot, which becomes the
    // allocating block: one of the set's own, else one from the heap's pool,
    // else a new one. The container is the block or precise allocation
    // (tagged with bit 0) the set belongs to.
    WeakBlock* findAllocator(Heap&, uintptr_t container);

    // The heap's list of weak sets that have blocks: a circular list through
    // a sentinel set of the heap.
    bool isOnList() const { return m_next; }
    void makeListSentinel() { m_previous = m_next = this; }
    bool isEmptyList() const { return m_next == this; }
    WeakSet* nextOnList() const { return m_next; }
    void appendToList(WeakSet& sentinel)
    {
        m_previous = sentinel.m_previous;
        m_next = &sentinel;
        sentinel.m_previous->m_next = this;
        sentinel.m_previous = this;
    }
    // Unlinks the set from its heap's list of weak sets.
    void remove()
    {
        if (m_previous)
            m_previous->m_next = m_next;
        if (m_next)
            m_next->m_previous = m_previous;
        m_previous = nullptr;
        m_next = nullptr;
    }

private:
    friend class WeakBlock;

    void appendBlock(WeakBlock*);
    void removeBlock(WeakBlock*);
    // Lets go of a block that holds neither live nor dead handles.
    void release(WeakBlock*);

    WeakSet* m_previous { nullptr };
    WeakSet* m_next { nullptr };
    WeakBlock* m_firstBlock { nullptr };
    WeakBlock* m_allocatingBlock { nullptr };
    WeakBlock* m_nextAllocatingBlock { nullptr };
    VM* m_vm;
};

static_assert(sizeof(WeakSet) == 48);

} // namespace ZVN
