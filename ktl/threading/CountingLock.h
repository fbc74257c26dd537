#pragma once

// CountingLock: the Lock algorithm on a 32-bit word whose bits 2-31 count
// acquisitions. Bit 0 is set while held, bit 1 while threads may be parked;
// every acquisition adds one count unit (4), wrapping.

#include "ktl/core/Compiler.h"
#include "ktl/threading/Lock.h"

#include <atomic>
#include <cstdint>

namespace KTL {

class CountingLock {
public:
    static constexpr uint32_t isHeldBit = 1;
    static constexpr uint32_t hasParkedBit = 2;
    static constexpr uint32_t lockBits = isHeldBit | hasParkedBit;
    static constexpr uint32_t countUnit = 4;

    constexpr CountingLock() = default;
    CountingLock(const CountingLock&) = delete;
    CountingLock& operator=(const CountingLock&) = delete;

    ALWAYS_INLINE void lock()
    {
        uint32_t value = m_word.load(std::memory_order_relaxed);
        for (;;) {
            if (UNLIKELY(value & isHeldBit)) {
                lockSlow();
                return;
            }
            if (LIKELY(m_word.compare_exchange_weak(value, value + isHeldBit + countUnit, std::memory_order_acquire)))
                return;
        }
    }

    ALWAYS_INLINE void unlock()
    {
        uint32_t value = m_word.load(std::memory_order_relaxed);
        for (;;) {
            if (UNLIKELY((value & lockBits) != isHeldBit)) {
                unlockSlow(Fairness::Unfair);
                return;
            }
            if (LIKELY(m_word.compare_exchange_weak(value, value & ~lockBits, std::memory_order_release)))
                return;
        }
    }

    bool isHeld() const { return m_word.load(std::memory_order_relaxed) & isHeldBit; }
    bool isLocked() const { return isHeld(); }

    // The acquisition count (bits 2-31).
    uint32_t count() const { return m_word.load(std::memory_order_relaxed) >> 2; }
    // The whole word, for diagnostics and tests.
    uint32_t rawValue() const { return m_word.load(std::memory_order_relaxed); }

    NEVER_INLINE void lockSlow();
    NEVER_INLINE void unlockSlow(Fairness);

private:
    std::atomic<uint32_t> m_word { 0 };
};

static_assert(sizeof(CountingLock) == 4, "a CountingLock is one 32-bit word");

} // namespace KTL

using KTL::CountingLock;
