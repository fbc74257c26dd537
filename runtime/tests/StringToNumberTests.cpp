#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "ktl/number/NumberParsing.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/global/NumberTextParsing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ZVN {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

uint64_t bitsOf(double value)
{
    return std::bit_cast<uint64_t>(value);
}

double toNumber8(const std::string& text)
{
    return jsToNumber(StringView(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size())));
}

double toNumber16(const std::u16string& text)
{
    return jsToNumber(StringView(std::span<const UChar>(reinterpret_cast<const UChar*>(text.data()), text.size())));
}

std::u16string widen(const std::string& text)
{
    std::u16string wide;
    for (char c : text)
        wide.push_back(static_cast<unsigned char>(c));
    return wide;
}

// Same value, and the same bits for zeros and NaN (the one quiet NaN).
void expectSameNumber(double actual, double expected)
{
    if (std::isnan(expected))
        EXPECT_EQ(bitsOf(actual), 0x7ff8000000000000ull);
    else
        EXPECT_EQ(bitsOf(actual), bitsOf(expected)) << actual << " expected " << expected;
}

TEST(StringToNumber, TableInEightAndSixteenBitText)
{
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        { "", 0 },
        { "   ", 0 },
        { "5", 5 },
        { "x", nan },
        { "-0", -0.0 },
        { "-7", -7 },
        { "--", nan },
        { "-.", nan },
        { " 12 ", 12 },
        { "\t\n\v\f\r 12\xa0", 12 },
        { "12px", nan },
        { "1_000", nan },
        { "+5", 5 },
        { "+.5", 0.5 },
        { ".5", 0.5 },
        { "5.", 5 },
        { ".", nan },
        { "1e3", 1000 },
        { "1e", nan },
        { "1e400", infinity },
        { "-1e-400", -0.0 },
        { "00012", 12 },
        { "0x1F", 31 },
        { "0X1f", 31 },
        { "0b101", 5 },
        { "0B101", 5 },
        { "0o17", 15 },
        { " 0x10 ", 16 },
        { "0x", nan },
        { "0xg", nan },
        { "0x1g", nan },
        { "0b2", nan },
        { "0o8", nan },
        { "-0x10", nan },
        { "+0x10", nan },
        { "0x1fffffffffffff", 9007199254740991.0 },
        { "Infinity", infinity },
        { " -Infinity ", -infinity },
        { "+Infinity", infinity },
        { "infinity", nan },
        { "INFINITY", nan },
        { "Inf", nan },
        { "Infinityx", nan },
        { "NaN", nan },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        expectSameNumber(toNumber8(c.text), c.expected);
        expectSameNumber(toNumber16(widen(c.text)), c.expected);
    }
}

TEST(StringToNumber, SixteenBitWhiteSpaceAndDigits)
{
    struct Case {
        std::u16string text;
        double expected;
    };
    const Case cases[] = {
        { u"\u3000", 0 },
        { u"\ufeff", 0 },
        { u"\u2000\u200a 7 \u2028\u2029\u202f\u205f\u1680", 7 },
        { u"\u0661", nan },
        { u"1\u0661", nan },
        { u"\u200b1", nan },
        { u"0x\u0661", nan },
        { u"\uff11", nan },
    };
    for (const Case& c : cases)
        expectSameNumber(toNumber16(c.text), c.expected);
}

// Exact reference: the integer's bits written as a decimal number, which the
// correctly rounded decimal converter reads.
class BigInteger {
public:
    explicit BigInteger(const std::vector<bool>& bitsMostSignificantFirst)
    {
        for (bool bit : bitsMostSignificantFirst) {
            uint32_t carry = bit;
            for (uint32_t& limb : m_limbs) {
                uint64_t next = (static_cast<uint64_t>(limb) << 1) | carry;
                limb = static_cast<uint32_t>(next);
                carry = static_cast<uint32_t>(next >> 32);
            }
            if (carry)
                m_limbs.push_back(carry);
        }
    }

    std::string decimal() const
    {
        std::vector<uint32_t> limbs = m_limbs;
        std::string reversed;
        while (!limbs.empty()) {
            uint64_t remainder = 0;
            for (size_t i = limbs.size(); i--;) {
                uint64_t current = (remainder << 32) | limbs[i];
                limbs[i] = static_cast<uint32_t>(current / 1000000000);
                remainder = current % 1000000000;
            }
            while (!limbs.empty() && !limbs.back())
                limbs.pop_back();
            for (int i = 0; i < 9; ++i) {
                reversed.push_back(static_cast<char>('0' + remainder % 10));
                remainder /= 10;
            }
        }
        while (reversed.size() > 1 && reversed.back() == '0')
            reversed.pop_back();
        return std::string(reversed.rbegin(), reversed.rend());
    }

private:
    std::vector<uint32_t> m_limbs;
};

double correctlyRounded(const std::vector<bool>& bits)
{
    std::string text = BigInteger(bits).decimal();
    size_t parsedLength = 0;
    double value = KTL::parseDouble(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()), parsedLength);
    EXPECT_EQ(parsedLength, text.size());
    return value;
}

