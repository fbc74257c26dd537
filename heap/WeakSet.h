#pragma once

// The weak handles of one block or precise allocation, kept in weak blocks,
// and the VM through which the block reaches its heap.
//
// Stand-in: holds no weak blocks yet, so sweeping and finalizing it do
// nothing; weak handles come with the handle set.

#include <cstdint>

namespace ZVN {

class VM;

class WeakSet {
public:
    explicit WeakSet(VM* vm)
        : m_vm(vm)
    {
    }

    VM* vm() const { return m_vm; }
    bool hasWeakBlocks() const { return m_firstBlock; }
    // No weak block still counts live handles.
    bool isEmpty() const { return !m_firstBlock; }

    void sweep() { }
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
    WeakSet* m_previous { nullptr };
    WeakSet* m_next { nullptr };
    void* m_firstBlock { nullptr };
    void* m_lastBlock { nullptr };
    uint64_t m_reserved { 0 };
    VM* m_vm;
};

static_assert(sizeof(WeakSet) == 48);

} // namespace ZVN
