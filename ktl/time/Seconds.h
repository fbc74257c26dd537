#pragma once

// A duration in seconds, as a double. Positive infinity stands for a wait
// without deadline.

#include "ktl/core/Compiler.h"

#include <limits>

namespace KTL {

class Seconds {
public:
    constexpr Seconds() = default;
    explicit constexpr Seconds(double value)
        : m_value(value)
    {
    }

    constexpr double value() const { return m_value; }
    constexpr double seconds() const { return m_value; }
    constexpr double milliseconds() const { return m_value * 1000; }
    constexpr double microseconds() const { return m_value * 1000000; }
    constexpr double nanoseconds() const { return m_value * 1000000000; }

    static constexpr Seconds fromMilliseconds(double value) { return Seconds(value / 1000); }
    static constexpr Seconds fromMicroseconds(double value) { return Seconds(value / 1000000); }
    static constexpr Seconds fromNanoseconds(double value) { return Seconds(value / 1000000000); }
    static constexpr Seconds infinity() { return Seconds(std::numeric_limits<double>::infinity()); }
    static constexpr Seconds nan() { return Seconds(std::numeric_limits<double>::quiet_NaN()); }

    constexpr bool isInfinity() const { return m_value == std::numeric_limits<double>::infinity() || m_value == -std::numeric_limits<double>::infinity(); }
    constexpr bool isFinite() const { return m_value - m_value == 0; }
    constexpr bool isNaN() const { return m_value != m_value; }

    explicit constexpr operator bool() const { return !!m_value; }

    constexpr Seconds operator+(Seconds other) const { return Seconds(m_value + other.m_value); }
    constexpr Seconds operator-(Seconds other) const { return Seconds(m_value - other.m_value); }
    constexpr Seconds operator-() const { return Seconds(-m_value); }
    constexpr Seconds operator*(double scalar) const { return Seconds(m_value * scalar); }
    constexpr Seconds operator/(double scalar) const { return Seconds(m_value / scalar); }
    constexpr double operator/(Seconds other) const { return m_value / other.m_value; }
    constexpr Seconds& operator+=(Seconds other)
    {
        m_value += other.m_value;
        return *this;
    }
    constexpr Seconds& operator-=(Seconds other)
    {
        m_value -= other.m_value;
        return *this;
    }
    constexpr Seconds& operator*=(double scalar)
    {
        m_value *= scalar;
        return *this;
    }
    constexpr Seconds& operator/=(double scalar)
    {
        m_value /= scalar;
        return *this;
    }

    constexpr bool operator==(Seconds other) const { return m_value == other.m_value; }
    constexpr bool operator!=(Seconds other) const { return m_value != other.m_value; }
    constexpr bool operator<(Seconds other) const { return m_value < other.m_value; }
    constexpr bool operator>(Seconds other) const { return m_value > other.m_value; }
    constexpr bool operator<=(Seconds other) const { return m_value <= other.m_value; }
    constexpr bool operator>=(Seconds other) const { return m_value >= other.m_value; }

private:
    double m_value { 0 };
};

constexpr Seconds operator*(double scalar, Seconds seconds) { return seconds * scalar; }

namespace SecondsLiterals {

constexpr Seconds operator""_s(long double value) { return Seconds(static_cast<double>(value)); }
constexpr Seconds operator""_s(unsigned long long value) { return Seconds(static_cast<double>(value)); }
constexpr Seconds operator""_ms(long double value) { return Seconds::fromMilliseconds(static_cast<double>(value)); }
constexpr Seconds operator""_ms(unsigned long long value) { return Seconds::fromMilliseconds(static_cast<double>(value)); }
constexpr Seconds operator""_us(long double value) { return Seconds::fromMicroseconds(static_cast<double>(value)); }
constexpr Seconds operator""_us(unsigned long long value) { return Seconds::fromMicroseconds(static_cast<double>(value)); }

} // namespace SecondsLiterals

} // namespace KTL

using KTL::Seconds;
using namespace KTL::SecondsLiterals;
