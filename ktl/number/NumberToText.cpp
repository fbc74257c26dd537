#include "ktl/number/NumberToText.h"

#include "ktl/core/Assertions.h"
#include "ktl/number/DecimalPowerTable.h"

#include <double-conversion/double-to-string.h>

namespace KTL {

namespace NumberToTextDetail {

void spanTooShort()
{
    // A writer's caller gave less room than the text needs.
    RELEASE_ASSERT_NOT_REACHED();
}

} // namespace NumberToTextDetail

using NumberToTextDetail::spanTooShort;

namespace {

// ---------------------------------------------------------------------------
// Shortest digits.
//
// The double is w = fc * 2^e. The values that read back as w form an interval
// around it; the digit generator scales the interval by a power of ten 10^k so
// that its width 2^e * 10^k lies in [100, 1000), and then looks for the
// scaled interval's multiples of 1000 (three digits fewer than the scale) and
// otherwise takes the multiple of 100 nearest to w. The powers of ten come from
// a table of 128-bit values rounded up, which is accurate enough that every
// integer part, parity and integrality test below is exact.

constexpr int significandBits = 52;
constexpr int exponentBias = 1075; // 1023 plus the 52 fraction bits
constexpr int kappa = 2;
constexpr uint32_t bigDivisor = 1000; // 10^(kappa + 1)
constexpr uint32_t smallDivisor = 100; // 10^kappa

// The shorter-interval tie (both neighbours equally near) can only happen at
// this binary exponent.
constexpr int shorterIntervalTieExponent = -77;

// floor(e * log10(2)), valid for |e| <= 2620.
ALWAYS_INLINE int floorLog10Pow2(int e)
{
    return (e * 315653) >> 20;
}

// floor(k * log2(10)), valid for |k| <= 1233.
ALWAYS_INLINE int floorLog2Pow10(int k)
{
    return (k * 1741647) >> 19;
}

// floor(e * log10(2) - log10(4/3)), valid for |e| <= 2936.
ALWAYS_INLINE int floorLog10Pow2MinusLog10FourThirds(int e)
{
    return (e * 631305 - 261663) >> 21;
}

struct PowerOfTen {
    uint64_t high;
    uint64_t low;
};

ALWAYS_INLINE PowerOfTen powerOfTen(int k)
{
    ASSERT(k >= DecimalPowers::minimumExponent && k <= DecimalPowers::maximumExponent);
    const uint64_t* entry = DecimalPowers::table[k - DecimalPowers::minimumExponent];
    return { entry[0], entry[1] };
}

using UInt128Native = unsigned __int128;

// The upper 128 bits of the 192-bit product x * power.
ALWAYS_INLINE UInt128Native multiplyUpper128(uint64_t x, PowerOfTen power)
{
    UInt128Native result = static_cast<UInt128Native>(x) * power.high;
    result += (static_cast<UInt128Native>(x) * power.low) >> 64;
    return result;
}

// The lower 128 bits of the 192-bit product x * power.
ALWAYS_INLINE UInt128Native multiplyLower128(uint64_t x, PowerOfTen power)
{
    uint64_t highPart = x * power.high;
    UInt128Native lowProduct = static_cast<UInt128Native>(x) * power.low;
    return lowProduct + (static_cast<UInt128Native>(highPart) << 64);
}

struct ScaledValue {
    uint64_t integerPart;
    bool isInteger;
};

// floor(u * 2^(e - 1) * 10^k) where u arrives shifted left by beta.
ALWAYS_INLINE ScaledValue scaledUpperEndpoint(uint64_t shiftedU, PowerOfTen power)
{
    UInt128Native product = multiplyUpper128(shiftedU, power);
    return { static_cast<uint64_t>(product >> 64), !static_cast<uint64_t>(product) };
}

struct ScaledParity {
    bool parity;
    bool isInteger;
};

// Parity and integrality of twoF * 2^(e - 1) * 10^k.
ALWAYS_INLINE ScaledParity scaledParity(uint64_t twoF, PowerOfTen power, int beta)
{
    UInt128Native product = multiplyLower128(twoF, power);
    uint64_t high = static_cast<uint64_t>(product >> 64);
    uint64_t low = static_cast<uint64_t>(product);
    return { ((high >> (64 - beta)) & 1) != 0, ((high << beta) | (low >> (64 - beta))) == 0 };
}

// Only the powers of two with a zero fraction field (other than the smallest
// normal) have a neighbour below that is nearer than the one above: their
// interval is [w - 2^(e - 2), w + 2^(e - 1)]. Both ends belong to it, since
// the significand 2^52 is even.
NEVER_INLINE ShortestDecimal shorterIntervalDecimal(int e)
{
    int minusK = floorLog10Pow2MinusLog10FourThirds(e);
    int beta = e + floorLog2Pow10(-minusK);
    PowerOfTen power = powerOfTen(-minusK);

    uint64_t left = (power.high - (power.high >> (significandBits + 2))) >> (64 - significandBits - 1 - beta);
    uint64_t right = (power.high + (power.high >> (significandBits + 1))) >> (64 - significandBits - 1 - beta);

    // The left end is an integer only for these exponents; otherwise the
    // smallest integer inside is one above its floor.
    bool leftIsInteger = e >= 2 && e <= 3;
    if (!leftIsInteger)
        ++left;

    uint64_t significand = right / 10;
    if (significand * 10 >= left)
        return { significand, minusK + 1 };

    // No shorter candidate: round w itself to an integer.
    significand = ((power.high >> (64 - significandBits - 2 - beta)) + 1) / 2;
    if ((significand & 1) && e == shorterIntervalTieExponent)
        --significand;
    else if (significand < left)
        ++significand;
    return { significand, minusK };
}

} // namespace

ShortestDecimal computeShortestDecimal(uint64_t bits)
{
    uint64_t fraction = bits & ((1ull << significandBits) - 1);
    int exponentField = static_cast<int>((bits >> significandBits) & 0x7ff);
    ASSERT(exponentField != 0x7ff && (exponentField || fraction));

    uint64_t twoFc = fraction << 1;
    int e;
    if (exponentField) {
        e = exponentField - exponentBias;
        if (!fraction && exponentField > 1)
            return shorterIntervalDecimal(e);
        twoFc |= 1ull << (significandBits + 1);
    } else
        e = 1 - exponentBias;

    // Reading back rounds to nearest, ties to even: the interval's ends belong
    // to it exactly when the significand is even.
    bool includeEndpoints = !(twoFc & 2);

    int minusK = floorLog10Pow2(e) - kappa;
    PowerOfTen power = powerOfTen(-minusK);
    int beta = e + floorLog2Pow10(-minusK);

    // Width of the interval and its upper end, scaled.
    uint32_t deltaI = static_cast<uint32_t>(power.high >> (64 - 1 - beta));
    ScaledValue z = scaledUpperEndpoint((twoFc | 1) << beta, power);

    uint64_t significand = z.integerPart / bigDivisor;
    uint32_t r = static_cast<uint32_t>(z.integerPart - bigDivisor * significand);

    if (r < deltaI) {
        // significand * 1000 lies inside, unless it is the excluded upper end.
        if (!r && z.isInteger && !includeEndpoints) {
            --significand;
            r = bigDivisor;
        } else
            return { significand, minusK + kappa + 1 };
    } else if (r == deltaI) {
        // The candidate is the lower end or lies just inside it: compare the
        // fractional parts through the parity of the scaled lower end.
        ScaledParity x = scaledParity(twoFc - 1, power, beta);
        if (x.parity || (x.isInteger && includeEndpoints))
            return { significand, minusK + kappa + 1 };
    }

    // No multiple of 1000 fits: the answer is the multiple of 100 nearest to w,
    // which the interval's width of at least 100 keeps inside.
    significand *= 10;
    uint32_t distance = r - (deltaI / 2) + (smallDivisor / 2);
    bool approximateParity = (distance & 1) != 0;
    bool divisible = !(distance % smallDivisor);
    significand += distance / smallDivisor;

    if (divisible) {
        // w lies near a midpoint between two candidates: the exact parity of
        // the scaled w tells on which side, and integrality tells a true tie.
        ScaledParity y = scaledParity(twoFc, power, beta);
        if (y.parity != approximateParity)
            --significand;
        else if (y.isInteger && (significand & 1))
            --significand;
    }
    return { significand, minusK + kappa };
}

// ---------------------------------------------------------------------------
// Printing.

namespace {

constexpr char digitPairs[201] = "00010203040506070809"
                                 "10111213141516171819"
                                 "20212223242526272829"
                                 "30313233343536373839"
                                 "40414243444546474849"
                                 "50515253545556575859"
                                 "60616263646566676869"
                                 "70717273747576777879"
                                 "80818283848586878889"
                                 "90919293949596979899";

ALWAYS_INLINE void writePair(char* at, uint32_t value)
{
    memcpy(at, digitPairs + 2 * value, 2);
}

// Writes the decimal digits of value ending just before end; returns the first.
ALWAYS_INLINE char* writeDigitsBackward(char* end, uint64_t value)
{
    // Eight digits at a time while the rest does not fit 32 bits comfortably.
    while (value >= 100000000) {
        uint32_t low = static_cast<uint32_t>(value % 100000000);
        value /= 100000000;
        for (int i = 0; i < 4; ++i) {
            end -= 2;
            writePair(end, low % 100);
            low /= 100;
        }
    }
    uint32_t head = static_cast<uint32_t>(value);
    while (head >= 100) {
        end -= 2;
        writePair(end, head % 100);
        head /= 100;
    }
    if (head >= 10) {
        end -= 2;
        writePair(end, head);
    } else
        *--end = static_cast<char>('0' + head);
    return end;
}

struct Digits {
    char buffer[24];
    const char* first;
    unsigned count; // without trailing zeros
    int pointPosition; // of the decimal point, relative to the first digit
};

// Removes the trailing zero digits of a significand below 10^17 and returns
// how many there were.
ALWAYS_INLINE unsigned removeTrailingZeros(uint64_t& significand)
{
    unsigned zeros = 0;
    for (int i = 0; i < 2; ++i) {
        if (significand % 100000000)
            break;
        significand /= 100000000;
        zeros += 8;
    }
    if (!(significand % 10000)) {
        significand /= 10000;
        zeros += 4;
    }
    if (!(significand % 100)) {
        significand /= 100;
        zeros += 2;
    }
    if (!(significand % 10)) {
        significand /= 10;
        zeros += 1;
    }
    return zeros;
}

ALWAYS_INLINE void computeDigits(Digits& digits, uint64_t significand, int32_t exponent)
{
    ASSERT(significand && significand < 100000000000000000ull);
    unsigned zeros = removeTrailingZeros(significand);
    char* end = digits.buffer + sizeof(digits.buffer);
    digits.first = writeDigitsBackward(end, significand);
    digits.count = static_cast<unsigned>(end - digits.first);
    digits.pointPosition = exponent + static_cast<int>(zeros + digits.count);
}

// Exponent digits: one to three, no leading zeros.
ALWAYS_INLINE unsigned exponentLength(unsigned magnitude)
{
    return magnitude < 10 ? 1 : magnitude < 100 ? 2
                                                : 3;
}

ALWAYS_INLINE LChar* writeExponent(LChar* at, int exponent)
{
    *at++ = 'e';
    *at++ = exponent >= 0 ? '+' : '-';
    unsigned magnitude = exponent >= 0 ? exponent : -exponent;
    if (magnitude < 10)
        *at++ = static_cast<LChar>('0' + magnitude);
    else if (magnitude < 100) {
        writePair(reinterpret_cast<char*>(at), magnitude);
        at += 2;
    } else {
        writePair(reinterpret_cast<char*>(at), magnitude / 10);
        at[2] = static_cast<LChar>('0' + magnitude % 10);
        at += 3;
    }
    return at;
}

ALWAYS_INLINE LChar* reserve(std::span<LChar> span, size_t length)
{
    if (UNLIKELY(span.size() < length))
        spanTooShort();
    return span.data();
}

// pointPosition: the position of the decimal point relative to the first
// digit (the n of the layout rules).
ALWAYS_INLINE std::span<LChar> writeExponential(const Digits& digits, int pointPosition, std::span<LChar> span)
{
    int exponent = pointPosition - 1;
    unsigned magnitude = exponent >= 0 ? exponent : -exponent;
    size_t length = digits.count + (digits.count > 1) + 2 + exponentLength(magnitude);
    LChar* at = reserve(span, length);
    *at++ = digits.first[0];
    if (digits.count > 1) {
        *at++ = '.';
        memcpy(at, digits.first + 1, digits.count - 1);
        at += digits.count - 1;
    }
    writeExponent(at, exponent);
    return span.subspan(length);
}

} // namespace

std::span<LChar> printShortestDecimal(uint64_t significand, int32_t exponent, std::span<LChar> span)
{
    Digits digits;
    computeDigits(digits, significand, exponent);
    int pointPosition = digits.pointPosition;
    unsigned count = digits.count;

    if (static_cast<unsigned>(pointPosition + 5) >= 27)
        return writeExponential(digits, pointPosition, span);

    if (pointPosition >= static_cast<int>(count)) {
        // An integer: the digits and then zeros.
        size_t length = pointPosition;
        LChar* at = reserve(span, length);
        memcpy(at, digits.first, count);
        memset(at + count, '0', pointPosition - count);
        return span.subspan(length);
    }
    if (pointPosition > 0) {
        size_t length = count + 1;
        LChar* at = reserve(span, length);
        memcpy(at, digits.first, pointPosition);
        at[pointPosition] = '.';
        memcpy(at + pointPosition + 1, digits.first + pointPosition, count - pointPosition);
        return span.subspan(length);
    }
    // 0.000ddd
    unsigned zeros = -pointPosition;
    size_t length = 2 + zeros + count;
    LChar* at = reserve(span, length);
    at[0] = '0';
    at[1] = '.';
    memset(at + 2, '0', zeros);
    memcpy(at + 2 + zeros, digits.first, count);
    return span.subspan(length);
}

std::span<LChar> printShortestDecimalExponential(uint64_t significand, int32_t exponent, std::span<LChar> span)
{
    Digits digits;
    computeDigits(digits, significand, exponent);
    return writeExponential(digits, digits.pointPosition, span);
}

namespace NumberToTextDetail {

std::span<LChar> writeNonFinite(uint64_t bits, std::span<LChar> span)
{
    if (bits & ((1ull << significandBits) - 1)) {
        LChar* at = reserve(span, 3);
        memcpy(at, "NaN", 3);
        return span.subspan(3);
    }
    if (bits >> 63) {
        reserve(span, 1)[0] = '-';
        span = span.subspan(1);
    }
    LChar* at = reserve(span, 8);
    memcpy(at, "Infinity", 8);
    return span.subspan(8);
}

} // namespace NumberToTextDetail

LChar* writeDecimalDigitsBackward(LChar* end, uint64_t value)
{
    return reinterpret_cast<LChar*>(writeDigitsBackward(reinterpret_cast<char*>(end), value));
}

std::span<LChar> numberToShortestString(double value, std::span<LChar> span)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    constexpr uint64_t exponentMask = 0x7ff0000000000000ull;
    if (UNLIKELY((bits & exponentMask) == exponentMask))
        return NumberToTextDetail::writeNonFinite(bits, span);
    uint64_t magnitude = bits & ~(1ull << 63);
    if (!magnitude) {
        reserve(span, 1)[0] = '0';
        return span.subspan(1);
    }
    if (bits >> 63) {
        reserve(span, 1)[0] = '-';
        span = span.subspan(1);
    }
    ShortestDecimal decimal = computeShortestDecimal(magnitude);
    return printShortestDecimal(decimal.significand, decimal.exponent, span);
}

