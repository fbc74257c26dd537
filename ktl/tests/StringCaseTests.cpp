#include "ktl/text/StringImpl.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <unicode/ustring.h>
#include <vector>

namespace {

String text8(std::initializer_list<LChar> units)
{
    return String(std::span<const LChar>(units.begin(), units.size()));
}

String text8(const char* text)
{
    return String(std::span<const LChar>(reinterpret_cast<const LChar*>(text), strlen(text)));
}

String text16(std::initializer_list<UChar> units)
{
    return String(std::span<const UChar>(units.begin(), units.size()));
}

String text16(const char* text)
{
    std::vector<UChar> units(text, text + strlen(text));
    return String(std::span<const UChar>(units.data(), units.size()));
}

std::vector<UChar> unitsOf(const String& string)
{
    std::vector<UChar> units;
    for (unsigned i = 0; i < string.length(); ++i)
        units.push_back(string[i]);
    return units;
}

// The same units, and the width the result should have.
void expectText(const String& result, std::initializer_list<UChar> units, bool is8Bit)
{
    ASSERT_FALSE(result.isNull());
    EXPECT_EQ(unitsOf(result), std::vector<UChar>(units));
    EXPECT_EQ(result.is8Bit(), is8Bit);
}

TEST(StringCase, Lowercase8From)
{
    String hello = text8("HeLLo");
    expectText(hello.impl()->lowercase8From(0), { 'h', 'e', 'l', 'l', 'o' }, true);
    // Units before the index are the caller's: copied as they are.
    expectText(hello.impl()->lowercase8From(2), { 'H', 'e', 'l', 'l', 'o' }, true);
    // Latin-1 letters lowercase within Latin-1; the multiplication sign stays.
    expectText(text8({ 0xC0, 0xD7, 0xDE, 'A' }).impl()->lowercase8From(0), { 0xE0, 0xD7, 0xFE, 'a' }, true);

    // Long text, mixing whole ASCII blocks and blocks with Latin-1 letters.
    std::string longText = "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{ \xC9TAT \xC0 LA PLAGE, N\xC9 \xC0 PARIS";
    String input = text8(longText.c_str());
    String lowered = input.impl()->lowercase8From(0);
    ASSERT_EQ(lowered.length(), longText.size());
    EXPECT_TRUE(lowered.is8Bit());
    for (unsigned i = 0; i < lowered.length(); ++i) {
        LChar c = static_cast<LChar>(longText[i]);
        LChar expected = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c | 0x20 : c;
        EXPECT_EQ(lowered[i], expected) << "at " << i;
    }
}

TEST(StringCase, Lowercase16From)
{
    String lower = text16("already lowercase text, all ascii");
    EXPECT_EQ(lower.impl()->lowercase16From(0).impl(), lower.impl());
    String upper = text16("ABC");
    EXPECT_EQ(upper.impl()->lowercase16From(3).impl(), upper.impl());
    String abc = upper.impl()->lowercase16From(0);
    EXPECT_NE(abc.impl(), upper.impl());
    expectText(abc, { 'a', 'b', 'c' }, false);
    expectText(text16("ABC-DEF").impl()->lowercase16From(4), { 'A', 'B', 'C', '-', 'd', 'e', 'f' }, false);

    // Non-ASCII text goes to ICU, which may lengthen it: U+0130 becomes i and
    // a combining dot.
    expectText(text16({ 'I', 0x130, 'X' }).impl()->lowercase16From(0), { 'i', 'i', 0x307, 'x' }, false);
    expectText(text16({ 0x391, 0x3A3, 'Q' }).impl()->lowercase16From(0), { 0x3B1, 0x3C3, 'q' }, false);
    // Sigma lowercases by context (final or not) in the root locale too.
    expectText(text16({ 0x391, 0x3A3 }).impl()->lowercase16From(0), { 0x3B1, 0x3C2 }, false);
    expectText(text16({ 0x3A3, 0x391 }).impl()->lowercase16From(0), { 0x3C3, 0x3B1 }, false);
}

TEST(StringCase, Uppercase8From)
{
    String hello = text8("hello");
    expectText(hello.impl()->uppercase8From(0), { 'H', 'E', 'L', 'L', 'O' }, true);
    expectText(hello.impl()->uppercase8From(3), { 'h', 'e', 'l', 'L', 'O' }, true);
    expectText(text8("").impl()->uppercase8From(0), {}, true);

    struct Case {
        std::initializer_list<LChar> input;
        std::initializer_list<UChar> expected;
        bool is8Bit;
    };
    const Case cases[] = {
        // Sharp s expands without widening.
        { { 's', 't', 'r', 'a', 0xDF, 'e' }, { 'S', 'T', 'R', 'A', 'S', 'S', 'E' }, true },
        { { 0xDF, 0xDF }, { 'S', 'S', 'S', 'S' }, true },
        { { 0xE9, 't', 0xE9 }, { 0xC9, 'T', 0xC9 }, true },
        { { 0xF7, 0xE0 }, { 0xF7, 0xC0 }, true },
        // y with diaeresis and micro sign leave Latin-1: the text goes 16-bit.
        { { 0xFF }, { 0x178 }, false },
        { { 'a', 0xB5 }, { 'A', 0x39C }, false },
        { { 0xDF, 0xFF }, { 'S', 'S', 0x178 }, false },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&test - cases));
        expectText(text8(test.input).impl()->uppercase8From(0), test.expected, test.is8Bit);
    }
}

