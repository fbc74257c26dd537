#include "ktl/number/NumberParsing.h"

#include "ktl/core/Compiler.h"
#include "ktl/text/CharacterTypes.h"

#include <cstdint>
#include <fast_float/fast_float.h>

namespace KTL {

namespace {

// The decimal-to-double conversion itself is fast_float's. It does not know
// 16-bit text, a leading "+", or the JSON grammar, and it accepts the words
// inf and nan, so the grammar is decided here: the scanners below find the
// exact extent of the number, and fast_float only ever sees a text that is a
// number from its first to its last character. parseDouble reads most numbers
// in one pass of its own (NumberParsingDirect.cpp) and comes here for the
// rest.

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

double NumberParsingDetail::parseDoubleScanning(std::span<const UChar> text, size_t& parsedLength)
{
    return parseDoubleImpl(text, parsedLength);
}

namespace {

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

std::optional<double> parseJSONNumber(std::span<const LChar> text, size_t& parsedLength)
{
    return parseJSONNumberImpl(text, parsedLength);
}

std::optional<double> parseJSONNumber(std::span<const UChar> text, size_t& parsedLength)
{
    return parseJSONNumberImpl(text, parsedLength);
}

} // namespace KTL
