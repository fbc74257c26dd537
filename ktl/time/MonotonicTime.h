#pragma once

// A point in time on the monotonic clock: seconds, as a double, from an
// arbitrary fixed origin. Deadlines, time-outs, idle periods and fairness
// intervals are all measured on this clock.

#include "ktl/core/Compiler.h"
#include "ktl/os/Clock.h"
#include "ktl/time/Seconds.h"

#include <limits>

namespace KTL {

class MonotonicTime {
public:
    constexpr MonotonicTime() = default;

    static constexpr MonotonicTime fromRawSeconds(double value) { return MonotonicTime(value); }
    static constexpr MonotonicTime infinity() { return MonotonicTime(std::numeric_limits<double>::infinity()); }
    static constexpr MonotonicTime nan() { return MonotonicTime(std::numeric_limits<double>::quiet_NaN()); }

    // One clock read and one multiplication by the cached reciprocal of the
    // tick frequency.
    static ALWAYS_INLINE MonotonicTime now()
    {
        return MonotonicTime(static_cast<double>(OS::monotonicTicks()) * secondsPerTick);
    }

    constexpr Seconds secondsSinceEpoch() const { return Seconds(m_value); }
    constexpr double rawSeconds() const { return m_value; }

    constexpr bool isInfinity() const { return m_value == std::numeric_limits<double>::infinity() || m_value == -std::numeric_limits<double>::infinity(); }
    constexpr bool isFinite() const { return m_value - m_value == 0; }
    constexpr bool isNaN() const { return m_value != m_value; }
    explicit constexpr operator bool() const { return !!m_value; }

    constexpr MonotonicTime operator+(Seconds other) const { return MonotonicTime(m_value + other.value()); }
    constexpr MonotonicTime operator-(Seconds other) const { return MonotonicTime(m_value - other.value()); }
    constexpr Seconds operator-(MonotonicTime other) const { return Seconds(m_value - other.m_value); }
    constexpr MonotonicTime& operator+=(Seconds other)
    {
        m_value += other.value();
        return *this;
    }
    constexpr MonotonicTime& operator-=(Seconds other)
    {
        m_value -= other.value();
        return *this;
    }

    constexpr bool operator==(MonotonicTime other) const { return m_value == other.m_value; }
    constexpr bool operator!=(MonotonicTime other) const { return m_value != other.m_value; }
    constexpr bool operator<(MonotonicTime other) const { return m_value < other.m_value; }
    constexpr bool operator>(MonotonicTime other) const { return m_value > other.m_value; }
    constexpr bool operator<=(MonotonicTime other) const { return m_value <= other.m_value; }
    constexpr bool operator>=(MonotonicTime other) const { return m_value >= other.m_value; }

private:
    // The system's monotonic clock has a fixed frequency, so its reciprocal is
    // known when the program is built.
    static constexpr double secondsPerTick = 1.0 / static_cast<double>(OS::clockTicksPerSecond);

    explicit constexpr MonotonicTime(double value)
        : m_value(value)
    {
    }

    double m_value { 0 };
};

} // namespace KTL

using KTL::MonotonicTime;
