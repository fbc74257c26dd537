#pragma once

// The process-wide gate through which VM teardown takes part in a coordination
// with other threads. A teardown announces itself on the phase word and, while
// the gate is in a phase with bit 2 set, waits for the phase to change; later it
// counts itself on the count word and wakes the thread that waits there once
// the expected count has arrived.
//
// countWord: bits 0-23 the expected count; bit 32 a thread is parked on the
// word waiting for the count; bits 40-63 the arrived count, one unit (2^40) per
// teardown.
// phaseWord: bit 0 a thread is parked on the word; bits 1-2 the phase (0, 2, 4
// or 6); bits 8-31 the number of teardowns begun, 256 per teardown.
//
// Both words change only through atomic read-modify-write operations.

#include "ktl/core/Compiler.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

class VMTeardownGate {
public:
    static constexpr uint32_t phaseParkedBit = 1;
    static constexpr uint32_t phaseMask = 6;
    static constexpr uint32_t phaseBlocksTeardownBit = 4;
    static constexpr uint32_t teardownBeganUnit = 256;

    static constexpr uint64_t expectedCountMask = 0xffffff;
    static constexpr uint64_t countParkedBit = static_cast<uint64_t>(1) << 32;
    static constexpr unsigned arrivedCountShift = 40;
    static constexpr uint64_t arrivedCountUnit = static_cast<uint64_t>(1) << arrivedCountShift;

    static constexpr unsigned spinLimit = 640;

    constexpr VMTeardownGate() = default;
    VMTeardownGate(const VMTeardownGate&) = delete;
    VMTeardownGate& operator=(const VMTeardownGate&) = delete;

    // The one gate of the process, zero at load and never reset.
    static VMTeardownGate& singleton();

    // Early in a VM's teardown: count the teardown as begun and, when the gate
    // is in a blocking phase, wait until the phase changes.
    ALWAYS_INLINE void teardownDidBegin()
    {
        uint32_t before = phaseWord.fetch_add(teardownBeganUnit);
        if (UNLIKELY(before & phaseBlocksTeardownBit))
            waitWhilePhase(before & phaseMask);
    }

    // Later in a VM's teardown: count the teardown as arrived and, when a thread
    // waits for the count and this arrival completes it, wake that thread.
    ALWAYS_INLINE void teardownDidArrive()
    {
        uint64_t before = countWord.fetch_add(arrivedCountUnit);
        if (UNLIKELY(before & countParkedBit)
            && (((before >> arrivedCountShift) + 1) & expectedCountMask) == (before & expectedCountMask))
            wakeOneCountWaiter();
    }

    // Returns once bits 1-2 of the phase word differ from phase (bits 1-2).
    // Spins 640 times before parking; never spins again once parked.
    NEVER_INLINE void waitWhilePhase(uint32_t phase);

    // Wakes at most one thread parked on the count word and clears its parked
    // bit, whether or not anyone was parked.
    NEVER_INLINE void wakeOneCountWaiter();

    std::atomic<uint64_t> countWord { 0 };
    std::atomic<uint32_t> phaseWord { 0 };
};

} // namespace ZVN