TEST(StringCase, Uppercase16FromAndWidened)
{
    String mixed = text16({ 'a', 0xDF, 0xFB01, 'z' });
    expectText(mixed.impl()->uppercase16From(mixed.impl()->span16(), 0), { 'A', 'S', 'S', 'F', 'I', 'Z' }, false);
    String ascii = text16("abc def");
    expectText(ascii.impl()->uppercase16From(ascii.impl()->span16(), 4), { 'a', 'b', 'c', ' ', 'D', 'E', 'F' }, false);
    expectText(text16({ 0x3B1, 0x3C2 }).impl()->uppercaseWidened(), { 0x391, 0x3A3 }, false);

    // 8-bit text, more than the 32 units kept inline while widening.
    std::string longText(40, 'q');
    longText += "\xFF";
    String widened = text8(longText.c_str()).impl()->uppercaseWidened();
    ASSERT_EQ(widened.length(), 41u);
    EXPECT_FALSE(widened.is8Bit());
    EXPECT_EQ(widened[0], 'Q');
    EXPECT_EQ(widened[39], 'Q');
    EXPECT_EQ(widened[40], 0x178);
}

// Every length around the 16-byte blocks and every position of the one
// letter to change, in both widths: the block and the tail paths must agree.
TEST(StringCase, ASCIIBlocksAndTails)
{
    for (unsigned length = 1; length <= 40; ++length) {
        for (unsigned position = 0; position < length; ++position) {
            std::string lower(length, 'x');
            lower[position] = 'm';
            std::string upper(length, 'X');
            upper[position] = 'M';
            SCOPED_TRACE(testing::Message() << "length " << length << ", position " << position);

            String narrow = text8(upper.c_str());
            String wide = text16(upper.c_str());
            EXPECT_TRUE(narrow.impl()->lowercase8From(0) == text8(lower.c_str()));
            EXPECT_TRUE(wide.impl()->lowercase16From(0) == text8(lower.c_str()));
            EXPECT_TRUE(narrow.impl()->asciiLowercase() == text8(lower.c_str()));
            EXPECT_TRUE(wide.impl()->asciiLowercase() == text8(lower.c_str()));

            String narrowLower = text8(lower.c_str());
            String wideLower = text16(lower.c_str());
            EXPECT_TRUE(narrowLower.impl()->uppercase8From(0) == text8(upper.c_str()));
            EXPECT_TRUE(wideLower.impl()->uppercase16From(wideLower.impl()->span16(), 0) == text8(upper.c_str()));
            EXPECT_TRUE(narrowLower.impl()->asciiUppercase() == text8(upper.c_str()));
            EXPECT_TRUE(wideLower.impl()->asciiUppercase() == text8(upper.c_str()));

            // One letter to change, found wherever it is.
            std::string oneUpper(length, 'x');
            oneUpper[position] = 'Q';
            String single = text16(oneUpper.c_str());
            String singleResult = single.impl()->asciiLowercase();
            EXPECT_NE(singleResult.impl(), single.impl());
            std::string oneLowered(length, 'x');
            oneLowered[position] = 'q';
            EXPECT_TRUE(singleResult == text8(oneLowered.c_str()));
            String singleLowered = single.impl()->lowercase16From(0);
            EXPECT_TRUE(singleLowered == singleResult);
        }
    }
}

