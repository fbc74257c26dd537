#pragma once

// A time value that carries the kind of clock it was read on. Deadlines of the
// parking lot, conditions and automatic threads have this form: kind 0 is the
// wall clock (seconds since 1970), kinds 1 to 5 are the monotonic clock.

#include "ktl/core/Compiler.h"

#include <cstdint>
#include <limits>

namespace KTL {

constexpr uint32_t wallClockKind = 0;
constexpr uint32_t monotonicClockKind = 1;
constexpr uint32_t lastClockKind = 5;

struct TimeWithClockKind {
    double value { 0 };
    uint32_t clockKind { wallClockKind };

    static constexpr TimeWithClockKind infinity(uint32_t clockKind = wallClockKind)
    {
        return { std::numeric_limits<double>::infinity(), clockKind };
    }
};

// The precise wall-clock time, seconds since 1970.
double wallTimeNow();

// The current time on the clock of the given kind; a kind above 5 crashes.
TimeWithClockKind nowWithSameClock(uint32_t clockKind);
inline TimeWithClockKind nowWithSameClock(TimeWithClockKind time) { return nowWithSameClock(time.clockKind); }

// The time as seconds since 1970. A monotonic time is moved by the current
// distance between the two clocks; infinities stay as they are. A kind above 5
// crashes.
double approximateWallTime(TimeWithClockKind);

} // namespace KTL

using KTL::TimeWithClockKind;