// ---------------------------------------------------------------------------
// Notations with a digit count.

namespace {

using double_conversion::DoubleToStringConverter;
using double_conversion::StringBuilder;

// The converter's own limits for exponential and precision digits are wider
// than the language's; requests beyond 100 are refused here.
constexpr int maximumRequestedDigits = 100;

ALWAYS_INLINE bool isNonFinite(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x7ff0000000000000ull) == 0x7ff0000000000000ull;
}

ALWAYS_INLINE std::span<const LChar> finish(StringBuilder& builder, NumberTextBuffer& buffer)
{
    int length = builder.position();
    builder.Finalize();
    return { buffer.data(), static_cast<size_t>(length) };
}

ALWAYS_INLINE std::span<const LChar> emptyText(NumberTextBuffer& buffer)
{
    buffer[0] = 0;
    return { buffer.data(), 0 };
}

} // namespace

std::span<const LChar> numberToFixedNotation(double value, unsigned fractionDigits, NumberTextBuffer& buffer)
{
    const DoubleToStringConverter& converter = DoubleToStringConverter::EcmaScriptConverter();
    StringBuilder builder(reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()));
    if (isNonFinite(value))
        converter.ToFixed(value, 0, &builder);
    else if (__builtin_fabs(value) < 1e21 && fractionDigits <= static_cast<unsigned>(maximumRequestedDigits))
        converter.ToFixed(value, static_cast<int>(fractionDigits), &builder);
    return finish(builder, buffer);
}