// Every ASCII unit, in every lane of a block: the letter ranges end exactly at
// 'A'-'Z' and 'a'-'z' ('@', '[', '`' and '{' stay as they are).
TEST(StringCase, EveryASCIIUnitInEveryLane)
{
    for (unsigned shift = 0; shift < 16; ++shift) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        std::vector<LChar> bytes;
        for (unsigned i = 0; i < 128 + shift; ++i)
            bytes.push_back(static_cast<LChar>((i + 128 - shift) % 128));
        std::vector<UChar> lower;
        std::vector<UChar> upper;
        for (LChar c : bytes) {
            lower.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
            upper.push_back(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        String narrow = String(std::span<const LChar>(bytes.data(), bytes.size()));
        std::vector<UChar> units(bytes.begin(), bytes.end());
        String wide = String(std::span<const UChar>(units.data(), units.size()));
        for (const String& input : { narrow, wide }) {
            EXPECT_EQ(unitsOf(input.impl()->asciiLowercase()), lower);
            EXPECT_EQ(unitsOf(input.impl()->asciiUppercase()), upper);
        }
        EXPECT_EQ(unitsOf(narrow.impl()->lowercase8From(0)), lower);
        EXPECT_EQ(unitsOf(narrow.impl()->uppercase8From(0)), upper);
        EXPECT_EQ(unitsOf(wide.impl()->lowercase16From(0)), lower);
        EXPECT_EQ(unitsOf(wide.impl()->uppercase16From(wide.impl()->span16(), 0)), upper);
    }
}

// Non-ASCII units in any block send the text to ICU or the Latin-1 path.
TEST(StringCase, NonASCIIInEveryBlockPosition)
{
    for (unsigned length = 1; length <= 36; ++length) {
        for (unsigned position = 0; position < length; ++position) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", position " << position);
            std::vector<UChar> units(length, 'a');
            units[position] = 0xE9;
            String wide = String(std::span<const UChar>(units.data(), units.size()));
            std::vector<UChar> expected(length, 'A');
            expected[position] = 0xC9;
            String upper = wide.impl()->uppercase16From(wide.impl()->span16(), 0);
            EXPECT_EQ(unitsOf(upper), expected);

            std::vector<LChar> bytes(length, 'a');
            bytes[position] = 0xE9;
            String narrow = String(std::span<const LChar>(bytes.data(), bytes.size()));
            String narrowUpper = narrow.impl()->uppercase8From(0);
            EXPECT_TRUE(narrowUpper.is8Bit());
            EXPECT_EQ(unitsOf(narrowUpper), expected);

            std::vector<UChar> capitals(length, 'A');
            capitals[position] = 0xC9;
            String wideCapitals = String(std::span<const UChar>(capitals.data(), capitals.size()));
            std::vector<UChar> lowered(length, 'a');
            lowered[position] = 0xE9;
            EXPECT_EQ(unitsOf(wideCapitals.impl()->lowercase16From(0)), lowered);
        }
    }
}

TEST(StringCase, ASCIIOnlyConversions)
{
    String mixed = text16({ 'A', 'B', 'C', 0xC0 });
    expectText(mixed.impl()->asciiLowercase(), { 'a', 'b', 'c', 0xC0 }, false);
    expectText(text8({ 'A', 0xC0 }).impl()->asciiLowercase(), { 'a', 0xC0 }, true);
    expectText(text8("usd").impl()->asciiUppercase(), { 'U', 'S', 'D' }, true);
    expectText(text8({ 0xE9, 'x' }).impl()->asciiUppercase(), { 0xE9, 'X' }, true);

    // Nothing to change: the body itself, one more reference.
    for (const String& same : { text8("abc"), text16("abc-1"), emptyString() }) {
        uint32_t count = same.impl()->refCount();
        String result = same.impl()->asciiLowercase();
        EXPECT_EQ(result.impl(), same.impl());
        if (!same.impl()->isStatic()) {
            EXPECT_EQ(same.impl()->refCount(), count + 2);
        }
    }
    for (const String& same : { text8("USD"), text16({ 'U', 0xE9 }), emptyString() })
        EXPECT_EQ(same.impl()->asciiUppercase().impl(), same.impl());
}

TEST(StringCaseDeathTest, StartIndexBeyondTheLength)
{
    String narrow = text8("abc");
    String wide = text16("abc");
    EXPECT_DEATH(narrow.impl()->lowercase8From(4), "");
    EXPECT_DEATH(narrow.impl()->uppercase8From(4), "");
    EXPECT_DEATH(wide.impl()->uppercase16From(wide.impl()->span16(), 4), "");
    // Lowercasing 16-bit text from the end or beyond changes nothing.
    EXPECT_EQ(wide.impl()->lowercase16From(7).impl(), wide.impl());
}

} // namespace
