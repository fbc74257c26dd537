#pragma once

// The system clocks. Both reads go through the vDSO: no system call.

#include "ktl/core/Compiler.h"

#include <cstdint>
#include <time.h>

namespace KTL::OS {

constexpr uint64_t clockTicksPerSecond = 1000000000;

// Nanoseconds on a clock that never goes back, from an arbitrary origin.
ALWAYS_INLINE uint64_t monotonicTicks()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * clockTicksPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

// Nanoseconds since 1970-01-01 00:00:00 UTC on the system's wall clock.
ALWAYS_INLINE int64_t wallClockTicks()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * static_cast<int64_t>(clockTicksPerSecond) + now.tv_nsec;
}

// Nanoseconds of CPU time the calling thread has used (user and system);
// false when the system cannot tell.
ALWAYS_INLINE bool threadCPUTicks(uint64_t& ticks)
{
    struct timespec used;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used))
        return false;
    ticks = static_cast<uint64_t>(used.tv_sec) * clockTicksPerSecond + static_cast<uint64_t>(used.tv_nsec);
    return true;
}

} // namespace KTL::OS