std::span<const LChar> numberToExponentialNotation(double value, int fractionDigits, NumberTextBuffer& buffer)
{
    // Special values print whatever the count, as the converter does.
    if (!isNonFinite(value) && (fractionDigits < -1 || fractionDigits > maximumRequestedDigits))
        return emptyText(buffer);
    StringBuilder builder(reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()));
    DoubleToStringConverter::EcmaScriptConverter().ToExponential(value, fractionDigits, &builder);
    return finish(builder, buffer);
}

std::span<const LChar> numberToPrecisionNotation(double value, int32_t significantDigits, NumberTextBuffer& buffer, bool trimTrailingZeros)
{
    if (!isNonFinite(value) && (significantDigits < 1 || significantDigits > maximumRequestedDigits))
        return emptyText(buffer);
    size_t length;
    {
        StringBuilder builder(reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size()));
        DoubleToStringConverter::EcmaScriptConverter().ToPrecision(value, significantDigits, &builder);
        length = static_cast<size_t>(builder.position());
        builder.Finalize();
    }
    if (trimTrailingZeros) {
        LChar* text = buffer.data();
        LChar* end = text + length;
        LChar* point = static_cast<LChar*>(memchr(text, '.', length));
        if (point) {
            LChar* exponent = point + 1;
            while (exponent < end && *exponent != 'e')
                ++exponent;
            LChar* cut = exponent;
            while (cut > point + 1 && cut[-1] == '0')
                --cut;
            if (cut == point + 1)
                cut = point;
            if (cut != exponent) {
                size_t exponentLength = end - exponent;
                RELEASE_ASSERT(static_cast<size_t>(cut - text) + exponentLength <= buffer.size());
                memmove(cut, exponent, exponentLength);
                length = (cut - text) + exponentLength;
            }
        }
        buffer[length] = 0;
    }
    return { buffer.data(), length };
}

} // namespace KTL
