#include "ktl/number/NumberParsing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using KTL::LChar;
using KTL::UChar;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr size_t untouched = 777;

std::span<const LChar> span8(const std::string& text)
{
    return { reinterpret_cast<const LChar*>(text.data()), text.size() };
}

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Same value, including the sign of zero.
testing::AssertionResult sameDouble(double expected, double actual)
{
    if (std::isnan(expected) ? std::isnan(actual) : (expected == actual && std::signbit(expected) == std::signbit(actual)))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "expected " << expected << " got " << actual;
}

struct GeneralCase {
    const char* text;
    double value;
    size_t length;
};

const GeneralCase generalCases[] = {
    { "+1.5", 1.5, 4 },
    { "-0", -0.0, 2 },
    { "1e400", infinity, 5 },
    { "-1e400", -infinity, 6 },
    { "1e-400", 0.0, 6 },
    { "-1e-400", -0.0, 7 },
    { ".5", 0.5, 2 },
    { "5.", 5, 2 },
    { "-.5e1", -5, 5 },
    { "+.5", 0.5, 3 },
    { "1.e5", 1e5, 4 },
    { "1e", 1, 1 },
    { "1e+", 1, 1 },
    { "1E-2x", 0.01, 4 },
    { "2e+3", 2000, 4 },
    { "12abc", 12, 2 },
    { "00012", 12, 5 },
    { "0x10", 0, 1 },
    { "1_000", 1, 1 },
    { "1.5.5", 1.5, 3 },
    { "9007199254740993", 9007199254740992.0, 16 },
    { "2.2250738585072011e-308", 2.2250738585072011e-308, 23 },
    { "4.9406564584124654e-324", 5e-324, 23 },
    { "2.4703282292062328e-324", 5e-324, 23 },
    { "1.7976931348623158e308", 1.7976931348623157e308, 22 },
    { "1.7976931348623159e308", infinity, 22 },
    { "0.1", 0.1, 3 },
    { "1e99999999999999999999", infinity, 22 },
    { "1e-99999999999999999999", 0, 23 },
    { "00000000000000000000000000000000000001e-37", 1e-37, 42 },
    // No number at the start.
    { " 1", 0, 0 },
    { "", 0, 0 },
    { "+", 0, 0 },
    { "-", 0, 0 },
    { ".", 0, 0 },
    { "-.", 0, 0 },
    { "+-1", 0, 0 },
    { "-+1", 0, 0 },
    { "e5", 0, 0 },
    { "Infinity", 0, 0 },
    { "-Infinity", 0, 0 },
    { "inf", 0, 0 },
    { "NaN", 0, 0 },
    { "nan", 0, 0 },
};

// Runs each case over the text as 8-bit characters and as 16-bit units; the
// lengths count characters in both.
template<typename Case, typename Check>
void forBothWidths(const Case& testCase, const Check& check)
{
    std::string narrow = testCase.text;
    std::u16string wide = widen(narrow);
    {
        SCOPED_TRACE(testing::Message() << "8-bit " << testCase.text);
        check(span8(narrow));
    }
    {
        SCOPED_TRACE(testing::Message() << "16-bit " << testCase.text);
        check(std::span<const UChar>(wide));
    }
}

TEST(NumberParsing, GeneralGrammarInBothWidths)
{
    for (const auto& testCase : generalCases) {
        forBothWidths(testCase, [&](auto text) {
            size_t length = untouched;
            double value = KTL::parseDouble(text, length);
            EXPECT_TRUE(sameDouble(testCase.value, value));
            EXPECT_EQ(length, testCase.length);
        });
    }
}

struct JSONCase {
    const char* text;
    bool present;
    double value;
    size_t length;
};

