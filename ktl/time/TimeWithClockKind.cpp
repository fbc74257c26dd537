#include "ktl/time/TimeWithClockKind.h"

#include "ktl/core/Assertions.h"
#include "ktl/os/Clock.h"
#include "ktl/time/MonotonicTime.h"

#include <cmath>

namespace KTL {

double wallTimeNow()
{
    return static_cast<double>(OS::wallClockTicks()) / static_cast<double>(OS::clockTicksPerSecond);
}

TimeWithClockKind nowWithSameClock(uint32_t clockKind)
{
    if (clockKind == wallClockKind)
        return { wallTimeNow(), clockKind };
    if (clockKind > lastClockKind)
        crashWithInfo(__LINE__, nullptr, nullptr);
    return { MonotonicTime::now().rawSeconds(), clockKind };
}

double approximateWallTime(TimeWithClockKind time)
{
    if (time.clockKind == wallClockKind)
        return time.value;
    if (time.clockKind > lastClockKind)
        crashWithInfo(__LINE__, nullptr, nullptr);
    if (std::isinf(time.value))
        return time.value;
    // Every monotonic kind converts the same way, kind 4 included: a
    // conversion that dropped the value would put every deadline in the past,
    // and a waiter would spin until its deadline instead of sleeping.
    double monotonicNow = MonotonicTime::now().rawSeconds();
    return time.value - monotonicNow + wallTimeNow();
}

} // namespace KTL
