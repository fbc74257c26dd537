#include "ktl/text/JSONString.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

std::string narrow(const StringBuilder& builder)
{
    std::string text;
    for (unsigned i = 0; i < builder.length(); ++i)
        text += static_cast<char>(builder[i]);
    return text;
}

String latin1(const char* text, size_t length)
{
    return String(std::span<const LChar>(reinterpret_cast<const LChar*>(text), length));
}

String latin1(const char* text)
{
    return latin1(text, strlen(text));
}

String utf16(std::initializer_list<UChar> units)
{
    return StringImpl::create(std::span<const UChar>(units.begin(), units.size()));
}

std::string quoted(const String& string)
{
    StringBuilder builder;
    builder.appendQuotedJSONString(string);
    return narrow(builder);
}

TEST(JSONString, NullAndEmpty)
{
    EXPECT_EQ(quoted(String()), "\"\"");
    EXPECT_EQ(quoted(emptyString()), "\"\"");
}

TEST(JSONString, EscapesOfLatin1Units)
{
    struct Case {
        const char* text;
        size_t length;
        const char* expected;
    } cases[] = {
        { "\t\n\r\b\f", 5, "\"\\t\\n\\r\\b\\f\"" },
        { "\0", 1, "\"\\u0000\"" },
        { "\x1f", 1, "\"\\u001f\"" },
        { "\x0b", 1, "\"\\u000b\"" },
        { "\x01\x1a", 2, "\"\\u0001\\u001a\"" },
        { "say \"hi\" \\ bye", 14, "\"say \\\"hi\\\" \\\\ bye\"" },
        { "\x7f\xe9/", 3, "\"\x7f\xe9/\"" },
        { "plain text", 10, "\"plain text\"" },
    };
    for (auto& c : cases) {
        EXPECT_EQ(quoted(latin1(c.text, c.length)), c.expected) << c.expected;
        // The same units as 16-bit text give the same output.
        std::vector<UChar> units(c.text, c.text + c.length);
        for (auto& unit : units)
            unit = static_cast<LChar>(unit);
        EXPECT_EQ(quoted(StringImpl::create(std::span<const UChar>(units))), c.expected) << c.expected;
    }
}

TEST(JSONString, Surrogates)
{
    StringBuilder pair;
    pair.appendQuotedJSONString(utf16({ 0xD83D, 0xDE00 }));
    ASSERT_EQ(pair.length(), 4u);
    EXPECT_EQ(pair[1], 0xD83D);
    EXPECT_EQ(pair[2], 0xDE00);

    EXPECT_EQ(quoted(utf16({ 'a', 0xD83D })), "\"a\\ud83d\"");
    EXPECT_EQ(quoted(utf16({ 0xD83D, 'b' })), "\"\\ud83db\"");
    EXPECT_EQ(quoted(utf16({ 0xDE00 })), "\"\\ude00\"");
    EXPECT_EQ(quoted(utf16({ 0xDE00, 0xD83D })), "\"\\ude00\\ud83d\"");

    StringBuilder mixed;
    mixed.appendQuotedJSONString(utf16({ 0xD83D, 0xD83D, 0xDE00, 0x3042 }));
    ASSERT_EQ(mixed.length(), 1u + 6u + 2u + 1u + 1u);
    EXPECT_EQ(mixed[7], 0xD83D);
    EXPECT_EQ(mixed[8], 0xDE00);
    EXPECT_EQ(mixed[9], 0x3042);
}

TEST(JSONString, WidthAndLength)
{
    StringBuilder builder;
    builder.append(latin1("x="));
    builder.appendQuotedJSONString(latin1("a\"b"));
    EXPECT_TRUE(builder.is8Bit());
    // Old length plus exactly the quoted length: the reservation is given back.
    EXPECT_EQ(builder.length(), 2u + 6u);
    EXPECT_EQ(narrow(builder), "x=\"a\\\"b\"");

    builder.appendQuotedJSONString(utf16({ 'c' }));
    EXPECT_FALSE(builder.is8Bit());
    EXPECT_EQ(narrow(builder), "x=\"a\\\"b\"\"c\"");

    // 8-bit text into a 16-bit builder is widened.
    builder.appendQuotedJSONString(latin1("\xe9\n"));
    EXPECT_EQ(builder.length(), 11u + 5u);
    EXPECT_EQ(builder[12], 0xE9);
    String result = builder.toString();
    EXPECT_EQ(result.length(), 16u);
}

TEST(JSONString, OverflowedBuilderIsLeftAlone)
{
    StringBuilder builder(StringBuilder::OverflowMode::Mark);
    builder.shrink(1);
    ASSERT_TRUE(builder.hasOverflowed());
    builder.appendQuotedJSONString(latin1("text"));
    EXPECT_TRUE(builder.hasOverflowed());
}

TEST(JSONString, WorstCaseReservationThatCannotFit)
{
    // 357,913,941 units: 6n fits 32 signed bits but 6n + 2 does not. The
    // units are never read: the check comes first.
    String huge = StringImpl::createWithoutCopying(std::span<const LChar>(reinterpret_cast<const LChar*>(uintptr_t(0x1000)), size_t(357913941)));
    StringBuilder builder(StringBuilder::OverflowMode::Mark);
    builder.append('x');
    builder.appendQuotedJSONString(huge);
    EXPECT_TRUE(builder.hasOverflowed());

    // Just below, the reservation passes the 8-bit capacity limit.
    String large = StringImpl::createWithoutCopying(std::span<const LChar>(reinterpret_cast<const LChar*>(uintptr_t(0x1000)), size_t(357913940)));
    StringBuilder marked(StringBuilder::OverflowMode::Mark);
    marked.append(latin1("0123456789"));
    marked.appendQuotedJSONString(large);
    EXPECT_TRUE(marked.hasOverflowed());
}

using JSONStringDeathTest = ::testing::Test;

TEST_F(JSONStringDeathTest, CrashBuilderEndsTheProcessOnOverflow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        String huge = StringImpl::createWithoutCopying(std::span<const LChar>(reinterpret_cast<const LChar*>(uintptr_t(0x1000)), size_t(400000000)));
        StringBuilder builder;
        builder.appendQuotedJSONString(huge);
    },
        ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