std::string digitsInRadix(std::vector<bool> bits, unsigned bitsPerDigit, bool upperCase)
{
    while (bits.size() % bitsPerDigit)
        bits.insert(bits.begin(), false);
    std::string digits;
    for (size_t i = 0; i < bits.size(); i += bitsPerDigit) {
        unsigned digit = 0;
        for (unsigned j = 0; j < bitsPerDigit; ++j)
            digit = digit * 2 + bits[i + j];
        digits.push_back((upperCase ? "0123456789ABCDEFGHIJKLMNOPQRSTUV" : "0123456789abcdefghijklmnopqrstuv")[digit]);
    }
    return digits;
}

// Random bits, with runs that make halfway cases and carries into the next
// power of two common: after the leading 53 bits, either random bits, a one
// followed by zeros (a tie, perhaps broken by a late one), or all ones.
std::vector<bool> randomIntegerBits(std::mt19937_64& random, size_t bitCount)
{
    std::vector<bool> bits(bitCount);
    bits[0] = true;
    unsigned shape = random() % 4;
    for (size_t i = 1; i < bitCount; ++i) {
        if (i < 53 || !shape)
            bits[i] = random() & 1;
        else if (shape == 1)
            bits[i] = i == 53;
        else if (shape == 2)
            bits[i] = i == 53 || (i == bitCount - 1 && (random() & 1));
        else
            bits[i] = true;
    }
    if (shape == 3 && (random() & 1)) {
        for (size_t i = 1; i < 53 && i < bitCount; ++i)
            bits[i] = true;
    }
    return bits;
}

TEST(StringToNumber, LongNonDecimalIntegersAreCorrectlyRounded)
{
    std::mt19937_64 random(20261217);
    struct Radix {
        const char* prefix;
        unsigned bitsPerDigit;
    };
    const Radix radices[] = { { "0x", 4 }, { "0X", 4 }, { "0o", 3 }, { "0b", 1 } };
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const Radix& radix = radices[iteration % 4];
        size_t bitCount = 54 + random() % (iteration % 5 ? 60 : 1047);
        std::vector<bool> bits = randomIntegerBits(random, bitCount);
        std::string text = std::string(random() % 8 ? "" : "  ") + radix.prefix + std::string(random() % 3, '0') + digitsInRadix(bits, radix.bitsPerDigit, random() & 1);
        double expected = correctlyRounded(bits);
        double actual = toNumber8(text);
        ASSERT_EQ(bitsOf(actual), bitsOf(expected)) << text << ": " << actual << " expected " << expected;
        ASSERT_EQ(bitsOf(toNumber16(widen(text))), bitsOf(expected)) << text;
    }
}

TEST(StringToNumber, LongIntegerBoundaries)
{
    // A running sum in doubles gives 140494252913888290 here.
    EXPECT_EQ(toNumber8("0x1f322c755ea8c2b"), 140494252913888300.0);
    // 2^53 + 1 is a tie that goes to the even 2^53; 2^53 + 3 goes up.
    EXPECT_EQ(toNumber8("0x20000000000001"), 9007199254740992.0);
    EXPECT_EQ(toNumber8("0x20000000000003"), 9007199254740996.0);
    // A one far below the halfway point breaks the tie upwards.
    EXPECT_EQ(toNumber8("0x20000000000001" + std::string(200, '0') + "1"), std::ldexp(9007199254740994.0, 804));

    // 256 hexadecimal digits reach at most 2^1024 - 1: the largest finite
    // double when it rounds down, +Infinity when it rounds up to 2^1024.
    constexpr double largest = std::numeric_limits<double>::max();
    EXPECT_EQ(toNumber8("0x" + std::string(13, 'f') + "8" + std::string(242, '0')), largest);
    EXPECT_EQ(toNumber8("0x" + std::string(13, 'f') + "b" + std::string(242, 'f')), largest);
    EXPECT_EQ(toNumber8("0x" + std::string(13, 'f') + "c" + std::string(242, '0')), infinity);
    EXPECT_EQ(toNumber8("0x" + std::string(13, 'f') + "c" + std::string(241, '0') + "1"), infinity);
    // A non-zero digit at the 257th place from the end, or further left.
    EXPECT_EQ(toNumber8("0x1" + std::string(256, '0')), infinity);
    EXPECT_EQ(toNumber8("0x1" + std::string(2000, '0')), infinity);
    EXPECT_EQ(toNumber8("0x" + std::string(2000, '0') + "1"), 1);
    EXPECT_EQ(toNumber8("0b" + std::string(1024, '1')), infinity);
}

const char* advance(const LChar*& cursor, size_t& length, const char* text, double (*scan)(const LChar*&, size_t&), double& value)
{
    cursor = reinterpret_cast<const LChar*>(text);
    length = strlen(text);
    value = scan(cursor, length);
    return reinterpret_cast<const char*>(cursor);
}

