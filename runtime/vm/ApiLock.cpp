#include "runtime/vm/ApiLock.h"

#include "heap/HeapCrash.h"

namespace ZVN {

ApiLock::~ApiLock() = default;

void ApiLock::lock(int64_t count)
{
    if (!m_mutex.tryLock()) {
        // Only the owner can find itself here: m_owner is stored before
        // m_hasOwner is set and m_hasOwner is cleared before the mutex goes.
        if (currentThreadIsHoldingLock()) {
            m_holdCount += count;
            return;
        }
        m_mutex.lock();
    }
    m_owner = &Thread::current();
    m_ownerThread.store(m_owner.get(), std::memory_order_relaxed);
    m_hasOwner.store(true, std::memory_order_release);
    m_holdCount = count;
}

void ApiLock::unlock()
{
    if (!currentThreadIsHoldingLock())
        crashWithReason(283);
    if (--m_holdCount)
        return;
    m_hasOwner.store(false, std::memory_order_release);
    m_mutex.unlock();
}

} // namespace ZVN
