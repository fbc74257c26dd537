#pragma once

// WordLock: a pointer-sized lock that keeps its own queue of waiters in the
// lock word and does not use the parking lot, so the parking lot itself can
// use it. Bit 0 is set while the lock is held, bit 1 while a thread edits the
// waiter queue; the other bits are the address of the first waiter, 0 when
// nobody waits. A free lock is all zero and needs no destruction.
//
// Taking a free lock and releasing an uncontended one are each a single
// compare-and-swap expanded at the call site. The lock never hands off: a
// woken waiter competes for it again.

#include "ktl/core/Compiler.h"
#include "ktl/threading/Locker.h"

#include <cstdint>

namespace KTL {

class WordLock {
public:
    static constexpr uintptr_t isLockedBit = 1;
    static constexpr uintptr_t isQueueLockedBit = 2;
    static constexpr uintptr_t queueHeadMask = ~static_cast<uintptr_t>(3);

    constexpr WordLock() = default;
    WordLock(const WordLock&) = delete;
    WordLock& operator=(const WordLock&) = delete;

    ALWAYS_INLINE void lock()
    {
        uintptr_t expected = 0;
        if (LIKELY(__atomic_compare_exchange_n(&m_word, &expected, isLockedBit, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)))
            return;
        lockSlow();
    }

    [[nodiscard]] ALWAYS_INLINE bool tryLock()
    {
        uintptr_t word = __atomic_load_n(&m_word, __ATOMIC_RELAXED);
        while (!(word & isLockedBit)) {
            if (__atomic_compare_exchange_n(&m_word, &word, word | isLockedBit, true, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
                return true;
        }
        return false;
    }

    ALWAYS_INLINE void unlock()
    {
        uintptr_t expected = isLockedBit;
        if (LIKELY(__atomic_compare_exchange_n(&m_word, &expected, 0, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED)))
            return;
        unlockSlow();
    }

    bool isHeld() const { return __atomic_load_n(&m_word, __ATOMIC_ACQUIRE) & isLockedBit; }
    bool isLocked() const { return isHeld(); }

    // The contention paths.
    NEVER_INLINE void lockSlow();
    NEVER_INLINE void unlockSlow();

    uintptr_t wordForTesting() const { return __atomic_load_n(&m_word, __ATOMIC_ACQUIRE); }

private:
    uintptr_t m_word { 0 };
};

static_assert(sizeof(WordLock) == sizeof(void*));

using WordLockHolder = Locker<WordLock>;

} // namespace KTL

using KTL::WordLock;
using KTL::WordLockHolder;