TEST(NumberTextParsing, DecimalLiteralAdvancesPastWhatItRead)
{
    struct Case {
        const char* text;
        double expected;
        size_t consumed;
    };
    const Case cases[] = {
        { "12.5e1xyz", 125, 6 },
        { "-.5 ", -0.5, 3 },
        { "1e+", 1, 1 },
        { "Infinity", infinity, 8 },
        { "+Infinity1", infinity, 9 },
        { "-Infinity", -infinity, 9 },
        { "infinity", nan, 0 },
        { "INF", nan, 0 },
        { "Inf", nan, 0 },
        { "-Inf", nan, 0 },
        { "0x10", 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const LChar* cursor8;
        size_t length8;
        double value8;
        const char* end = advance(cursor8, length8, c.text, jsStrDecimalLiteral, value8);
        expectSameNumber(value8, c.expected);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed);
        EXPECT_EQ(length8, strlen(c.text) - c.consumed);

        std::u16string wide = widen(c.text);
        const UChar* cursor16 = reinterpret_cast<const UChar*>(wide.data());
        size_t length16 = wide.size();
        expectSameNumber(jsStrDecimalLiteral(cursor16, length16), c.expected);
        EXPECT_EQ(static_cast<size_t>(cursor16 - reinterpret_cast<const UChar*>(wide.data())), c.consumed);
    }
}

TEST(NumberTextParsingDeathTest, DecimalLiteralOfAnEmptyCursorCrashes)
{
    EXPECT_DEATH(
        {
            setCrashReasonObserverForTesting([](int reason) { KTL::printfStderr("crash reason %d\n", reason); });
            const LChar* cursor = reinterpret_cast<const LChar*>("");
            size_t length = 0;
            jsStrDecimalLiteral(cursor, length);
        },
        "crash reason 317");
}

TEST(NumberTextParsing, BinaryLiteral)
{
    const LChar* cursor;
    size_t length;
    double value;
    const char* text = "0b101x";
    EXPECT_EQ(advance(cursor, length, text, jsBinaryIntegerLiteral, value), text + 5);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(length, 1u);

    // Sixty ones pass 2^53 and are read again exactly: 2^60 - 1 rounds to 2^60.
    std::string ones = "0b" + std::string(60, '1');
    EXPECT_EQ(advance(cursor, length, ones.c_str(), jsBinaryIntegerLiteral, value), ones.c_str() + ones.size());
    EXPECT_EQ(value, 0x1p60);
    EXPECT_EQ(length, 0u);
    // 53 significant bits, then a half and a late one: rounds up once.
    std::string tie = "0b1" + std::string(52, '0') + "11" + std::string(30, '0') + "1";
    advance(cursor, length, tie.c_str(), jsBinaryIntegerLiteral, value);
    EXPECT_EQ(value, std::ldexp(static_cast<double>((uint64_t(1) << 52) + 1), 33));

    std::u16string wide = widen(tie);
    const UChar* cursor16 = reinterpret_cast<const UChar*>(wide.data());
    size_t length16 = wide.size();
    EXPECT_EQ(jsBinaryIntegerLiteral(cursor16, length16), value);
    EXPECT_EQ(length16, 0u);
}

TEST(NumberTextParsing, LongIntegerValue)
{
    auto overflow8 = [](const std::string& digits, unsigned radix) {
        return parseIntOverflow(reinterpret_cast<const LChar*>(digits.data()), digits.size(), radix);
    };
    auto overflow16 = [](const std::string& digits, unsigned radix) {
        std::u16string wide = widen(digits);
        return parseIntOverflow(reinterpret_cast<const UChar*>(wide.data()), wide.size(), radix);
    };
    EXPECT_EQ(overflow8("", 16), 0);
    EXPECT_EQ(overflow8("1f322c755ea8c2b", 16), 140494252913888300.0);
    EXPECT_EQ(overflow16("1F322C755EA8C2B", 16), 140494252913888300.0);
    EXPECT_EQ(overflow8("zz", 36), 36 * 36 - 1);
    // Radix 36: leading digits beyond the finite place values give +Infinity
    // unless they are all zero.
    std::string huge = "1" + std::string(300, '0');
    EXPECT_EQ(overflow8(huge, 36), infinity);
    EXPECT_EQ(overflow16(huge, 36), infinity);
    EXPECT_EQ(overflow8(std::string(300, '0') + "z", 36), 35);

    // Radices 4 and 32 round exactly too.
    std::mt19937_64 random(44);
    for (int iteration = 0; iteration < 500; ++iteration) {
        std::vector<bool> bits = randomIntegerBits(random, 54 + random() % 200);
        unsigned bitsPerDigit = iteration % 2 ? 5 : 2;
        std::string digits = digitsInRadix(bits, bitsPerDigit, iteration & 2);
        double expected = correctlyRounded(bits);
        ASSERT_EQ(bitsOf(overflow8(digits, 1u << bitsPerDigit)), bitsOf(expected)) << digits;
        ASSERT_EQ(bitsOf(overflow16(digits, 1u << bitsPerDigit)), bitsOf(expected)) << digits;
    }
}

} // namespace
} // namespace ZVN
