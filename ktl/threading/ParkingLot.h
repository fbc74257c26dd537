#pragma once

// The parking lot: the one place where threads go to sleep and are woken. It
// is a process-wide table of queues of sleeping threads keyed by an arbitrary
// address, so a lock or a condition needs only one byte in its owner however
// many threads wait on it.
//
// The caller decides whether to park atomically with respect to unparkers of
// the same address: the validation callback runs under the lock of the
// address's bucket, and so does the unpark callback, which learns how many
// threads were woken and whether more may remain. Neither callback may park or
// unpark. About once a millisecond per bucket an unparker is told that it is
// time to be fair, so that a lock can hand itself over instead of letting a
// running thread barge in.

#include "ktl/core/Compiler.h"
#include "ktl/threading/ParkingLotScopedLambda.h"
#include "ktl/time/TimeWithClockKind.h"

#include <atomic>
#include <cstdint>

namespace KTL {

class ParkingLot {
public:
    ParkingLot() = delete;

    struct ParkResult {
        bool wasUnparked { false };
        intptr_t token { 0 };
    };

    struct UnparkResult {
        // Threads taken off the queue by this call.
        uint32_t unparkedCount { 0 };
        bool mayHaveMoreThreads { false };
        bool timeToBeFair { false };
    };

    static constexpr uint32_t unparkAllCount = 0xffffffff;

    // Parks the calling thread on address if validation returns true. Before
    // sleeping, and with no parking-lot lock held, beforeSleep runs (it may
    // release the caller's lock and unpark others). Returns when unparked (with
    // the unparker's token) or when the deadline passes; a failed validation
    // returns at once without calling beforeSleep.
    static ParkResult parkConditionally(const void* address, const ScopedLambda<bool()>& validation,
        const ScopedLambda<void()>& beforeSleep, TimeWithClockKind deadline);

    template<typename Validation, typename BeforeSleep>
    static ALWAYS_INLINE ParkResult parkConditionally(const void* address, const Validation& validation,
        const BeforeSleep& beforeSleep, TimeWithClockKind deadline)
    {
        return parkConditionally(address, ScopedLambda<bool()>(validation), ScopedLambda<void()>(beforeSleep), deadline);
    }

    // Parks while the value at address equals expected, without deadline.
    template<typename T, typename U>
    static ParkResult compareAndPark(const std::atomic<T>* address, U expected)
    {
        auto validation = [&]() -> bool {
            return address->load() == static_cast<T>(expected);
        };
        auto beforeSleep = [] {};
        return parkConditionally(address, validation, beforeSleep, TimeWithClockKind::infinity());
    }

    // Takes up to count threads parked on address off their queue (count 0 is a
    // caller error; unparkAllCount means all), calls callback under the bucket
    // lock, hands its token to every woken thread, then wakes them.
    static void unparkCount(const void* address, uint32_t count, const ScopedLambda<intptr_t(UnparkResult)>& callback);

    template<typename Callback>
    static ALWAYS_INLINE void unparkCount(const void* address, uint32_t count, const Callback& callback)
    {
        unparkCount(address, count, ScopedLambda<intptr_t(UnparkResult)>(callback));
    }

    template<typename Callback>
    static ALWAYS_INLINE void unparkOne(const void* address, const Callback& callback)
    {
        unparkCount(address, 1, callback);
    }

    static void unparkAll(const void* address);

    // Introspection for diagnostics and tests.
    static uint32_t liveRecordCount();
    static uint32_t currentTableSize(); // 0 before the first park or unpark.
    // Threads queued on address right now (a snapshot; wakes nobody).
    static uint32_t parkedThreadCount(const void* address);
};

} // namespace KTL

using KTL::ParkingLot;
