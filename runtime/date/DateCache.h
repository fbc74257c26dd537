#pragma once

// The VM's memo of conversions between time values and local time, and the
// process's time-zone epoch it was last reset for.
// Stand-in: holds the sixteen conversions and the epoch; the two time-zone
// caches and the conversions themselves come with the date objects.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace ZVN {

// Where a date object keeps its local broken-down time word: after the
// object header and the time value, before the UTC word. A new time zone
// zeroes it in every live date object. The date object's class will own this.
constexpr size_t dateInstanceCachedGregorianDateTimeOffset = 24;

class DateCache {
public:
    static constexpr unsigned conversionCount = 16;
    struct Conversion {
        double key { std::numeric_limits<double>::quiet_NaN() };
        double value { 0 };
    };

    // The cached value for key, or NaN. NaN never matches (an empty entry's
    // key is NaN).
    double lookup(double key) const
    {
        const Conversion& entry = m_conversions[indexFor(key)];
        return entry.key == key ? entry.value : std::numeric_limits<double>::quiet_NaN();
    }
    void store(double key, double value)
    {
        if (std::isnan(key))
            return;
        m_conversions[indexFor(key)] = { key, value };
    }
    // Forgets every conversion and records the epoch it is now valid for.
    void reset(uint64_t timeZoneEpoch)
    {
        for (Conversion& entry : m_conversions)
            entry = Conversion();
        m_timeZoneEpoch = timeZoneEpoch;
    }
    uint64_t timeZoneEpoch() const { return m_timeZoneEpoch; }
    const Conversion& conversion(unsigned index) const { return m_conversions[index]; }

private:
    static unsigned indexFor(double key)
    {
        // Whole milliseconds spread over the slots; negative keys too.
        double whole = std::floor(key);
        if (!(whole >= -9.0e15 && whole <= 9.0e15))
            return 0;
        return static_cast<unsigned>(static_cast<int64_t>(whole)) % conversionCount;
    }

    Conversion m_conversions[conversionCount];
    uint64_t m_timeZoneEpoch { 0 };
};

} // namespace ZVN
