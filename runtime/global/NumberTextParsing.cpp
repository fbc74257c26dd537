#include "runtime/global/NumberTextParsing.h"

#include "heap/HeapCrash.h"
#include "ktl/number/NumberParsing.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

namespace ZVN {

namespace {

constexpr double twoToThe53 = 9007199254740992.0;

template<typename CharacterType>
bool startsWith(const CharacterType* cursor, size_t length, const char* word, size_t wordLength)
{
    if (length < wordLength)
        return false;
    for (size_t i = 0; i < wordLength; ++i) {
        if (cursor[i] != static_cast<CharacterType>(word[i]))
            return false;
    }
    return true;
}

template<typename CharacterType>
double decimalLiteral(const CharacterType*& cursor, size_t& length)
{
    if (!length)
        crashWithReason(317);
    size_t parsedLength = 0;
    double value = KTL::parseDouble(std::span<const CharacterType>(cursor, length), parsedLength);
    if (parsedLength) {
        cursor += parsedLength;
        length -= parsedLength;
        return value;
    }
    constexpr double infinity = std::numeric_limits<double>::infinity();
    if ((cursor[0] == '+' || cursor[0] == '-') && startsWith(cursor + 1, length - 1, "Infinity", 8)) {
        double result = cursor[0] == '-' ? -infinity : infinity;
        cursor += 9;
        length -= 9;
        return result;
    }
    if (startsWith(cursor, length, "Infinity", 8)) {
        cursor += 8;
        length -= 8;
        return infinity;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// Power-of-two radices: the digits' bits are gathered exactly into a 64-bit
// word (at least 59 significant bits once it is full); the bits that do not
// fit only count as a dropped exponent and a sticky bit. One rounding to
// nearest, ties to even, follows. Summing in doubles instead would round at
// every step past 2^53 and miss the correctly rounded result.
template<typename CharacterType>
double powerOfTwoRadixValue(const CharacterType* digits, size_t count, unsigned bitsPerDigit)
{
    const uint64_t fullThreshold = uint64_t(1) << (64 - bitsPerDigit);
    uint64_t bits = 0;
    int64_t droppedBits = 0;
    bool sticky = false;
    for (size_t i = 0; i < count; ++i) {
        uint64_t digit = digitValueInRadix36(digits[i]);
        if (bits < fullThreshold) {
            bits = (bits << bitsPerDigit) | digit;
            continue;
        }
        droppedBits += bitsPerDigit;
        sticky |= digit != 0;
    }
    if (!bits)
        return 0;
    int bitLength = 64 - std::countl_zero(bits);
    int64_t exponent = droppedBits;
    uint64_t significand = bits;
    if (bitLength > 53) {
        int shift = bitLength - 53;
        uint64_t remainder = bits & ((uint64_t(1) << shift) - 1);
        uint64_t half = uint64_t(1) << (shift - 1);
        significand = bits >> shift;
        exponent += shift;
        if (remainder > half || (remainder == half && (sticky || (significand & 1))))
            ++significand;
        if (significand == (uint64_t(1) << 53)) {
            significand >>= 1;
            ++exponent;
        }
    }
    // A significand below 2^53 times 2^exponent is exact, or overflows to
    // +Infinity exactly when the rounded value reaches 2^1024.
    if (exponent > 1100)
        return std::numeric_limits<double>::infinity();
    return std::ldexp(static_cast<double>(significand), static_cast<int>(exponent));
}

template<typename CharacterType>
double longIntegerValue(const CharacterType* digits, size_t count, unsigned radix)
{
    if (!count)
        return 0;
    if (std::has_single_bit(radix) && radix <= 32)
        return powerOfTwoRadixValue(digits, count, std::countr_zero(radix));
    // Other radices: the digits from the last one up, while the place value
    // is finite.
    double sum = 0;
    double placeValue = 1;
    for (size_t i = count; i--;) {
        unsigned digit = digitValueInRadix36(digits[i]);
        if (std::isinf(placeValue)) {
            if (digit)
                return std::numeric_limits<double>::infinity();
            continue;
        }
        sum += digit * placeValue;
        placeValue *= radix;
    }
    return sum;
}

template<typename CharacterType>
double binaryLiteral(const CharacterType*& cursor, size_t& length)
{
    const CharacterType* digits = cursor + 2;
    const CharacterType* end = cursor + length;
    const CharacterType* position = digits;
    double value = 0;
    while (position < end && (*position == '0' || *position == '1')) {
        value = value * 2 + (*position - '0');
        ++position;
    }
    length -= position - cursor;
    cursor = position;
    if (value < twoToThe53)
        return value;
    return powerOfTwoRadixValue(digits, position - digits, 1);
}

} // namespace

double jsStrDecimalLiteral(const LChar*& cursor, size_t& length) { return decimalLiteral(cursor, length); }
double jsStrDecimalLiteral(const UChar*& cursor, size_t& length) { return decimalLiteral(cursor, length); }
double jsBinaryIntegerLiteral(const LChar*& cursor, size_t& length) { return binaryLiteral(cursor, length); }
double jsBinaryIntegerLiteral(const UChar*& cursor, size_t& length) { return binaryLiteral(cursor, length); }
double parseIntOverflow(const LChar* digits, size_t count, unsigned radix) { return longIntegerValue(digits, count, radix); }
double parseIntOverflow(const UChar* digits, size_t count, unsigned radix) { return longIntegerValue(digits, count, radix); }

} // namespace ZVN
