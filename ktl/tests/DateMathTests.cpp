#include "ktl/number/DateMath.h"
#include "ktl/tests/StringTestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using StringTestSupport::bytes;

using KTL::LChar;

constexpr double invalid = NAN;

// Milliseconds of a few instants, UTC.
constexpr double june10 = 1749513600000; // 2025-06-10T00:00Z
constexpr double hour = 3600000;
constexpr double minute = 60000;

struct ParseCase {
    const char* text;
    double value;
    bool localTime;
};

void checkParser(double (*parser)(std::span<const LChar>, bool&), const ParseCase& testCase)
{
    SCOPED_TRACE(testCase.text);
    bool localTime = !testCase.localTime;
    double value = parser(bytes(testCase.text), localTime);
    if (std::isnan(testCase.value)) {
        EXPECT_TRUE(std::isnan(value)) << std::fixed << value;
        return;
    }
    EXPECT_EQ(value, testCase.value);
    EXPECT_EQ(localTime, testCase.localTime);
}

TEST(DateMath, IsoDateTime)
{
    const ParseCase cases[] = {
        { "2025-06-10", june10, false },
        { "2025-06-10T10:00", june10 + 10 * hour, true },
        { "2025-06-10T10:00Z", june10 + 10 * hour, false },
        { "2025-06-10T12:00+02:00", june10 + 10 * hour, false },
        { "2025-06-10T10:00-05:30", june10 + 15.5 * hour, false },
        { "2025-06-10t10:00Z", june10 + 10 * hour, false },
        { "2025-06-10T10:00:00.5Z", june10 + 10 * hour + 500, false },
        { "2025-06-10T10:00:00.0005Z", june10 + 10 * hour + 0.5, false },
        { "2025-06-10T10:00:00.123456789Z", june10 + 10 * hour + 123.456789, false },
        { "2025-06-10T10:00:00.1234567890123Z", invalid, false },
        { "2025-06-10T10:00:60Z", june10 + 10 * hour + minute, false },
        { "2025-06-10T10:00:60.5Z", june10 + 10 * hour + minute, false },
        { "2025-06-10T24:00:00", june10 + 24 * hour, true },
        { "2025-06-10T24:00:00.5Z", june10 + 24 * hour + 500, false },
        // Loose forms: one-digit fields, a space, offsets without ":".
        { "2025-6-10", june10, true },
        { "2025-06-1", june10 - 9 * 24 * hour, true },
        { "2025-6-10 10:00Z", june10 + 10 * hour, true },
        { "2025-06-10 10:00+0200", june10 + 8 * hour, false },
        { "2025-06-10 10:00+02", june10 + 8 * hour, false },
        { "2025-06-10T10:00+0200", june10 + 8 * hour, false },
        { "2025-06-10 1:5", june10 + hour + 5 * minute, true },
        { "2025-06-10 10:00+2:0", june10 + 8 * hour, false },
        { " 2025-06-10", june10, false },
        // Shorter dates.
        { "2025", 1735689600000, false },
        { "2025-06", 1748736000000, false },
        { "2025T10:00Z", 1735689600000 + 10 * hour, false },
        { "+002025-06-10", june10, false },
        { "-000001-01-01T00:00:00Z", -62198755200000, false },
        { "2024-02-29", 1709164800000, false },
        { "2000-02-29", 951782400000, false },
        // The ends of the time value range.
        { "+275760-09-13T00:00:00Z", 8.64e15, false },
        { "+275760-09-13T00:00:00.001Z", invalid, false },
        { "-271821-04-20T00:00:00Z", -8.64e15, false },
        { "-271821-04-19T23:59:59.999Z", invalid, false },
        // Malformed.
        { "", invalid, false },
        { "x", invalid, false },
        { "-000000-01-01", invalid, false },
        { "2025-6-10T10:00", invalid, false },
        { "2025-06-10T10:00+02", invalid, false },
        { "2025-06-10T10:00+2:00", invalid, false },
        { "2025-06-10T1:00Z", invalid, false },
        { "2025-06-10T10:0Z", invalid, false },
        { "2025-06-10T10:00:0Z", invalid, false },
        { "2025-02-29", invalid, false },
        { "1900-02-29", invalid, false },
        { "2025-13-01", invalid, false },
        { "2025-00-10", invalid, false },
        { "2025-06-31", invalid, false },
        { "2025-06-00", invalid, false },
        { "2025-06-100", invalid, false },
        { "2025-006-10", invalid, false },
        { "2025-06-", invalid, false },
        { "2025-06-10T", invalid, false },
        { "2025-06-10x", invalid, false },
        { "2025-06-10T10", invalid, false },
        { "2025-06-10T10:", invalid, false },
        { "2025-06-10T10:00:", invalid, false },
        { "2025-06-10T10:00:00.", invalid, false },
        { "2025-06-10T10:00:00.Z", invalid, false },
        { "2025-06-10T24:00:01", invalid, false },
        { "2025-06-10T24:01", invalid, false },
        { "2025-06-10T25:00", invalid, false },
        { "2025-06-10T10:60", invalid, false },
        { "2025-06-10T10:00:61", invalid, false },
        { "2025-06-10T10:00Zx", invalid, false },
        { "2025-06-10T10:00z", invalid, false },
        { "2025-06-10T10:00+24:00", invalid, false },
        { "2025-06-10T10:00+02:60", invalid, false },
        { "2025-06-10T10:00+02:00x", invalid, false },
        { "2025-06-10T10:00+020", invalid, false },
        { "2025-06-10T10:00+", invalid, false },
        { "2025-06-10T10:00:00.2147483647Z", invalid, false },
    };
    for (const auto& testCase : cases)
        checkParser(KTL::parseIsoDateTime, testCase);
}

