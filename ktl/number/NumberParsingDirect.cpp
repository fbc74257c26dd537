#include "ktl/number/NumberParsing.h"

#include "ktl/core/Compiler.h"
#include "ktl/number/ExactPowersOfTen.h"
#include "ktl/text/CharacterTypes.h"

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <fast_float/fast_float.h>

namespace KTL {

namespace {

// The general grammar read in one pass, in either width, for numbers of at
// most 19 digits (leading zeros included), whose significand is then exact in
// 64 bits: the digits are gathered while the extent of the number is found,
// and the value follows from them directly, by Clinger's rule when it is
// exact (a significand of at most 2^53 and a power of ten within 22 of zero:
// one correctly rounded multiplication or division), else by fast_float's
// Eisel-Lemire step. Longer numbers, and the rare significands that step
// cannot decide, go to the scanning path, which hands fast_float the whole
// number.

constexpr size_t maximumExactDigits = 19;
constexpr uint64_t maximumExactSignificand = 1ull << 53;
constexpr int64_t maximumExactExponent = maximumExactPowerOfTen;
// Exponents beyond this read as this: past any double either way.
constexpr int64_t onePassExponentClamp = 0x10000000;

// Eight characters as eight bytes in text order. A 16-bit unit above 0xff
// narrows to 0xff or 0 (saturating), neither of which is a digit.
ALWAYS_INLINE uint64_t loadEight(const LChar* characters)
{
    uint64_t bytes;
    memcpy(&bytes, characters, sizeof(bytes));
    return bytes;
}

ALWAYS_INLINE uint64_t loadEight(const UChar* characters)
{
    __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(characters));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(wide, wide)));
}

// Reads the digits at cursor into significand, eight at a time while eight
// are there when asked to. The significand wraps beyond 19 digits; the caller
// counts them.
template<bool byEight, typename CharType>
ALWAYS_INLINE const CharType* readDigits(const CharType* cursor, const CharType* end, uint64_t& significand)
{
    while (byEight && end - cursor >= 8) {
        uint64_t eight = loadEight(cursor);
        if (!fast_float::is_made_of_eight_digits_fast(eight))
            break;
        significand = significand * 100000000 + fast_float::parse_eight_digits_unrolled(eight);
        cursor += 8;
    }
    for (; cursor != end && isASCIIDigit(*cursor); ++cursor)
        significand = significand * 10 + (static_cast<uint32_t>(*cursor) - '0');
    return cursor;
}

// Answers false, having stored nothing, when the scanning path must decide.
template<typename CharType>
ALWAYS_INLINE bool parseInOnePass(const CharType* characters, size_t length, double& result, size_t& parsedLength)
{
    const CharType* cursor = characters;
    const CharType* end = characters + length;
    bool negative = false;
    if (cursor != end && (*cursor == '-' || *cursor == '+')) {
        negative = *cursor == '-';
        ++cursor;
    }
    uint64_t significand = 0;
    const CharType* digitsStart = cursor;
    // Integer parts are mostly short, and those of decimals end before eight
    // characters: a group test would mostly be wasted there.
    cursor = readDigits<false>(cursor, end, significand);
    size_t digitCount = cursor - digitsStart;
    int64_t exponent = 0;
    if (cursor != end && *cursor == '.') {
        ++cursor;
        const CharType* fractionStart = cursor;
        cursor = readDigits<true>(cursor, end, significand);
        exponent = fractionStart - cursor;
        digitCount += cursor - fractionStart;
    }
    if (UNLIKELY(!digitCount)) {
        result = 0.0;
        parsedLength = 0;
        return true;
    }
    if (cursor != end && (static_cast<uint32_t>(*cursor) | 0x20) == 'e') {
        // An exponent counts only with a digit after the marker and its sign.
        const CharType* exponentCursor = cursor + 1;
        bool negativeExponent = false;
        if (exponentCursor != end && (*exponentCursor == '-' || *exponentCursor == '+')) {
            negativeExponent = *exponentCursor == '-';
            ++exponentCursor;
        }
        if (exponentCursor != end && isASCIIDigit(*exponentCursor)) {
            int64_t written = 0;
            do {
                if (written < onePassExponentClamp)
                    written = written * 10 + (static_cast<uint32_t>(*exponentCursor) - '0');
                ++exponentCursor;
            } while (exponentCursor != end && isASCIIDigit(*exponentCursor));
            exponent += negativeExponent ? -written : written;
            cursor = exponentCursor;
        }
    }
    if (UNLIKELY(digitCount > maximumExactDigits))
        return false;
    double value;
    if (exponent >= -maximumExactExponent && exponent <= maximumExactExponent && significand <= maximumExactSignificand) {
        value = static_cast<double>(significand);
        value = exponent < 0 ? value / exactPowersOfTen[-exponent] : value * exactPowersOfTen[exponent];
        if (negative)
            value = -value;
    } else {
        fast_float::adjusted_mantissa rounded = fast_float::compute_float<fast_float::binary_format<double>>(exponent, significand);
        if (UNLIKELY(rounded.power2 < 0))
            return false;
        fast_float::to_float(negative, rounded, value);
    }
    result = value;
    parsedLength = cursor - characters;
    return true;
}

} // namespace

double parseDouble(std::span<const LChar> text, size_t& parsedLength)
{
    double result;
    if (LIKELY(parseInOnePass(text.data(), text.size(), result, parsedLength)))
        return result;
    return NumberParsingDetail::parseDoubleScanning(text, parsedLength);
}

double parseDouble(std::span<const UChar> text, size_t& parsedLength)
{
    double result;
    if (LIKELY(parseInOnePass(text.data(), text.size(), result, parsedLength)))
        return result;
    return NumberParsingDetail::parseDoubleScanning(text, parsedLength);
}

} // namespace KTL