const JSONCase jsonCases[] = {
    { "-5", true, -5, 2 },
    { "0", true, 0, 1 },
    { "-0", true, -0.0, 2 },
    { "1e400", true, infinity, 5 },
    { "-1e-400", true, -0.0, 7 },
    { "12abc", true, 12, 2 },
    { "0.5", true, 0.5, 3 },
    { "1E+2", true, 100, 4 },
    { "0e0", true, 0, 3 },
    { "1.5e-3x", true, 0.0015, 6 },
    { "123.456e2,", true, 12345.6, 9 },
    { "0.", false, 0, 0 },
    { "01", false, 0, 0 },
    { "-01", false, 0, 0 },
    { "00", false, 0, 0 },
    { "+5", false, 0, 0 },
    { "1.e5", false, 0, 0 },
    { ".5", false, 0, 0 },
    { "-", false, 0, 0 },
    { "", false, 0, 0 },
    { " 1", false, 0, 0 },
    // A marker needs digits after it in JSON.
    { "1e", false, 0, 0 },
    { "1e+", false, 0, 0 },
    { "1.5E-", false, 0, 0 },
    { "1ex", false, 0, 0 },
    { "Infinity", false, 0, 0 },
    { "-Infinity", false, 0, 0 },
    { "NaN", false, 0, 0 },
};

TEST(NumberParsing, JSONGrammarInBothWidths)
{
    for (const auto& testCase : jsonCases) {
        forBothWidths(testCase, [&](auto text) {
            size_t length = untouched;
            std::optional<double> value = KTL::parseJSONNumber(text, length);
            ASSERT_EQ(value.has_value(), testCase.present);
            if (testCase.present) {
                EXPECT_TRUE(sameDouble(testCase.value, *value));
                EXPECT_EQ(length, testCase.length);
            } else
                EXPECT_EQ(length, untouched);
        });
    }
}

TEST(NumberParsing, WideCharactersAreNotNarrowedIntoDigits)
{
    // Characters whose low byte is an ASCII digit, sign, point or marker.
    struct Case {
        std::u16string text;
        double value;
        size_t length;
        bool json;
    };
    const Case cases[] = {
        { u"\u0131", 0, 0, false },
        { u"1\u0132", 1, 1, true },
        { u"1\u0145", 1, 1, true },
        { u"1\u0165"
          u"5",
            1, 1, true },
        { u"1e\u0132", 1, 1, false },
        { u"\u012b"
          u"1",
            0, 0, false },
        { u"\u012d"
          u"1",
            0, 0, false },
        { u"1\u012e"
          u"5",
            1, 1, true },
        { u"12\u0661", 12, 2, true },
    };
    for (const auto& testCase : cases) {
        size_t length = untouched;
        EXPECT_TRUE(sameDouble(testCase.value, KTL::parseDouble(std::span<const UChar>(testCase.text), length)));
        EXPECT_EQ(length, testCase.length);
        std::optional<double> json = KTL::parseJSONNumber(std::span<const UChar>(testCase.text), length);
        EXPECT_EQ(json.has_value(), testCase.json);
    }
}

TEST(NumberParsing, NothingOutsideTheSpanIsRead)
{
    const std::string text = "12345e10";
    size_t length = untouched;
    EXPECT_EQ(KTL::parseDouble(span8(text).first(3), length), 123);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(KTL::parseDouble(span8(text).first(6), length), 12345);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(*KTL::parseJSONNumber(span8(text).first(2), length), 12);
    EXPECT_EQ(length, 2u);
    EXPECT_FALSE(KTL::parseJSONNumber(span8(text).first(6), length));

    std::u16string wide = widen(text);
    EXPECT_EQ(KTL::parseDouble(std::span<const UChar>(wide).first(6), length), 12345);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(KTL::parseDouble(std::span<const UChar>(wide).first(7), length), 123450);
    EXPECT_EQ(length, 7u);
}

// Digits are read eight at a time, 16-bit units narrowed on the way: numbers
// of any length, with an exponent or other text after them, read as the same
// text does in 8 bits; units that are not ASCII (including those whose low
// byte is a digit or a marker) end the number wherever they fall in a group.
TEST(NumberParsing, SixteenBitNumbersReadAsEightBitWhateverFollows)
{
    const std::u16string tails[] = { u"", u"e", u"e+", u"e-", u"e+7", u"E-12", u"x", u".5e3", u"e\u0132", u"\u0165"
                                                                                                          u"5",
        u"\u8031", u"\u00b9", u"5" };
    for (size_t digits = 1; digits <= 40; ++digits) {
        for (const std::u16string& tail : tails) {
            for (size_t padding : { 0, 1, 2, 3, 10, 40 }) {
                for (const char16_t* sign : { u"", u"-", u"+", u"." }) {
                    std::u16string wide = sign;
                    for (size_t d = 0; d < digits; ++d)
                        wide += static_cast<char16_t>('1' + (d * 7) % 9);
                    wide += tail;
                    wide.append(padding, u'7');
                    bool ascii = true;
                    std::string narrow;
                    for (char16_t unit : wide) {
                        ascii &= unit < 0x80;
                        narrow += static_cast<char>(unit < 0x80 ? unit : '#');
                    }
                    size_t length8 = untouched;
                    double value8 = KTL::parseDouble(span8(narrow), length8);
                    size_t length16 = untouched;
                    double value16 = KTL::parseDouble(std::span<const UChar>(wide), length16);
                    std::string shown = ascii ? narrow : narrow + " (with wide units)";
                    EXPECT_TRUE(sameDouble(value8, value16)) << shown;
                    EXPECT_EQ(length8, length16) << shown;
                }
            }
        }
    }
}