TEST(DateMath, LegacyDate)
{
    const ParseCase cases[] = {
        { "Tue, 10 Jun 2025 10:00:00 GMT+0200", june10 + 8 * hour, false },
        { "10 Jun 2025 10:00 EST", june10 + 15 * hour, false },
        { "June 10, 2025 10:00:00 PDT", june10 + 17 * hour, false },
        { "Jun 10 2025 3:04 pm", june10 + 15 * hour + 4 * minute, true },
        { "Jun 10 2025 12:30 am", june10 + 30 * minute, true },
        { "Jun 10 2025 12:30 PM", june10 + 12 * hour + 30 * minute, true },
        { "6/10/2025", june10, true },
        { "6/10 2025", june10, true },
        { "2025/06/10", june10, true },
        { "2025/6/10 10:00 UTC", june10 + 10 * hour, false },
        { "Jun 10", 960595200000, true },
        { "10 Jun 99", 928972800000, true },
        { "10 Jun 49", 2506896000000, true },
        { "10 Jun 50", -617328000000, true },
        { "(comment (nested)) Jun 10 2025", june10, true },
        { "Jun (a comment) 10 2025", june10, true },
        { "Jun 31 2025", 1751328000000, true },
        { "Jun10 2025", june10, true },
        { "Junk 10 2025", june10, true },
        { "Jun-10-2025", june10, true },
        { "10-Jun-2025", june10, true },
        { "Tuesday 10 june 2025", june10, true },
        { "10 June 2025 at 10:00", june10 + 10 * hour, true },
        { "Jun 10 10:00 2025", june10 + 10 * hour, true },
        { "Jun 10 10:00 2025 GMT", june10 + 10 * hour, false },
        { "Jun 10 2025 10:00 UTC-0530", june10 + 15.5 * hour, false },
        { "Jun 10 2025 10:00 GMT+2", june10 + 8 * hour, false },
        { "Jun 10 2025 10:00 +02:30", june10 + 7.5 * hour, false },
        { "Jun 10 2025 10:00 ut", june10 + 10 * hour, false },
        { "Jun 10 2025 10:00 cdt", june10 + 15 * hour, false },
        // The zone names are tried after "gmt" or "utc" too.
        { "Jun 10 2025 10:00 GMTEST", june10 + 15 * hour, false },
        { "Jun 10 2025 10:00 utcpdt", june10 + 17 * hour, false },
        { "Jun 10 2025 10:00 mars", invalid, true },
        { "Jun 10 2025 10:00:30", june10 + 10 * hour + 30000, true },
        { "Jun 10 2025 23:59:59", june10 + 24 * hour - 1000, true },
        // Malformed.
        { "", invalid, true },
        { " (only a comment) ", invalid, true },
        { "Jun", invalid, true },
        { "10 Jun", invalid, true },
        { "6/10", invalid, true },
        { "6/10/", invalid, true },
        { "6/32/2025", invalid, true },
        { "xyz 10 2025", invalid, true },
        { "Jun 0 2025", invalid, true },
        { "Jun 32 2025", invalid, true },
        { "2025/13/10", invalid, true },
        { "2025-06-10", invalid, true },
        { "Jun 10 2025 13:00 pm", invalid, true },
        { "Jun 10 2025 24:00", invalid, true },
        { "Jun 10 2025 10:60", invalid, true },
        { "Jun 10 2025 10:00:60", invalid, true },
        { "Jun 10 2025 10", invalid, true },
        { "Jun 10 2025 10:00x", invalid, true },
        { "Jun 10 2025 GMT 2026", invalid, true },
        { "Jun 10 2025 10:00 +9999", invalid, true },
        { "Jun 10 2025x", invalid, true },
        { "Jun 10 2025 10:00 2026", invalid, true },
    };
    for (const auto& testCase : cases)
        checkParser(KTL::parseLegacyDate, testCase);
}

