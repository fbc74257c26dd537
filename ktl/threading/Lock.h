#pragma once

// Lock: a one-byte mutual-exclusion lock that sleeps in the parking lot.
// Bit 0 is set while the lock is held, bit 1 while threads may be parked on
// it. Taking and releasing a free lock is one compare-and-swap expanded inline;
// contention goes to the out-of-line slow paths, which spin briefly and then
// park on the lock's address.

#include "ktl/core/Compiler.h"
#include "ktl/threading/Locker.h"

#include <atomic>
#include <cstdint>

namespace KTL {

// How an unlock treats a parked thread: Unfair releases the lock and lets the
// woken thread compete for it; Fair hands the still-held lock to it.
enum class Fairness : uint8_t {
    Unfair = 0,
    Fair = 1,
};

class Lock {
public:
    static constexpr uint8_t isHeldBit = 1;
    static constexpr uint8_t hasParkedBit = 2;

    constexpr Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    ALWAYS_INLINE void lock()
    {
        uint8_t expected = 0;
        if (LIKELY(m_byte.compare_exchange_strong(expected, isHeldBit, std::memory_order_acquire)))
            return;
        lockSlow();
    }

    [[nodiscard]] ALWAYS_INLINE bool tryLock()
    {
        uint8_t value = m_byte.load(std::memory_order_relaxed);
        while (!(value & isHeldBit)) {
            if (m_byte.compare_exchange_weak(value, value | isHeldBit, std::memory_order_acquire))
                return true;
        }
        return false;
    }

    ALWAYS_INLINE void unlock()
    {
        uint8_t expected = isHeldBit;
        if (LIKELY(m_byte.compare_exchange_strong(expected, 0, std::memory_order_release)))
            return;
        unlockSlow(Fairness::Unfair);
    }

    // Like unlock, but a parked thread is woken owning the lock.
    ALWAYS_INLINE void unlockFairly()
    {
        uint8_t expected = isHeldBit;
        if (LIKELY(m_byte.compare_exchange_strong(expected, 0, std::memory_order_release)))
            return;
        unlockSlow(Fairness::Fair);
    }

    bool isHeld() const { return m_byte.load(std::memory_order_relaxed) & isHeldBit; }
    bool isLocked() const { return isHeld(); }

    // The whole lock byte, for diagnostics and tests.
    uint8_t rawValue() const { return m_byte.load(std::memory_order_relaxed); }

    NEVER_INLINE void lockSlow();
    NEVER_INLINE void unlockSlow(Fairness);

private:
    friend class Condition;

    std::atomic<uint8_t> m_byte { 0 };
};

static_assert(sizeof(Lock) == 1, "a Lock is one byte");
static_assert(std::atomic<uint8_t>::is_always_lock_free);

using LockHolder = Locker<Lock>;

} // namespace KTL

using KTL::Fairness;
using KTL::Lock;
using KTL::LockHolder;