// Short texts with few digits and small exponents, mostly values exact by
// one multiplication or division: the same value as strtod and the same
// reading in both widths, whatever follows the number.
TEST(NumberParsing, ShortSixteenBitNumbersMatchStrtodAndTheEightBitReading)
{
    std::mt19937_64 random(2024);
    const char* tails[] = { "", "x", "e", "e+", "5", ".", "\xe9" };
    for (int i = 0; i < 20000; ++i) {
        std::string number;
        switch (random() % 4) {
        case 0:
            number += '-';
            break;
        case 1:
            number += '+';
            break;
        default:
            break;
        }
        size_t digits = 1 + random() % 17;
        size_t point = random() % (digits + 2);
        for (size_t d = 0; d < digits; ++d) {
            if (d == point)
                number += '.';
            number += static_cast<char>('0' + random() % 10);
        }
        if (random() % 2) {
            number += random() % 2 ? 'e' : 'E';
            int exponent = static_cast<int>(random() % 61) - 30;
            if (exponent >= 0 && random() % 2)
                number += '+';
            number += std::to_string(exponent);
        }
        std::string text = number + tails[random() % std::size(tails)];
        if (text.size() > 16)
            continue;
        std::u16string wide;
        for (char c : text)
            wide += static_cast<char16_t>(static_cast<unsigned char>(c));

        size_t length8 = untouched;
        double value8 = KTL::parseDouble(span8(text), length8);
        size_t length16 = untouched;
        double value16 = KTL::parseDouble(std::span<const UChar>(wide), length16);
        ASSERT_EQ(length16, length8) << text;
        ASSERT_TRUE(sameDouble(value16, value8)) << text;
        std::string read = text.substr(0, length8);
        if (!read.empty() && read[0] == '+')
            read.erase(0, 1);
        ASSERT_TRUE(sameDouble(value16, strtod(read.c_str(), nullptr))) << text;
    }
}

// The exact midpoint between 1 and the next double: a tie, resolved to even.
const std::string midpointAfterOne = "1.00000000000000011102230246251565404236316680908203125";

// A prefix, a run of one character, and a suffix.
std::string withRun(const std::string& prefix, size_t count, char repeated, const char* suffix = "")
{
    std::string text = prefix;
    text.append(count, repeated);
    text += suffix;
    return text;
}

TEST(NumberParsing, LongNumbersRoundExactlyInBothWidths)
{
    struct Case {
        std::string text;
        double value;
    };
    const Case cases[] = {
        { midpointAfterOne, 1.0 },
        { withRun(midpointAfterOne, 1000, '0'), 1.0 },
        // A non-zero digit far behind the tie decides it.
        { withRun(midpointAfterOne, 1000, '0', "1"), 1.0000000000000002 },
        { withRun(midpointAfterOne, 2000, '0', "1e0"), 1.0000000000000002 },
        { withRun("1", 900, '0', "e-900"), 1 },
        { withRun("0.", 1000, '0', "1e1005"), 1e4 },
        { withRun("-0.", 1000, '0', "25e1001"), -2.5 },
        { withRun("1e", 1000, '0', "5"), 1e5 },
        { withRun("1e-", 1000, '0', "5"), 1e-5 },
        { withRun("0.", 2000, '0'), 0 },
        { withRun("-", 2000, '0', "e999999"), -0.0 },
        { withRun("", 1000, '9', "e-1000"), 1 },
        { withRun("1", 1000, '0'), infinity },
        { withRun("0.", 1000, '0', "1"), 0 },
        { withRun("+", 1000, '1', "e-999"), 1.1111111111111112 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text.substr(0, 40));
        size_t length = untouched;
        EXPECT_TRUE(sameDouble(testCase.value, KTL::parseDouble(span8(testCase.text), length)));
        EXPECT_EQ(length, testCase.text.size());

        std::u16string wide = widen(testCase.text + "x");
        length = untouched;
        EXPECT_TRUE(sameDouble(testCase.value, KTL::parseDouble(std::span<const UChar>(wide), length)));
        EXPECT_EQ(length, testCase.text.size());
    }
}

