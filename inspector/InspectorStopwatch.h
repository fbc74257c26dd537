#pragma once

// The stopwatch whose seconds time every protocol event of one inspector:
// accumulated running time plus, while running, the time since the last
// start, on the monotonic clock.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace ZVN {

class InspectorStopwatch final {
    KTL_MAKE_FAST_ALLOCATED;

public:
    InspectorStopwatch() = default;

    void ref() { ++m_refCount; }
    void deref()
    {
        if (!--m_refCount)
            delete this;
    }

    bool isActive() const { return !std::isnan(m_lastStartTime); }
    // Starting a running stopwatch restarts its current interval.
    void start();
    // Nothing while stopped.
    void stop();
    double elapsedTime() const;
    // The finished running intervals, as (start, end) seconds.
    const Vector<std::pair<double, double>>& intervals() const { return m_intervals; }

private:
    uint32_t m_refCount { 1 };
    double m_elapsedTime { 0 };
    double m_lastStartTime { std::numeric_limits<double>::quiet_NaN() };
    Vector<std::pair<double, double>> m_intervals;
};

} // namespace ZVN