TEST(DateMath, DateTimeToMilliseconds)
{
    struct Case {
        int32_t year, month, day, hour, minute, second;
        double milliseconds;
        double expected;
    };
    const Case cases[] = {
        { 1970, 1, 1, 0, 0, 0, 0, 0 },
        { 1969, 12, 31, 23, 59, 59, 999, -1 },
        { 2025, 6, 10, 0, 0, 0, 0, june10 },
        { 2025, 6, 10, 10, 0, 0, 0.5, june10 + 10 * hour + 0.5 },
        { 2000, 3, 1, 0, 0, 0, 0, 951868800000 },
        { 1600, 3, 1, 0, 0, 0, 0, -11670912000000 },
        { 2100, 3, 1, 0, 0, 0, 0, 4107542400000 },
        { -1, 1, 1, 0, 0, 0, 0, -62198755200000 },
        // Fields are not range-checked: they run over.
        { 2025, 1, 32, 0, 0, 0, 0, 1738368000000 },
        { 2025, 6, 9, 24, 0, 0, 0, june10 },
        { 2025, 6, 10, 0, 0, -1, 0, june10 - 1000 },
        { 275760, 9, 13, 0, 0, 0, 0, 8.64e15 },
        { 275760, 9, 13, 0, 0, 0, 1, invalid },
        { -271821, 4, 20, 0, 0, 0, 0, -8.64e15 },
        { -271821, 4, 19, 23, 59, 59, 999, invalid },
        { 2147483646, 1, 1, 0, 0, 0, 0, invalid },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.year << "-" << testCase.month << "-" << testCase.day);
        double value = KTL::dateTimeToMilliseconds(testCase.year, testCase.month, testCase.day, testCase.hour, testCase.minute, testCase.second, testCase.milliseconds);
        if (std::isnan(testCase.expected))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, testCase.expected);
    }
}

