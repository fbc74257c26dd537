#pragma once

// Half-precision (binary16) numbers held as 16-bit words, converted with
// shifts, masks and one floating-point operation each: no table, no
// processor extension, so every path that reads or writes a Float16 element
// (typed arrays, DataView, sorting, the JIT's operations) gets the same bits.

#include "runtime/object/JSValue.h"

#include <bit>
#include <cstdint>

namespace ZVN {

inline constexpr uint16_t float16CanonicalNaN = 0x7e00;

inline constexpr bool isFloat16NaN(uint16_t word) { return (word & 0x7fff) > 0x7c00; }

// The binary32 number of the word, exactly.
inline float float16ToFloat(uint16_t word)
{
    uint32_t shifted = static_cast<uint32_t>(word) << 17;
    uint32_t bits;
    if (shifted < 0x08000000u) {
        // Zero or subnormal: (0.5 + fraction * 2^-24) - 0.5 is exact.
        float biased = std::bit_cast<float>((static_cast<uint32_t>(word) & 0x7fffu) | 0x3f000000u);
        bits = std::bit_cast<uint32_t>(biased - 0.5f);
    } else {
        // Exponent and fraction moved into place with the exponent raised by
        // 224, then scaled by 2^-112; exponent 31 becomes 255, so infinities
        // and NaNs survive.
        float raised = std::bit_cast<float>((shifted >> 4) | 0x70000000u);
        bits = std::bit_cast<uint32_t>(raised * std::bit_cast<float>(0x07800000u));
    }
    if (word & 0x8000)
        bits |= 0x80000000u;
    return std::bit_cast<float>(bits);
}

// The nearest binary16 word to the double, ties to even, rounded once.
inline uint16_t doubleToFloat16(double value)
{
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint64_t magnitude = bits & 0x7fffffffffffffffull;
    uint16_t result;
    if (magnitude > 0x40efffffffffffffull) {
        // 65536 and above, the infinities and NaN.
        result = magnitude > 0x7ff0000000000000ull ? float16CanonicalNaN : 0x7c00;
    } else if (magnitude >= 0x3f10000000000000ull) {
        // Normal results: rebias the exponent and add 2^41 - 1 plus the
        // lowest surviving fraction bit, which rounds ties to even; a carry
        // out of the fraction raises the exponent (65520 and up give
        // infinity).
        result = static_cast<uint16_t>((magnitude + ((bits >> 42) & 1) - 0x3efffe0000000001ull) >> 42);
    } else {
        // Subnormal or zero: adding 2^28 rounds the magnitude to a multiple
        // of 2^-24 (ties to even) and leaves the multiple in the low bits.
        double sum = std::bit_cast<double>(magnitude) + 268435456.0;
        result = static_cast<uint16_t>(std::bit_cast<uint64_t>(sum));
    }
    if (bits >> 63)
        result |= 0x8000;
    return result;
}

// The script number of the word: always double-encoded; every NaN becomes
// the canonical NaN.
inline JSValue float16ToJSValue(uint16_t word)
{
    return jsDoubleNumber(purifyNaN(static_cast<double>(float16ToFloat(word))));
}

// The word itself, or the canonical NaN word for any NaN.
inline uint16_t canonicalizeFloat16(uint16_t word)
{
    return doubleToFloat16(purifyNaN(static_cast<double>(float16ToFloat(word))));
}

} // namespace ZVN
