#pragma once

// Condition: a one-byte condition variable used with a Lock. Bit 0 means that
// threads may be waiting; the waiters themselves sleep in the parking lot, on
// the condition's address. Notifying a condition without waiters is one load.

#include "ktl/core/Compiler.h"
#include "ktl/threading/Lock.h"
#include "ktl/time/MonotonicTime.h"
#include "ktl/time/Seconds.h"
#include "ktl/time/TimeWithClockKind.h"

#include <atomic>
#include <cstdint>

namespace KTL {

class Condition {
public:
    constexpr Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Releases the held lock, sleeps until notified or until the deadline, and
    // takes the lock again. Returns true when woken by a notify, false when the
    // deadline passed. A deadline already past only releases and re-takes the
    // lock. Spurious wake-ups do not happen, but callers still re-check their
    // predicate since another thread may have run in between.
    bool waitUntil(Lock&, TimeWithClockKind deadline);

    bool waitUntil(Lock& lock, MonotonicTime deadline)
    {
        return waitUntil(lock, TimeWithClockKind { deadline.rawSeconds(), monotonicClockKind });
    }

    bool waitFor(Lock& lock, Seconds timeout)
    {
        return waitUntil(lock, MonotonicTime::now() + timeout);
    }

    void wait(Lock& lock)
    {
        waitUntil(lock, TimeWithClockKind::infinity());
    }

    template<typename Predicate>
    void wait(Lock& lock, const Predicate& predicate)
    {
        while (!predicate())
            wait(lock);
    }

    // Returns whether the predicate holds; false means the deadline passed.
    template<typename Predicate>
    bool waitUntil(Lock& lock, MonotonicTime deadline, const Predicate& predicate)
    {
        while (!predicate()) {
            if (!waitUntil(lock, deadline))
                return predicate();
        }
        return true;
    }

    // Returns whether a thread was woken.
    ALWAYS_INLINE bool notifyOne()
    {
        if (!m_hasWaiters.load())
            return false;
        return notifyOneSlow();
    }

    ALWAYS_INLINE void notifyAll()
    {
        if (!m_hasWaiters.load())
            return;
        notifyAllSlow();
    }

    bool hasWaitersBitForTesting() const { return m_hasWaiters.load(); }

private:
    NEVER_INLINE bool notifyOneSlow();
    NEVER_INLINE void notifyAllSlow();

    std::atomic<uint8_t> m_hasWaiters { 0 };
};

static_assert(sizeof(Condition) == 1, "a Condition is one byte");

} // namespace KTL

using KTL::Condition;
