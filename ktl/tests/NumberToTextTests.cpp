#include "ktl/number/NumberToText.h"

#include <cmath>
#include <csignal>
#include <cstring>
#include <double-conversion/double-to-string.h>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>

namespace {

using KTL::LChar;
using KTL::NumberTextBuffer;

double fromBits(uint64_t bits)
{
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

std::string shortest(double value)
{
    LChar buffer[KTL::shortestNumberTextMaximumLength];
    std::span<LChar> rest = KTL::numberToShortestString(value, buffer);
    return std::string(reinterpret_cast<const char*>(buffer), sizeof(buffer) - rest.size());
}

std::string shortestExponential(double value)
{
    LChar buffer[KTL::shortestNumberTextMaximumLength];
    std::span<LChar> rest = KTL::numberToShortestExponential(value, buffer);
    return std::string(reinterpret_cast<const char*>(buffer), sizeof(buffer) - rest.size());
}

std::string printed(uint64_t significand, int32_t exponent, bool exponential)
{
    LChar buffer[KTL::shortestNumberTextMaximumLength];
    std::span<LChar> rest = exponential
        ? KTL::printShortestDecimalExponential(significand, exponent, buffer)
        : KTL::printShortestDecimal(significand, exponent, buffer);
    return std::string(reinterpret_cast<const char*>(buffer), sizeof(buffer) - rest.size());
}

std::string text(std::span<const LChar> span)
{
    return std::string(reinterpret_cast<const char*>(span.data()), span.size());
}

// The library's own shortest conversion, as the reference.
std::string referenceShortest(double value)
{
    char buffer[64];
    double_conversion::StringBuilder builder(buffer, sizeof(buffer));
    double_conversion::DoubleToStringConverter::EcmaScriptConverter().ToShortest(value, &builder);
    return builder.Finalize();
}

std::string referenceShortestExponential(double value)
{
    char buffer[64];
    double_conversion::StringBuilder builder(buffer, sizeof(buffer));
    double_conversion::DoubleToStringConverter::EcmaScriptConverter().ToExponential(value, -1, &builder);
    return builder.Finalize();
}

constexpr double doubleInfinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct ShortestCase {
    double value;
    const char* text;
};

TEST(NumberToText, ShortestValueTable)
{
    const ShortestCase cases[] = {
        { nan, "NaN" },
        { -nan, "NaN" },
        { doubleInfinity, "Infinity" },
        { -doubleInfinity, "-Infinity" },
        { 0.0, "0" },
        { -0.0, "0" },
        { 1e21, "1e+21" },
        { 1e20, "100000000000000000000" },
        { 123e-20, "1.23e-18" },
        { 0.000001, "0.000001" },
        { 0.0000001, "1e-7" },
        { 0.00000123, "0.00000123" },
        { 1.5, "1.5" },
        { -1.5, "-1.5" },
        { 100, "100" },
        { 0.1 + 0.2, "0.30000000000000004" },
        { 5e-324, "5e-324" },
        { -5e-324, "-5e-324" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
        { std::numeric_limits<double>::min(), "2.2250738585072014e-308" },
        { 123456789012345680000.0, "123456789012345680000" },
        { 1.2345678901234567e21, "1.2345678901234568e+21" },
        { 9007199254740993.0, "9007199254740992" },
        { 4294967296.0, "4294967296" },
        { 1e23, "1e+23" },
        { 5e-7, "5e-7" },
        { 0.5e-6 * 3, "0.0000015" },
        { 12.34, "12.34" },
        { 2.0, "2" },
        { 0.25, "0.25" },
        { 1.0 / 3, "0.3333333333333333" },
        { -2351.8951138421753, "-2351.8951138421753" },
        // The smallest normal has the same spacing on both sides.
        { fromBits(0x0010000000000000ull), "2.2250738585072014e-308" },
        // Powers of two take the narrower interval below.
        { 9007199254740992.0, "9007199254740992" },
        { 0x1p-1000, "9.332636185032189e-302" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(shortest(testCase.value), testCase.text);
    }
}

TEST(NumberToText, ShortestExponentialTable)
{
    const ShortestCase cases[] = {
        { 0.0, "0e+0" },
        { -0.0, "0e+0" },
        { nan, "NaN" },
        { doubleInfinity, "Infinity" },
        { -doubleInfinity, "-Infinity" },
        { 1, "1e+0" },
        { 100, "1e+2" },
        { 123.456, "1.23456e+2" },
        { -0.00123, "-1.23e-3" },
        { 5e-324, "5e-324" },
        { 1e21, "1e+21" },
        { std::numeric_limits<double>::max(), "1.7976931348623157e+308" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(shortestExponential(testCase.value), testCase.text);
    }
}

TEST(NumberToText, PrintShortestDecimalLayouts)
{
    struct Case {
        uint64_t significand;
        int32_t exponent;
        const char* decimal;
        const char* exponential;
    };
    const Case cases[] = {
        // A zero remainder writes no point.
        { 1200, -2, "12", "1.2e+1" },
        { 1230, -6, "0.00123", "1.23e-3" },
        { 1, 0, "1", "1e+0" },
        { 10, 0, "10", "1e+1" },
        { 1, 20, "100000000000000000000", "1e+20" },
        { 1, 21, "1e+21", "1e+21" },
        { 10, 20, "1e+21", "1e+21" },
        { 123, -2, "1.23", "1.23e+0" },
        { 123, -3, "0.123", "1.23e-1" },
        { 1, -6, "0.000001", "1e-6" },
        { 10, -7, "0.000001", "1e-6" },
        { 1, -7, "1e-7", "1e-7" },
        { 12345678901234567ull, -16, "1.2345678901234567", "1.2345678901234567e+0" },
        { 12345678901234567ull, 4, "123456789012345670000", "1.2345678901234567e+20" },
        { 12345678901234567ull, 5, "1.2345678901234567e+21", "1.2345678901234567e+21" },
        { 10000000000000000ull, -16, "1", "1e+0" },
        { 99999999999999999ull, -340, "9.9999999999999999e-324", "9.9999999999999999e-324" },
        { 17976931348623157ull, 292, "1.7976931348623157e+308", "1.7976931348623157e+308" },
        { 100000001, -8, "1.00000001", "1.00000001e+0" },
        { 120000000, -1, "12000000", "1.2e+7" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.significand << "e" << testCase.exponent);
        EXPECT_EQ(printed(testCase.significand, testCase.exponent, false), testCase.decimal);
        EXPECT_EQ(printed(testCase.significand, testCase.exponent, true), testCase.exponential);
    }
}

TEST(NumberToText, ComputeShortestDecimalKeepsTheValue)
{
    // The significand may carry trailing zeros, but the value is exact.
    const double values[] = { 1, 100, 1e21, 0.1, 123.456, 5e-324, 1e300, 9007199254740992.0 };
    for (double value : values) {
        uint64_t bits;
        memcpy(&bits, &value, sizeof(bits));
        KTL::ShortestDecimal decimal = KTL::computeShortestDecimal(bits);
        EXPECT_GE(decimal.significand, 1u);
        EXPECT_LT(decimal.significand, 100000000000000000ull);
        std::string digits = std::to_string(decimal.significand) + "e" + std::to_string(decimal.exponent);
        EXPECT_EQ(strtod(digits.c_str(), nullptr), value) << digits;
    }
}

TEST(NumberToText, ShortestMatchesReferenceOnRandomDoubles)
{
    std::mt19937_64 random(20250610);
    int mismatches = 0;
    auto check = [&](double value) {
        if (std::isnan(value))
            return;
        std::string ours = shortest(value);
        std::string reference = referenceShortest(value);
        if (ours != reference && mismatches++ < 10)
            ADD_FAILURE() << std::hexfloat << value << ": " << ours << " != " << reference;
        if (random() % 8 == 0) {
            std::string ourExponential = shortestExponential(value);
            std::string referenceExponential = referenceShortestExponential(value);
            if (ourExponential != referenceExponential && mismatches++ < 10)
                ADD_FAILURE() << std::hexfloat << value << ": " << ourExponential << " != " << referenceExponential;
        }
    };
    // Uniform bit patterns: every exponent equally likely.
    for (int i = 0; i < 150000; ++i)
        check(fromBits(random()));
    // Short decimal values, where ties and trailing zeros are common.
    for (int i = 0; i < 30000; ++i) {
        double value = static_cast<double>(random() % 1000000) / static_cast<double>(1 + random() % 10000);
        check(value);
        check(static_cast<double>(static_cast<int64_t>(random() >> (random() % 64))));
    }
    // Every power of two and its neighbours, both signs: the interval
    // boundaries, the narrower intervals and the subnormal range.
    for (uint64_t exponent = 0; exponent < 2047; ++exponent) {
        for (int delta = -2; delta <= 2; ++delta) {
            uint64_t bits = (exponent << 52) + delta;
            if (bits >> 63)
                continue;
            check(fromBits(bits));
            check(-fromBits(bits));
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(NumberToText, ShortestFitsTheStatedRoom)
{
    // The longest text: sign, "0.", five zeros, 17 digits.
    EXPECT_EQ(shortest(-0.0000012345678901234567), "-0.0000012345678901234567");
    EXPECT_EQ(shortest(-0.0000012345678901234567).size(), KTL::shortestNumberTextMaximumLength);

    // The writers return exactly the unused rest.
    LChar buffer[40];
    memset(buffer, 'x', sizeof(buffer));
    std::span<LChar> rest = KTL::numberToShortestString(-12.5, buffer);
    EXPECT_EQ(rest.data(), buffer + 5);
    EXPECT_EQ(rest.size(), sizeof(buffer) - 5);
    EXPECT_EQ(buffer[5], 'x');
}

TEST(NumberToTextDeathTest, SpanTooShortIsFatal)
{
    LChar buffer[25];
    EXPECT_EXIT(KTL::numberToShortestString(0.30000000000000004, std::span<LChar>(buffer, 5)), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(KTL::numberToShortestString(nan, std::span<LChar>(buffer, 2)), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(KTL::numberToShortestString(-doubleInfinity, std::span<LChar>(buffer, 8)), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(KTL::numberToShortestString(1e21, std::span<LChar>(buffer, 4)), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(KTL::printShortestDecimal(1, -7, std::span<LChar>(buffer, 3)), testing::KilledBySignal(SIGABRT), "");
}

struct NotationCase {
    double value;
    int digits;
    const char* text;
};

TEST(NumberToText, FixedNotation)
{
    const NotationCase cases[] = {
        { 1e21, 2, "" },
        { -1e21, 0, "" },
        { 999999999999999900000.0, 0, "999999999999999868928" },
        { -0.0, 2, "0.00" },
        { 1.005, 2, "1.00" },
        { -0.0001, 2, "-0.00" },
        { 0.5, 0, "1" },
        { 2.5, 0, "3" },
        { 1.45, 1, "1.4" },
        { 123.456, 0, "123" },
        { 123.456, 5, "123.45600" },
        { 0, 0, "0" },
        { nan, 2, "NaN" },
        { doubleInfinity, 2, "Infinity" },
        { -doubleInfinity, 2, "-Infinity" },
        { nan, 101, "NaN" },
        { 1, 101, "" },
        { 0.1, 20, "0.10000000000000000555" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.value << " " << testCase.digits);
        NumberTextBuffer buffer;
        std::span<const LChar> result = KTL::numberToFixedNotation(testCase.value, testCase.digits, buffer);
        EXPECT_EQ(text(result), testCase.text);
        EXPECT_EQ(buffer[result.size()], 0);
    }
}

TEST(NumberToText, FixedNotationLongestText)
{
    NumberTextBuffer buffer;
    std::span<const LChar> result = KTL::numberToFixedNotation(-999999999999999900000.0, 100, buffer);
    // Sign, 21 integer digits, point, 100 fraction digits: the buffer's size
    // less the NUL.
    EXPECT_EQ(result.size(), KTL::numberTextBufferLength - 1);
    EXPECT_EQ(text(result).substr(0, 24), "-999999999999999868928.0");
    EXPECT_EQ(buffer[KTL::numberTextBufferLength - 1], 0);
}

TEST(NumberToText, ExponentialNotation)
{
    const NotationCase cases[] = {
        { 123.456, 2, "1.23e+2" },
        { 123.456, 0, "1e+2" },
        { 0, 2, "0.00e+0" },
        { -0.0, 0, "0e+0" },
        { -0.00015, 1, "-1.5e-4" },
        { 1e21, 3, "1.000e+21" },
        { 5e-324, 2, "4.94e-324" },
        { 123.456, -1, "1.23456e+2" },
        { nan, 2, "NaN" },
        { -doubleInfinity, 2, "-Infinity" },
        { 1, 101, "" },
        { 1, 120, "" },
        { 1, -2, "" },
        // Special values print whatever the count.
        { nan, 101, "NaN" },
        { -doubleInfinity, -2, "-Infinity" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.value << " " << testCase.digits);
        NumberTextBuffer buffer;
        std::span<const LChar> result = KTL::numberToExponentialNotation(testCase.value, testCase.digits, buffer);
        EXPECT_EQ(text(result), testCase.text);
        EXPECT_EQ(buffer[result.size()], 0);
    }

    NumberTextBuffer buffer;
    std::span<const LChar> result = KTL::numberToExponentialNotation(-1.7976931348623157e308, 100, buffer);
    EXPECT_EQ(result.size(), 1 + 1 + 1 + 100 + 5u);
    EXPECT_EQ(text(result).substr(0, 6), "-1.797");
    EXPECT_EQ(text(result).substr(result.size() - 5), "e+308");
}

TEST(NumberToText, PrecisionNotation)
{
    const NotationCase cases[] = {
        { 123.456, 2, "1.2e+2" },
        { 123.456, 3, "123" },
        { 123.456, 4, "123.5" },
        { 0.000001234, 2, "0.0000012" },
        { 0.0000001234, 2, "1.2e-7" },
        { 1e21, 1, "1e+21" },
        { 1e21, 22, "1000000000000000000000" },
        { 1e21, 23, "1000000000000000000000.0" },
        { -0.0, 3, "0.00" },
        { 1.5, 6, "1.50000" },
        { nan, 2, "NaN" },
        { doubleInfinity, 2, "Infinity" },
        { 1, 0, "" },
        { 1, 101, "" },
        { 1, 120, "" },
        { nan, 0, "NaN" },
        { -doubleInfinity, 101, "-Infinity" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.value << " " << testCase.digits);
        NumberTextBuffer buffer;
        std::span<const LChar> result = KTL::numberToPrecisionNotation(testCase.value, testCase.digits, buffer, false);
        EXPECT_EQ(text(result), testCase.text);
        EXPECT_EQ(buffer[result.size()], 0);
    }

    NumberTextBuffer buffer;
    EXPECT_EQ(KTL::numberToPrecisionNotation(1.0 / 3, 100, buffer, false).size(), 102u);
    EXPECT_EQ(KTL::numberToPrecisionNotation(-1.234e-7, 100, buffer, false).size(), 1 + 1 + 1 + 99 + 3u);
}

TEST(NumberToText, PrecisionNotationTrimmed)
{
    const NotationCase cases[] = {
        { 1.5, 6, "1.5" },
        { 1, 4, "1" },
        { 1.5e21, 4, "1.5e+21" },
        { 1e21, 4, "1e+21" },
        { 100, 3, "100" },
        { 100, 5, "100" },
        { 120, 2, "1.2e+2" },
        { 0.00001, 3, "0.00001" },
        { 1.25e-7, 5, "1.25e-7" },
        { 10.5, 2, "11" },
        { 1.01, 3, "1.01" },
        { -2.5, 4, "-2.5" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.value << " " << testCase.digits);
        NumberTextBuffer buffer;
        std::span<const LChar> result = KTL::numberToPrecisionNotation(testCase.value, testCase.digits, buffer, true);
        EXPECT_EQ(text(result), testCase.text);
        EXPECT_EQ(buffer[result.size()], 0);
    }
}

} // namespace
