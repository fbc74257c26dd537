#pragma once

// The contention paths shared by Lock (a byte) and CountingLock (a 32-bit word
// with an acquisition count above the two lock bits). Included only by the
// files that instantiate them, so that the lock headers stay light.
//
// Locking spins up to 40 times with processor yields while nobody is parked,
// then sets the has-parked bit and parks on the lock's address. Unlocking with
// the has-parked bit set unparks one thread and, under the bucket lock, either
// releases the lock for anyone to take (barging) or, when the parking lot says
// it is time to be fair or the unlock asks for fairness, keeps it held and
// hands it to the woken thread.

#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ParkingLot.h"

#include <atomic>
#include <cstdint>

namespace KTL {

// The token an unlocking thread hands to the thread it wakes.
enum LockHandoffToken : intptr_t {
    BargingOpportunity = 0, // The lock was released; compete for it.
    DirectHandoff = 1, // The lock was never released; the woken thread owns it.
};

// These print their message to the data log and abort.
[[noreturn]] void reportLockNotHeld();
[[noreturn]] void reportLockNotParked();
[[noreturn]] void reportInvalidLockValue(uint8_t lowByte);

void yieldProcessor();

// Policy: how one acquisition changes the word.
struct PlainLockAcquisition {
    template<typename Word>
    static constexpr Word acquired(Word value) { return value | 1; }
};

struct CountingLockAcquisition {
    template<typename Word>
    static constexpr Word acquired(Word value) { return value + 5; }
};

// The two lock bits default to the word's lowest; a lock that shares its byte
// with other state (the cell lock in a cell header) names its own, and every
// step leaves the other bits as they are.
template<typename Word, typename Acquisition, Word heldBit = 1, Word parkedBit = 2>
class LockAlgorithm {
public:
    static constexpr Word isHeldBit = heldBit;
    static constexpr Word hasParkedBit = parkedBit;
    static constexpr Word lockBits = isHeldBit | hasParkedBit;
    static constexpr unsigned spinLimit = 40;

    static void lockSlow(std::atomic<Word>& word)
    {
        unsigned spinCount = 0;
        for (;;) {
            Word value = word.load();

            if (!(value & isHeldBit)) {
                // A thread arriving here may take a lock that parked threads wait for.
                if (word.compare_exchange_weak(value, Acquisition::acquired(value)))
                    return;
                continue;
            }

            if (!(value & hasParkedBit) && spinCount < spinLimit) {
                ++spinCount;
                yieldProcessor();
                continue;
            }

            if (!(value & hasParkedBit)) {
                Word parkedValue = value | hasParkedBit;
                if (!word.compare_exchange_weak(value, parkedValue))
                    continue;
                value = parkedValue;
            }

            if (!(value & isHeldBit))
                reportLockNotHeld();
            if (!(value & hasParkedBit))
                reportLockNotParked();

            ParkingLot::ParkResult result = ParkingLot::compareAndPark(&word, value);
            if (result.wasUnparked && result.token == DirectHandoff) {
                // The unlocking thread kept the lock held for us.
                RELEASE_ASSERT(word.load() & isHeldBit);
                return;
            }
        }
    }

    static void unlockSlow(std::atomic<Word>& word, Fairness fairness)
    {
        for (;;) {
            Word value = word.load();

            if ((value & lockBits) == isHeldBit) {
                if (word.compare_exchange_weak(value, value & ~lockBits))
                    return;
                continue;
            }

            if ((value & lockBits) != lockBits)
                reportInvalidLockValue(static_cast<uint8_t>(value));

            auto handoff = [&](ParkingLot::UnparkResult result) -> intptr_t {
                if (result.unparkedCount && (result.timeToBeFair || fairness == Fairness::Fair))
                    return DirectHandoff;
                Word current = word.load();
                for (;;) {
                    Word released = current & ~lockBits;
                    if (result.mayHaveMoreThreads)
                        released |= hasParkedBit;
                    if (word.compare_exchange_weak(current, released))
                        return BargingOpportunity;
                }
            };
            ParkingLot::unparkCount(&word, 1, handoff);
            return;
        }
    }
};

} // namespace KTL