TEST(NumberParsing, RandomTextsMatchCorrectRounding)
{
    // The C library's strtod rounds correctly; compare long and short random
    // texts in both widths.
    std::mt19937_64 random(1162);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        if (random() & 1)
            text += '-';
        size_t digits = i < 200 ? 700 + random() % 1200 : 1 + random() % 30;
        size_t point = random() % (digits + 1);
        for (size_t d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            text += static_cast<char>('0' + (d > 20 && random() % 4 ? 0 : random() % 10));
        }
        text += 'e';
        text += std::to_string(static_cast<int>(random() % 700) - 350);

        double expected = strtod(text.c_str(), nullptr);
        size_t length = untouched;
        EXPECT_TRUE(sameDouble(expected, KTL::parseDouble(span8(text), length))) << text;
        EXPECT_EQ(length, text.size());
        std::u16string wide = widen(text);
        EXPECT_TRUE(sameDouble(expected, KTL::parseDouble(std::span<const UChar>(wide), length))) << text;
        EXPECT_EQ(length, text.size());
        std::string body = text[0] == '-' ? text.substr(1) : text;
        bool validJSON = body[0] != '.' && !(body[0] == '0' && isdigit(body[1])) && body.find(".e") == std::string::npos;
        if (validJSON) {
            std::optional<double> json = KTL::parseJSONNumber(std::span<const UChar>(wide), length);
            ASSERT_TRUE(json.has_value()) << text;
            EXPECT_TRUE(sameDouble(expected, *json)) << text;
        }
    }
}

// Significands around 2^53 and 19 digits, exponents around 22 and the ends of
// the double range, points anywhere: the limits between the exact product, the
// quick rounding step and the scanning path.
TEST(NumberParsing, NumbersAroundTheQuickReadingLimitsMatchStrtod)
{
    std::vector<std::string> significands = { "9007199254740991", "9007199254740992", "9007199254740993", "18014398509481985",
        "9999999999999999999", "10000000000000000000", "1844674407370955161", "18446744073709551616", "0000000000000000001",
        "00000000000000000001", "7", "0" };
    std::mt19937_64 random(53);
    for (size_t digits = 1; digits <= 24; ++digits) {
        std::string text;
        for (size_t d = 0; d < digits; ++d)
            text += static_cast<char>('0' + random() % 10);
        significands.push_back(text);
    }
    const int exponents[] = { -400, -343, -342, -324, -308, -23, -22, -1, 0, 1, 15, 22, 23, 37, 38, 300, 308, 309 };
    for (const std::string& significand : significands) {
        for (size_t point : { size_t(0), size_t(1), significand.size() / 2, significand.size(), std::string::npos }) {
            std::string number = significand;
            if (point != std::string::npos)
                number.insert(std::min(point, number.size()), ".");
            for (int exponent : exponents) {
                for (const char* sign : { "", "-" }) {
                    std::string text = sign + number + "e" + std::to_string(exponent);
                    double expected = strtod(text.c_str(), nullptr);
                    size_t length = untouched;
                    ASSERT_TRUE(sameDouble(expected, KTL::parseDouble(span8(text), length))) << text;
                    ASSERT_EQ(length, text.size()) << text;
                    std::u16string wide = widen(text) + u"\u0135";
                    length = untouched;
                    ASSERT_TRUE(sameDouble(expected, KTL::parseDouble(std::span<const UChar>(wide), length))) << text;
                    ASSERT_EQ(length, text.size()) << text;
                }
            }
        }
    }
}

} // namespace
