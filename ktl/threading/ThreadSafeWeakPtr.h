#pragma once

// A weak reference with a 16-bit companion value, both guarded by a one-byte
// Lock, so that readers on any thread see the two fields change together.

#include "ktl/core/RefPtr.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstdint>
#include <type_traits>

namespace KTL {

class ThreadSafeWeakPtr {
public:
    ThreadSafeWeakPtr() = default;
    ThreadSafeWeakPtr(const ThreadSafeWeakPtr&) = delete;
    ThreadSafeWeakPtr& operator=(const ThreadSafeWeakPtr&) = delete;

    ~ThreadSafeWeakPtr()
    {
        if (m_block)
            m_block->weakDeref();
    }

    // Replaces the block and the value. The reference adopts one weak count of
    // newBlock (null clears the reference); the old block's weak count is
    // released after the lock is dropped.
    void set(WeakPtrControlBlock* newBlock, uint16_t value)
    {
        m_lock.lock();
        WeakPtrControlBlock* oldBlock = m_block;
        m_block = newBlock;
        m_value = value;
        m_lock.unlock();
        if (oldBlock)
            oldBlock->weakDeref();
    }

    // Points the reference at object, taking a weak count of its block.
    template<typename T>
    requires std::is_class_v<T>
    void set(const T& object, uint16_t value)
    {
        WeakPtrControlBlock& block = object.controlBlock();
        block.weakRef();
        set(&block, value);
    }

    void clear() { set(nullptr, 0); }

    // A strong reference to the object while it lives, with the value read
    // under the same lock.
    template<typename T>
    RefPtr<T> get(uint16_t* value = nullptr)
    {
        m_lock.lock();
        WeakPtrControlBlock* block = m_block;
        if (value)
            *value = m_value;
        void* object = block ? block->tryStrongRef() : nullptr;
        m_lock.unlock();
        // The block holds the address of the counting base, which need not be
        // at the start of T.
        return adoptRef(static_cast<T*>(static_cast<ThreadSafeWeakRefCountedBase*>(object)));
    }

    uint16_t value()
    {
        m_lock.lock();
        uint16_t result = m_value;
        m_lock.unlock();
        return result;
    }

private:
    WeakPtrControlBlock* m_block { nullptr };
    uint16_t m_value { 0 };
    Lock m_lock;
};

static_assert(sizeof(ThreadSafeWeakPtr) == 16);

} // namespace KTL

using KTL::ThreadSafeWeakPtr;
