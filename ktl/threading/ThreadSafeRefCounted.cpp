#include "ktl/threading/ThreadSafeRefCounted.h"

namespace KTL {

void WeakPtrControlBlock::weakRef()
{
    m_lock.lock();
    ++m_weakCount;
    m_lock.unlock();
}

void WeakPtrControlBlock::weakDeref()
{
    m_lock.lock();
    uint32_t weak = --m_weakCount;
    uint32_t strong = weak ? 1 : m_strongCount;
    m_lock.unlock();
    if (!weak && !strong)
        delete this;
}

void* WeakPtrControlBlock::tryStrongRef()
{
    m_lock.lock();
    void* object = m_object;
    if (object)
        ++m_strongCount;
    m_lock.unlock();
    return object;
}

bool WeakPtrControlBlock::objectIsAlive()
{
    m_lock.lock();
    bool alive = m_object;
    m_lock.unlock();
    return alive;
}

uint32_t WeakPtrControlBlock::strongCount()
{
    m_lock.lock();
    uint32_t result = m_strongCount;
    m_lock.unlock();
    return result;
}

uint32_t WeakPtrControlBlock::weakCount()
{
    m_lock.lock();
    uint32_t result = m_weakCount;
    m_lock.unlock();
    return result;
}

WeakPtrControlBlock& ThreadSafeWeakRefCountedBase::controlBlock() const
{
    uintptr_t word = m_countWord.load(std::memory_order_acquire);
    if (!(word & 1))
        return *reinterpret_cast<WeakPtrControlBlock*>(word);

    auto* block = new WeakPtrControlBlock(const_cast<ThreadSafeWeakRefCountedBase*>(this));
    for (;;) {
        if (!(word & 1)) {
            // Another thread installed its block first.
            delete block;
            return *reinterpret_cast<WeakPtrControlBlock*>(word);
        }
        block->m_strongCount = static_cast<uint32_t>(word >> 1);
        if (m_countWord.compare_exchange_weak(word, reinterpret_cast<uintptr_t>(block), std::memory_order_acq_rel))
            return *block;
    }
}

uint32_t ThreadSafeWeakRefCountedBase::strongCount() const
{
    uintptr_t word = m_countWord.load(std::memory_order_acquire);
    if (word & 1)
        return static_cast<uint32_t>(word >> 1);
    return reinterpret_cast<WeakPtrControlBlock*>(word)->strongCount();
}

void ThreadSafeWeakRefCountedBase::refSlow() const
{
    auto* block = reinterpret_cast<WeakPtrControlBlock*>(m_countWord.load(std::memory_order_acquire));
    block->m_lock.lock();
    ++block->m_strongCount;
    block->m_lock.unlock();
}

uintptr_t ThreadSafeWeakRefCountedBase::derefSlow() const
{
    auto* block = reinterpret_cast<WeakPtrControlBlock*>(m_countWord.load(std::memory_order_acquire));
    block->m_lock.lock();
    if (--block->m_strongCount) {
        block->m_lock.unlock();
        return 0;
    }
    // Keep the block alive while the object is destroyed.
    block->m_object = nullptr;
    ++block->m_weakCount;
    block->m_lock.unlock();
    return reinterpret_cast<uintptr_t>(block);
}

} // namespace KTL
