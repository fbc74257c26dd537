#include "ktl/number/NumberParsing.h"

#include "ktl/core/Compiler.h"
#include "ktl/number/ExactPowersOfTen.h"

#include <cstdint>
#include <emmintrin.h>
#include <fast_float/fast_float.h>

namespace KTL {

namespace {

// The decimal-to-double conversion itself is fast_float's. It does not know
// 16-bit text, a leading "+", or the JSON grammar, and it accepts the words
// inf and nan, so the grammar is decided here: the scanners below find the
// exact extent of the number, and fast_float only ever sees a text that is a
// number from its first to its last character. The exceptions are parseDouble
// over 8-bit text (NumberParsingDirect.cpp), and short 16-bit numbers whose
// value is exact by the rule fast_float applies first (below).

template<typename CharType>
ALWAYS_INLINE bool isASCIIDigit(CharType character)
{
    return static_cast<uint32_t>(character) - '0' < 10;
}

template<typename CharType>
ALWAYS_INLINE bool isExponentMarker(CharType character)
{
    return (static_cast<uint32_t>(character) | 0x20) == 'e';
}

// Skips an exponent ("e", optional sign, digits) at index. Returns the index
// behind it, or index itself when no digit follows the marker and its sign.
template<typename CharType>
ALWAYS_INLINE size_t skipExponent(const CharType* characters, size_t length, size_t index)
{
    if (index >= length || !isExponentMarker(characters[index]))
        return index;
    size_t cursor = index + 1;
    if (cursor < length && (characters[cursor] == '+' || characters[cursor] == '-'))
        ++cursor;
    if (cursor >= length || !isASCIIDigit(characters[cursor]))
        return index;
    do
        ++cursor;
    while (cursor < length && isASCIIDigit(characters[cursor]));
    return cursor;
}

// The general grammar. Returns the length of the number at the start, 0 when
// there is none.
template<typename CharType>
ALWAYS_INLINE size_t scanGeneralNumber(const CharType* characters, size_t length)
{
    size_t index = 0;
    if (index < length && (characters[index] == '-' || characters[index] == '+'))
        ++index;
    size_t digitsStart = index;
    while (index < length && isASCIIDigit(characters[index]))
        ++index;
    bool sawDigit = index != digitsStart;
    if (index < length && characters[index] == '.') {
        ++index;
        size_t fractionStart = index;
        while (index < length && isASCIIDigit(characters[index]))
            ++index;
        sawDigit |= index != fractionStart;
    }
    if (!sawDigit)
        return 0;
    return skipExponent(characters, length, index);
}

// The JSON grammar. Returns the length of the number at the start, 0 when the
// text does not start with a valid JSON number.
template<typename CharType>
ALWAYS_INLINE size_t scanJSONNumber(const CharType* characters, size_t length)
{
    size_t index = 0;
    if (index < length && characters[index] == '-')
        ++index;
    if (index >= length)
        return 0;
    if (characters[index] == '0') {
        ++index;
        if (index < length && isASCIIDigit(characters[index]))
            return 0;
    } else if (isASCIIDigit(characters[index])) {
        do
            ++index;
        while (index < length && isASCIIDigit(characters[index]));
    } else
        return 0;
    if (index < length && characters[index] == '.') {
        ++index;
        if (index >= length || !isASCIIDigit(characters[index]))
            return 0;
        do
            ++index;
        while (index < length && isASCIIDigit(characters[index]));
    }
    if (index < length && isExponentMarker(characters[index])) {
        size_t end = skipExponent(characters, length, index);
        // A marker must be followed by digits in JSON.
        if (end == index)
            return 0;
        index = end;
    }
    return index;
}

constexpr fast_float::parse_options conversionOptions { fast_float::chars_format::general, '.' };

// Converts a text that is known to be a number in fast_float's grammar from
// its first to its last character.
ALWAYS_INLINE double convert(const char* start, const char* end)
{
    double result = 0.0;
    fast_float::from_chars_advanced(start, end, result, conversionOptions);
    return result;
}

ALWAYS_INLINE double convertNumber(const LChar* characters, size_t numberLength)
{
    const char* start = reinterpret_cast<const char*>(characters);
    const char* end = start + numberLength;
    if (*start == '+')
        ++start;
    return convert(start, end);
}

// Significant digits beyond this many only matter through whether any of them
// is non-zero: the conversion decides every rounding with fewer digits.
constexpr size_t keptSignificantDigits = 780;
constexpr int64_t exponentClamp = 99999;
constexpr size_t narrowBufferLength = 800;

// Rewrites a long 16-bit number as an equivalent short 8-bit one: sign, at
// most keptSignificantDigits digits plus a sticky "1" standing for any
// non-zero digit dropped behind them, and a decimal exponent clamped to a range
// that still overflows or underflows the same way.
size_t shortenNumber(const UChar* characters, size_t numberLength, char* output)
{
    const UChar* cursor = characters;
    const UChar* end = characters + numberLength;
    char* out = output;
    if (*cursor == '+')
        ++cursor;
    else if (*cursor == '-') {
        *out++ = '-';
        ++cursor;
    }

    int64_t fractionDigits = 0;
    int64_t significantDigits = 0;
    int64_t keptDigits = 0;
    bool inFraction = false;
    bool sawNonZero = false;
    bool sticky = false;
    for (; cursor < end; ++cursor) {
        UChar character = *cursor;
        if (character == '.') {
            inFraction = true;
            continue;
        }
        if (!isASCIIDigit(character))
            break;
        fractionDigits += inFraction;
        if (!sawNonZero) {
            if (character == '0')
                continue;
            sawNonZero = true;
        }
        ++significantDigits;
        if (keptDigits < static_cast<int64_t>(keptSignificantDigits)) {
            *out++ = static_cast<char>(character);
            ++keptDigits;
        } else if (character != '0')
            sticky = true;
    }
    if (!sawNonZero) {
        *out++ = '0';
        return out - output;
    }
    if (sticky) {
        *out++ = '1';
        ++keptDigits;
    }

    int64_t exponent = 0;
    if (cursor < end) {
        ++cursor; // the marker
        bool negative = false;
        if (*cursor == '+' || *cursor == '-')
            negative = *cursor++ == '-';
        for (; cursor < end; ++cursor) {
            if (exponent < 1000000000000ll)
                exponent = exponent * 10 + (*cursor - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    exponent += significantDigits - keptDigits - fractionDigits;
    if (exponent > exponentClamp)
        exponent = exponentClamp;
    else if (exponent < -exponentClamp)
        exponent = -exponentClamp;

    *out++ = 'e';
    if (exponent < 0) {
        *out++ = '-';
        exponent = -exponent;
    }
    char digits[8];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + exponent % 10);
        exponent /= 10;
    } while (exponent);
    while (count)
        *out++ = digits[--count];
    return out - output;
}

double convertNumber(const UChar* characters, size_t numberLength)
{
    char buffer[narrowBufferLength];
    if (LIKELY(numberLength <= narrowBufferLength)) {
        // Every character of the number is ASCII.
        for (size_t i = 0; i < numberLength; ++i)
            buffer[i] = static_cast<char>(characters[i]);
        const char* start = buffer;
        if (*start == '+')
            ++start;
        return convert(start, buffer + numberLength);
    }
    size_t length = shortenNumber(characters, numberLength, buffer);
    return convert(buffer, buffer + length);
}

template<typename CharType>
ALWAYS_INLINE double parseDoubleImpl(std::span<const CharType> text, size_t& parsedLength)
{
    size_t numberLength = scanGeneralNumber(text.data(), text.size());
    parsedLength = numberLength;
    if (!numberLength)
        return 0.0;
    return convertNumber(text.data(), numberLength);
}

} // namespace

double NumberParsingDetail::parseDoubleScanning(std::span<const LChar> text, size_t& parsedLength)
{
    return parseDoubleImpl(text, parsedLength);
}

namespace {

// 16-bit text is narrowed over a short window and read as 8-bit text. Units
// that are not ASCII narrow to bytes that are not ASCII either, so nothing of
// the grammar changes. The reading is final when the window holds the whole
// text, or when it holds the number and the three characters after it (the
// most the grammar looks past the end of a number: an exponent marker, its
// sign and a digit).
constexpr size_t narrowWindowLength = 32;
constexpr size_t grammarLookahead = 3;

ALWAYS_INLINE void narrowWindow(const UChar* units, size_t length, LChar* bytes)
{
    if (length < 8) {
        for (size_t i = 0; i < length; ++i)
            bytes[i] = units[i] < 0x80 ? static_cast<LChar>(units[i]) : 0x80;
        return;
    }
    // Saturating packs: 0x100-0x7fff become 0xff, 0x8000 and above 0.
    auto narrow8 = [&](size_t i) {
        __m128i wide = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(wide, wide));
    };
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
        narrow8(i);
    if (i < length)
        narrow8(length - 8);
}

// Short numbers are read straight from 16-bit text when their value is
// exact by Clinger's rule, the rule fast_float itself applies first: a
// significand of at most 2^53 (at most 16 digits here, leading zeros
// included, so that longer numbers give up early), and a decimal exponent
// within 22 of zero, make the result one multiplication or division of two
// exact doubles, correctly rounded by the hardware. Answers false, having
// stored nothing, for any other text; the general reading then decides.
constexpr size_t maximumExactDigits = 16;
constexpr int64_t maximumExactExponent = maximumExactPowerOfTen;
constexpr uint64_t maximumExactSignificand = 1ull << 53;
constexpr size_t exactAttemptTextLength = 16;

ALWAYS_INLINE bool parseExactShortNumber(const UChar* characters, size_t length, double& result, size_t& parsedLength)
{
    size_t index = 0;
    bool negative = false;
    if (index < length && (characters[index] == '-' || characters[index] == '+')) {
        negative = characters[index] == '-';
        ++index;
    }
    uint64_t significand = 0;
    size_t digits = 0;
    for (; index < length && isASCIIDigit(characters[index]) && digits <= maximumExactDigits; ++index, ++digits)
        significand = significand * 10 + (characters[index] - '0');
    int64_t exponent = 0;
    if (index < length && characters[index] == '.') {
        ++index;
        size_t integerDigits = digits;
        for (; index < length && isASCIIDigit(characters[index]) && digits <= maximumExactDigits; ++index, ++digits)
            significand = significand * 10 + (characters[index] - '0');
        exponent = -static_cast<int64_t>(digits - integerDigits);
    }
    if (!digits || digits > maximumExactDigits || significand > maximumExactSignificand)
        return false;
    if (index < length && isExponentMarker(characters[index])) {
        size_t cursor = index + 1;
        bool negativeExponent = false;
        if (cursor < length && (characters[cursor] == '+' || characters[cursor] == '-')) {
            negativeExponent = characters[cursor] == '-';
            ++cursor;
        }
        if (cursor < length && isASCIIDigit(characters[cursor])) {
            int64_t written = 0;
            do {
                if (written <= maximumExactExponent + static_cast<int64_t>(maximumExactDigits))
                    written = written * 10 + (characters[cursor] - '0');
                ++cursor;
            } while (cursor < length && isASCIIDigit(characters[cursor]));
            exponent += negativeExponent ? -written : written;
            index = cursor;
        }
    }
    if (exponent < -maximumExactExponent || exponent > maximumExactExponent)
        return false;
    double value = static_cast<double>(significand);
    value = exponent < 0 ? value / exactPowersOfTen[-exponent] : value * exactPowersOfTen[exponent];
    result = negative ? -value : value;
    parsedLength = index;
    return true;
}

template<typename CharType>
ALWAYS_INLINE std::optional<double> parseJSONNumberImpl(std::span<const CharType> text, size_t& parsedLength)
{
    size_t numberLength = scanJSONNumber(text.data(), text.size());
    if (!numberLength)
        return std::nullopt;
    parsedLength = numberLength;
    return convertNumber(text.data(), numberLength);
}

} // namespace

double parseDouble(std::span<const UChar> text, size_t& parsedLength)
{
    // A short text is tried by the exact rule first; in a longer one the
    // number is often long too, and the attempt would mostly be wasted.
    double exact;
    if (text.size() <= exactAttemptTextLength && parseExactShortNumber(text.data(), text.size(), exact, parsedLength))
        return exact;
    LChar bytes[narrowWindowLength];
    size_t window = text.size() < narrowWindowLength ? text.size() : narrowWindowLength;
    narrowWindow(text.data(), window, bytes);
    size_t length;
    double result = parseDouble(std::span<const LChar>(bytes, window), length);
    if (LIKELY(window == text.size() || length + grammarLookahead <= window)) {
        parsedLength = length;
        return result;
    }
    return parseDoubleImpl(text, parsedLength);
}

std::optional<double> parseJSONNumber(std::span<const LChar> text, size_t& parsedLength)
{
    return parseJSONNumberImpl(text, parsedLength);
}

std::optional<double> parseJSONNumber(std::span<const UChar> text, size_t& parsedLength)
{
    return parseJSONNumberImpl(text, parsedLength);
}

} // namespace KTL
