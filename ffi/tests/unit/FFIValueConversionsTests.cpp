#include "ffi/FFIValueConversions.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

using ZVN::FFI::doubleToInt64;

constexpr int64_t indefinite = std::numeric_limits<int64_t>::min();

TEST(FFIValueConversions, DoubleToInt64TruncatesInRangeAndGivesIndefiniteOutside)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double input;
        int64_t expected;
    };
    const Case cases[] = {
        { 0.0, 0 },
        { -0.0, 0 },
        { 0.75, 0 },
        { -0.75, 0 },
        { -1.5, -1 },
        { 1.5, 1 },
        { 4503599627370495.5, 4503599627370495 },
        { 9223372036854774784.0, 9223372036854774784 }, // 2^63 - 1024, the largest double below 2^63
        { -9223372036854775808.0, indefinite }, // -2^63 is in range and converts exactly
        { 9223372036854775808.0, indefinite }, // 2^63
        { 18446744073709551616.0, indefinite }, // 2^64
        { -18446744073709551616.0, indefinite }, // -2^64
        { -9223372036854777856.0, indefinite }, // the next double below -2^63
        { infinity, indefinite },
        { -infinity, indefinite },
        { std::numeric_limits<double>::quiet_NaN(), indefinite },
        { -std::numeric_limits<double>::quiet_NaN(), indefinite },
        { std::bit_cast<double>(0x7ff0000000000001ull), indefinite }, // signalling NaN
        { std::numeric_limits<double>::denorm_min(), 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doubleToInt64(c.input), c.expected) << c.input;
        // The same through a value the compiler cannot see.
        volatile double opaque = c.input;
        EXPECT_EQ(doubleToInt64(opaque), c.expected) << c.input;
    }
}

} // namespace
