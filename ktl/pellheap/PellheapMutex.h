#pragma once

// pellheap's spin mutex: two bytes, usable in static storage before anything
// has run. The lock byte has bit 0 set while the mutex is held; the spinner
// byte has bit 0 set while one contending thread spins for it. The other
// contenders yield the processor between attempts.

#include "ktl/core/Compiler.h"
#include "ktl/threading/Locker.h"

#include <atomic>
#include <cstdint>

namespace pellheap {

class Mutex {
public:
    constexpr Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    [[nodiscard]] ALWAYS_INLINE bool tryLock() { return !m_flag.exchange(1, std::memory_order_acquire); }

    ALWAYS_INLINE void lock()
    {
        if (LIKELY(tryLock()))
            return;
        lockSlowCase();
    }

    ALWAYS_INLINE void unlock() { m_flag.store(0, std::memory_order_release); }

    bool isHeld() const { return m_flag.load(std::memory_order_relaxed); }

    // The contended path of lock().
    KTL_EXPORT NEVER_INLINE void lockSlowCase();

    // How often the spinning contender tries the lock byte before it yields
    // like the others.
    static constexpr unsigned spinLimit = 256;

private:
    std::atomic<uint8_t> m_flag { 0 };
    std::atomic<uint8_t> m_isSpinning { 0 };
};

static_assert(sizeof(Mutex) == 2);

using LockHolder = KTL::Locker<Mutex>;

} // namespace pellheap