TEST(DateMath, ReadDecimalInt)
{
    struct Case {
        const char* text;
        bool succeeds;
        int32_t value;
        size_t consumed;
    };
    const Case cases[] = {
        { "+-5", true, -5, 3 },
        { "2147483646", true, 2147483646, 10 },
        { "2147483647", false, 0, 0 },
        { "-2147483647", true, -2147483647, 11 },
        { "-2147483648", false, 0, 0 },
        { "99999999999999999999", false, 0, 0 },
        { " \t42x", true, 42, 4 },
        { "007", true, 7, 3 },
        { "+7", true, 7, 2 },
        { "-0", true, 0, 2 },
        { "", false, 0, 0 },
        { "+", false, 0, 0 },
        { "-", false, 0, 0 },
        { "--5", false, 0, 0 },
        { "-+5", false, 0, 0 },
        { "x5", false, 0, 0 },
        { "- 5", false, 0, 0 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        std::span<const LChar> text = bytes(testCase.text);
        size_t before = text.size();
        int32_t value = 12345;
        EXPECT_EQ(KTL::readDecimalInt(text, value), testCase.succeeds);
        EXPECT_EQ(value, testCase.succeeds ? testCase.value : 12345);
        EXPECT_EQ(before - text.size(), testCase.consumed);
    }
}

TEST(DateMath, SkipBlanksAndComments)
{
    struct Case {
        const char* text;
        const char* rest;
    };
    const Case cases[] = {
        { "  (a (b) c) x", "x" },
        { " \t\n\v\f\rx", "x" },
        { ") x", ") x" },
        { "(a)(b) )x", ")x" },
        { "(unclosed x", "" },
        { "(a))x", ")x" },
        { "", "" },
        { "x ", "x " },
    };
    for (const auto& testCase : cases) {
        std::span<const LChar> text = bytes(testCase.text);
        KTL::skipBlanksAndComments(text);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data()), text.size()), testCase.rest) << testCase.text;
    }
}

TEST(DateMath, MonthNamesAndLetters)
{
    struct Case {
        const char* text;
        size_t available;
        int month;
    };
    const Case cases[] = {
        { "Jan", 3, 0 },
        { "feb", 3, 1 },
        { "JUNE", 4, 5 },
        { "Junk", 4, 5 },
        { "dec", 3, 11 },
        { "Ju", 2, -1 },
        { "Jun", 2, -1 },
        { "anf", 3, -1 },
        { "xyz", 3, -1 },
        { "j@n", 3, -1 },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KTL::monthFromName(reinterpret_cast<const LChar*>(testCase.text), testCase.available), testCase.month) << testCase.text;

    std::span<const LChar> text = bytes("GMT+1");
    EXPECT_TRUE(KTL::consumeLettersIgnoringCase(text, "gmt"));
    EXPECT_EQ(text.size(), 2u);
    text = bytes("gm");
    EXPECT_FALSE(KTL::consumeLettersIgnoringCase(text, "gmt"));
    EXPECT_EQ(text.size(), 2u);
    text = bytes("gMx");
    EXPECT_FALSE(KTL::consumeLettersIgnoringCase(text, "gmt"));
    text = bytes("Am ");
    EXPECT_TRUE(KTL::consumeLettersIgnoringCase(text, "am"));
    EXPECT_EQ(text.size(), 1u);
}

TEST(DateMath, ParsersReadNothingOutsideTheSpan)
{
    const char* text = "2025-06-10T10:00Zjunk";
    bool localTime;
    EXPECT_EQ(KTL::parseIsoDateTime(bytes(text).first(17), localTime), june10 + 10 * hour);
    EXPECT_EQ(KTL::parseIsoDateTime(bytes(text).first(10), localTime), june10);
    const char* legacy = "Jun 10 2025 10:00 GMTx";
    EXPECT_EQ(KTL::parseLegacyDate(bytes(legacy).first(21), localTime), june10 + 10 * hour);
    EXPECT_FALSE(localTime);
    EXPECT_TRUE(std::isnan(KTL::parseLegacyDate(bytes(legacy), localTime)));
}

} // namespace
