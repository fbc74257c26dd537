#include "ktl/number/Int128.h"

namespace KTL {

namespace {

// Index of the highest set bit; -1 for zero.
int highestSetBit(UInt128 value)
{
    if (value.high)
        return 64 + (63 - __builtin_clzll(value.high));
    if (value.low)
        return 63 - __builtin_clzll(value.low);
    return -1;
}

struct DivisionResult {
    UInt128 quotient;
    UInt128 remainder;
};

// Shift-and-subtract long division of magnitudes with divisor < dividend.
DivisionResult longDivide(UInt128 dividend, UInt128 divisor)
{
    int shift = highestSetBit(dividend) - highestSetBit(divisor);
    UInt128 denominator = divisor << static_cast<unsigned>(shift);
    UInt128 quotient;
    for (int step = 0; step <= shift; ++step) {
        quotient <<= 1;
        if (dividend >= denominator) {
            dividend -= denominator;
            quotient.low |= 1;
        }
        denominator >>= 1;
    }
    return { quotient, dividend };
}

UInt128 magnitude(Int128 value)
{
    return static_cast<UInt128>(value.isNegative() ? -value : value);
}

// Truncation of a double in [0, 2^64) to 64-bit unsigned.
uint64_t truncateToUnsigned64(double value)
{
    constexpr double twoTo63 = 9223372036854775808.0;
    if (value >= twoTo63)
        return static_cast<uint64_t>(static_cast<int64_t>(value - twoTo63)) | (1ull << 63);
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

} // namespace

UInt128 divideUInt128(UInt128 dividend, UInt128 divisor)
{
    if (divisor > dividend)
        return 0;
    if (divisor == dividend)
        return 1;
    return longDivide(dividend, divisor).quotient;
}

Int128 divideInt128(Int128 dividend, Int128 divisor)
{
    UInt128 dividendMagnitude = magnitude(dividend);
    UInt128 divisorMagnitude = magnitude(divisor);
    bool signsDiffer = dividend.isNegative() != divisor.isNegative();
    if (divisorMagnitude > dividendMagnitude)
        return 0;
    if (divisorMagnitude == dividendMagnitude)
        return signsDiffer ? -1 : 1;
    Int128 quotient = static_cast<Int128>(longDivide(dividendMagnitude, divisorMagnitude).quotient);
    return signsDiffer ? -quotient : quotient;
}

Int128 remainderInt128(Int128 dividend, Int128 divisor)
{
    UInt128 dividendMagnitude = magnitude(dividend);
    UInt128 divisorMagnitude = magnitude(divisor);
    UInt128 remainder;
    if (divisorMagnitude > dividendMagnitude)
        remainder = dividendMagnitude;
    else if (divisorMagnitude != dividendMagnitude)
        remainder = longDivide(dividendMagnitude, divisorMagnitude).remainder;
    Int128 result = static_cast<Int128>(remainder);
    return dividend.isNegative() ? -result : result;
}

Int128 int128FromDouble(double value)
{
    constexpr double twoTo64 = 18446744073709551616.0;
    double absolute = value < 0 ? -value : value;
    Int128 result;
    if (absolute >= twoTo64) {
        uint64_t high = truncateToUnsigned64(absolute * (1.0 / twoTo64));
        result = Int128::fromHalves(high, truncateToUnsigned64(absolute - static_cast<double>(high) * twoTo64));
    } else
        result = Int128::fromUnsigned64(truncateToUnsigned64(absolute));
    return value < 0 ? -result : result;
}

} // namespace KTL
