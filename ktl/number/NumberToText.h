#pragma once

// Doubles to text, radix 10, in the layouts of ECMAScript: the shortest text
// that reads back to the same double, and fixed, exponential and precision
// notation with a requested digit count. Every text is 8-bit ASCII; nothing
// here allocates.
//
// The shortest writers take a span of free characters and return what is left
// of it; they write no NUL. The three notations with a digit count write a
// NUL-terminated text into a NumberTextBuffer and return it (without the NUL).

#include "ktl/core/Compiler.h"
#include "ktl/text/CharacterTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace KTL {

// Sign, 21 integer digits, point and 100 fraction digits, plus the NUL.
constexpr size_t numberTextBufferLength = 124;
using NumberTextBuffer = std::array<LChar, numberTextBufferLength>;

// Room that the callers of the shortest writers provide: a sign, "0.", five
// zeros and 17 digits.
constexpr size_t shortestNumberTextMaximumLength = 25;

// The value is significand * 10^exponent. The significand has 1 to 17 digits
// and may end in zero digits.
struct ShortestDecimal {
    uint64_t significand;
    int32_t exponent;
};

// The decimal number with the fewest significant digits that reads back to the
// double with these bits (positive, finite, not zero); among several, the one
// nearest the exact value, ties to even.
ShortestDecimal computeShortestDecimal(uint64_t bits);

// The layout of Number::toString for radix 10: decimal notation when the
// position of the point is between -5 and 21, else exponential notation.
std::span<LChar> printShortestDecimal(uint64_t significand, int32_t exponent, std::span<LChar>);
// Always exponential notation: 1.5e+300, 1e-7, 1e+0.
std::span<LChar> printShortestDecimalExponential(uint64_t significand, int32_t exponent, std::span<LChar>);

std::span<LChar> numberToShortestString(double, std::span<LChar>);

// Fixed, exponential and precision notation through the ECMAScript
// configuration of the double-conversion converter. NaN and the infinities
// print as "NaN", "Infinity" and "-Infinity" whatever the count; for other
// values a refused request (a digit count out of range, or |value| >= 10^21
// for fixed notation) yields an empty text.
std::span<const LChar> numberToFixedNotation(double, unsigned fractionDigits, NumberTextBuffer&);
// fractionDigits -1 asks for the shortest digits.
std::span<const LChar> numberToExponentialNotation(double, int fractionDigits, NumberTextBuffer&);
std::span<const LChar> numberToPrecisionNotation(double, int32_t significantDigits, NumberTextBuffer&, bool trimTrailingZeros);

// Writes the decimal digits of value (at most 20), two at a time, so that
// they end just before end; returns the first digit.
LChar* writeDecimalDigitsBackward(LChar* end, uint64_t value);

namespace NumberToTextDetail {
[[noreturn]] void spanTooShort();
std::span<LChar> writeNonFinite(uint64_t bits, std::span<LChar>);
} // namespace NumberToTextDetail

// The exponential form of the shortest digits: 0e+0 for both zeros.
ALWAYS_INLINE std::span<LChar> numberToShortestExponential(double value, std::span<LChar> span)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    constexpr uint64_t exponentMask = 0x7ff0000000000000ull;
    if (UNLIKELY((bits & exponentMask) == exponentMask))
        return NumberToTextDetail::writeNonFinite(bits, span);
    uint64_t magnitude = bits & ~(1ull << 63);
    if (!magnitude) {
        if (UNLIKELY(span.size() < 4))
            NumberToTextDetail::spanTooShort();
        memcpy(span.data(), "0e+0", 4);
        return span.subspan(4);
    }
    if (bits >> 63) {
        if (UNLIKELY(span.empty()))
            NumberToTextDetail::spanTooShort();
        span[0] = '-';
        span = span.subspan(1);
    }
    ShortestDecimal decimal = computeShortestDecimal(magnitude);
    return printShortestDecimalExponential(decimal.significand, decimal.exponent, span);
}

} // namespace KTL

using KTL::NumberTextBuffer;
using KTL::numberToExponentialNotation;
using KTL::numberToFixedNotation;
using KTL::numberToPrecisionNotation;
using KTL::numberToShortestExponential;
using KTL::numberToShortestString;
