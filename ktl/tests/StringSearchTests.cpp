#include "ktl/text/StringSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

StringView view8(const std::string& text)
{
    return StringView(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

StringView view16(const std::u16string& text)
{
    return StringView(std::span<const UChar>(text.data(), text.size()));
}

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::span<const LChar> stringBytes(const std::string& text)
{
    return { reinterpret_cast<const LChar*>(text.data()), text.size() };
}

size_t naiveFind(StringView text, StringView pattern, unsigned start)
{
    if (start > text.length())
        return notFound;
    for (unsigned i = start; i + pattern.length() <= text.length(); ++i) {
        unsigned k = 0;
        while (k < pattern.length() && text[i + k] == pattern[k])
            ++k;
        if (k == pattern.length())
            return i;
    }
    return notFound;
}

size_t naiveReverseFind(StringView text, StringView pattern, unsigned start)
{
    if (pattern.length() > text.length())
        return notFound;
    unsigned i = std::min(start, text.length() - pattern.length());
    while (true) {
        unsigned k = 0;
        while (k < pattern.length() && text[i + k] == pattern[k])
            ++k;
        if (k == pattern.length())
            return i;
        if (!i)
            return notFound;
        --i;
    }
}

// Tables filled with a marker, so a test can see which parts a search built.
struct MarkedTables : StringSearchTables {
    static constexpr int32_t marker = 0x5a5a5a5a;
    MarkedTables() { reset(); }
    void reset()
    {
        std::fill(std::begin(badCharacter), std::end(badCharacter), marker);
        std::fill(std::begin(goodSuffixShift), std::end(goodSuffixShift), marker);
        std::fill(std::begin(suffix), std::end(suffix), marker);
    }
    bool badCharacterBuilt() const { return badCharacter[0] != marker; }
    bool goodSuffixBuilt() const { return goodSuffixShift[0] != marker; }
};

// Every forward search that follows the common rules, on the same inputs.
struct ForwardSearches {
    StringView text;
    StringView pattern;
    unsigned start;
    MarkedTables tables;

    void expectAll(size_t expected, const char* label)
    {
        SCOPED_TRACE(label);
        EXPECT_EQ(text.find(tables, pattern, start), expected);
        EXPECT_EQ(findWithRollingSum(text, pattern, start), expected);
        if (pattern.is8Bit()) {
            EXPECT_EQ(text.find(pattern.span8(), start), expected);
        }
    }
};

TEST(StringSearch, CommonRules)
{
    struct Case {
        const char* text;
        const char* pattern;
        unsigned start;
        size_t expected;
    } cases[] = {
        { "xxab", "ab", 0, 2 },
        { "xxab", "ab", 2, 2 },
        { "xxab", "ab", 3, notFound },
        { "xxab", "ab", 5, notFound },
        { "xxab", "", 4, 4 },
        { "xxab", "", 5, notFound },
        { "xxab", "", 0, 0 },
        { "", "", 0, 0 },
        { "", "a", 0, notFound },
        { "ab", "abc", 0, notFound },
        { "xxab", "b", 0, 3 },
        { "xxab", "b", 4, notFound },
        { "xxab", "x", 1, 1 },
        { "abcabc", "abc", 1, 3 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " / " << c.pattern << " from " << c.start);
        std::string text = c.text;
        std::string pattern = c.pattern;
        std::u16string text16 = widen(text);
        std::u16string pattern16 = widen(pattern);
        ForwardSearches { view8(text), view8(pattern), c.start, {} }.expectAll(c.expected, "8/8");
        ForwardSearches { view8(text), view16(pattern16), c.start, {} }.expectAll(c.expected, "8/16");
        ForwardSearches { view16(text16), view8(pattern), c.start, {} }.expectAll(c.expected, "16/8");
        ForwardSearches { view16(text16), view16(pattern16), c.start, {} }.expectAll(c.expected, "16/16");
    }
}

TEST(StringSearch, SixteenBitPatternInEightBitText)
{
    std::string text(100, 'x');
    text += "a\xC9z";
    MarkedTables tables;
    // Units that fit in 8 bits are found, also by their full value.
    std::u16string fits = u"a\u00C9z";
    EXPECT_EQ(view8(text).find(tables, view16(fits), 0), 100u);
    std::u16string single = u"\u00C9";
    EXPECT_EQ(view8(text).find(tables, view16(single), 0), 101u);
    // A unit of 0x100 or more never matches, not even by its low byte.
    for (std::u16string pattern : { std::u16string(u"\u0161"), std::u16string(u"a\u01C9z"), std::u16string(u"xxxxxxxxxa\u0100") }) {
        EXPECT_EQ(view8(text).find(tables, view16(pattern), 0), notFound);
        EXPECT_EQ(findWithRollingSum(view8(text), view16(pattern), 0), notFound);
    }
    EXPECT_FALSE(tables.badCharacterBuilt());
}

TEST(StringSearch, SixteenBitUnitsSharingLowBytes)
{
    // 0x161 and 0x61 share their low byte, the index of the bad-character
    // table: the shared entry must only shorten shifts, never skip a match.
    std::u16string text;
    for (int i = 0; i < 40; ++i)
        text += u"a\u0161\u0161b";
    text += u"a\u0161ab\u0161\u0161b";
    std::u16string pattern = u"a\u0161ab\u0161\u0161b";
    MarkedTables tables;
    EXPECT_EQ(view16(text).find(tables, view16(pattern), 0), naiveFind(view16(text), view16(pattern), 0));
    EXPECT_EQ(view16(text).find(tables, view16(pattern), 0), 160u);

    std::string pattern8 = "ab";
    std::u16string text2 = u"\u0161\u0162" + std::u16string(60, u'\u0162') + u"\u0161ab";
    EXPECT_EQ(view16(text2).find(tables, view8(pattern8), 0), 63u);
}

// Many first-and-last candidates that fail in the middle push the search to
// Horspool's table; Horspool reading much and skipping little pushes it on to
// the full Boyer-Moore tables. The answer stays the first occurrence.
TEST(StringSearch, SwitchesStrategiesAndKeepsFirstOccurrence)
{
    {
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "acb";
        text += "aXbaXb";
        MarkedTables tables;
        EXPECT_EQ(view8(text).find(tables, view8("aXb"), 0), 120u);
        EXPECT_TRUE(tables.badCharacterBuilt());
        EXPECT_EQ(tables.badCharacter['a'], 0);
        EXPECT_EQ(tables.badCharacter['X'], 1);
        EXPECT_EQ(tables.badCharacter['b'], -1);
        EXPECT_EQ(tables.badCharacter['z'], -1);
        EXPECT_FALSE(tables.goodSuffixBuilt());
    }
    {
        std::string pattern = std::string(20, 'a');
        pattern[0] = 'b';
        std::string text;
        for (int i = 0; i < 20; ++i)
            text.append("bc").append(18, 'a');
        text += std::string(200, 'a') + pattern + pattern;
        for (bool wide : { false, true }) {
            SCOPED_TRACE(wide);
            MarkedTables tables;
            std::u16string text16 = widen(text);
            StringView textView = wide ? view16(text16) : view8(text);
            EXPECT_EQ(textView.find(tables, view8(pattern), 0), text.size() - 40);
            EXPECT_TRUE(tables.badCharacterBuilt());
            EXPECT_TRUE(tables.goodSuffixBuilt());
        }
    }
    {
        // Many repetitions of aaab, searched for a pattern ending in b that
        // matches them far into its middle.
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "aaab";
        text += "aaaab";
        std::string pattern = "aabaaabaaaab";
        MarkedTables tables;
        EXPECT_EQ(view8(text).find(tables, view8(pattern), 0), 1193u);
        EXPECT_TRUE(tables.badCharacterBuilt());
        EXPECT_EQ(view8(text).find(tables, view8(pattern), 1194), notFound);
        EXPECT_EQ(naiveFind(view8(text), view8(pattern), 0), 1193u);
    }
}

TEST(StringSearch, ShortPatternsBuildNoTables)
{
    std::string text = std::string(500, 'x') + "needle";
    MarkedTables tables;
    EXPECT_EQ(view8(text).find(tables, view8("needle"), 0), 500u);
    EXPECT_EQ(view8(text).find(tables, view8("n"), 0), 500u);
    EXPECT_FALSE(tables.badCharacterBuilt());
    EXPECT_FALSE(tables.goodSuffixBuilt());
}

TEST(StringSearch, PatternLongerThanTheTables)
{
    std::mt19937 random(7);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "ab"[random() % 2];
    // 300 units: only the last 250 enter the tables. A copy of the pattern
    // differing only in its first units sits before the real occurrence.
    std::string pattern = text.substr(2000, 300);
    std::string decoy = pattern;
    decoy[0] = decoy[0] == 'a' ? 'b' : 'a';
    decoy[10] = decoy[10] == 'a' ? 'b' : 'a';
    text.replace(500, 300, decoy);
    for (int i = 0; i < 20; ++i)
        text.replace(100 + i * 15, 8, "abababab");

    MarkedTables tables;
    size_t expected = naiveFind(view8(text), view8(pattern), 0);
    ASSERT_NE(expected, notFound);
    EXPECT_EQ(view8(text).find(tables, view8(pattern), 0), expected);
    std::u16string text16 = widen(text);
    std::u16string pattern16 = widen(pattern);
    EXPECT_EQ(view16(text16).find(tables, view16(pattern16), 0), expected);
    EXPECT_EQ(view16(text16).find(tables, view8(pattern), 0), expected);
    if (tables.badCharacterBuilt()) {
        // Units absent from the tabled part point just before it.
        EXPECT_EQ(tables.badCharacter['z'], 49);
    }
}

TEST(StringSearch, MismatchBeforeTheTabledPart)
{
    // The pattern is b followed by 299 a's: in a run of a's every alignment
    // fails on its first unit, outside the tabled part, and must then move by
    // exactly one. Failed candidates first push the search to the tables.
    std::string pattern(300, 'a');
    pattern[0] = 'b';
    std::string text;
    for (int i = 0; i < 20; ++i)
        text.append("bc").append(298, 'a');
    text += std::string(1001, 'a') + pattern;
    std::u16string text16 = widen(text);
    std::u16string pattern16 = widen(pattern);
    MarkedTables tables;
    EXPECT_EQ(view8(text).find(tables, view8(pattern), 0), text.size() - 300);
    EXPECT_TRUE(tables.goodSuffixBuilt());
    EXPECT_EQ(view16(text16).find(tables, view16(pattern16), 0), text.size() - 300);
    EXPECT_EQ(view16(text16).find(tables, view8(pattern), 0), text.size() - 300);
}

// Random texts over small alphabets exercise every strategy and width
// combination against a plain search.
TEST(StringSearch, AgreesWithPlainSearch)
{
    std::mt19937 random(12345);
    const std::u16string alphabets[] = { u"ab", u"abc", u"a\u00e1b", u"a\u0161b\u0100" };
    MarkedTables tables;
    for (int iteration = 0; iteration < 1500; ++iteration) {
        const std::u16string& alphabet = alphabets[iteration % 4];
        size_t length = random() % 700;
        std::u16string text;
        for (size_t i = 0; i < length; ++i)
            text += alphabet[random() % alphabet.size()];
        std::u16string pattern;
        size_t patternLength = 1 + random() % (iteration % 5 ? 24 : 320);
        if (length > patternLength && random() % 2) {
            pattern = text.substr(random() % (length - patternLength), patternLength);
            if (random() % 2)
                pattern[random() % patternLength] = alphabet[random() % alphabet.size()];
        } else {
            for (size_t i = 0; i < patternLength; ++i)
                pattern += alphabet[random() % alphabet.size()];
        }
        unsigned start = random() % 4 ? 0 : random() % (length + 2);

        bool latin1 = alphabet.find_first_of(u"\u0161\u0100") == std::u16string::npos;
        std::string text8(text.begin(), text.end());
        std::string pattern8(pattern.begin(), pattern.end());
        std::vector<std::pair<StringView, StringView>> combinations { { view16(text), view16(pattern) } };
        if (latin1) {
            combinations.push_back({ view8(text8), view8(pattern8) });
            combinations.push_back({ view8(text8), view16(pattern) });
            combinations.push_back({ view16(text), view8(pattern8) });
        }

        for (auto [textView, patternView] : combinations) {
            size_t expected = naiveFind(textView, patternView, start);
            ASSERT_EQ(textView.find(tables, patternView, start), expected) << "iteration " << iteration;
            ASSERT_EQ(findWithRollingSum(textView, patternView, start), expected) << "iteration " << iteration;
            unsigned reverseStart = random() % 3 ? 0xffffffffu : random() % (length + 2);
            ASSERT_EQ(textView.reverseFind(patternView, reverseStart), naiveReverseFind(textView, patternView, reverseStart)) << "iteration " << iteration;
        }
    }
}

TEST(StringSearch, ReverseFind)
{
    std::string abab = "abab";
    EXPECT_EQ(view8(abab).reverseFind(view8("ab")), 2u);
    EXPECT_EQ(view8(abab).reverseFind(view8("ab"), 1), 0u);
    EXPECT_EQ(view8(abab).reverseFind(view8("ab"), 0), 0u);
    EXPECT_EQ(view8(abab).reverseFind(view8("ba"), 0), notFound);
    EXPECT_EQ(view8(abab).reverseFind(view8("abab"), 0), 0u);
    EXPECT_EQ(view8(abab).reverseFind(view8("ababa")), notFound);
    // Empty patterns: the smaller of start and length.
    EXPECT_EQ(view8(abab).reverseFind(view8(""), 2), 2u);
    EXPECT_EQ(view8(abab).reverseFind(view8(""), 99), 4u);
    // Null views are never searched, not even for an empty pattern.
    EXPECT_EQ(StringView().reverseFind(view8("")), notFound);
    EXPECT_EQ(view8(abab).reverseFind(StringView()), notFound);

    EXPECT_EQ(view8(abab).reverseFind(stringBytes("ab")), 2u);
    EXPECT_EQ(view8(abab).reverseFind(stringBytes("ab"), 1), 0u);
    EXPECT_EQ(view8(abab).reverseFind(stringBytes(""), 3), 3u);
    EXPECT_EQ(view8(abab).reverseFind(std::span<const LChar>()), 4u);
    EXPECT_EQ(view8(abab).reverseFind(stringBytes("abcab")), notFound);

    std::u16string text16 = u"\u0161ab\u0161ab";
    EXPECT_EQ(view16(text16).reverseFind(stringBytes("ab")), 4u);
    EXPECT_EQ(view16(text16).reverseFind(view16(u"\u0161a"), 2), 0u);
}

TEST(StringSearch, IgnoringASCIICase)
{
    std::string xhello = "xhello";
    EXPECT_EQ(findIgnoringASCIICase(view8(xhello), view8("HeLLo"), 0), 1u);
    EXPECT_EQ(findIgnoringASCIICase(view8(xhello), view8("HeLLo"), 2), notFound);
    EXPECT_EQ(findIgnoringASCIICase(view8(xhello), view8(""), 3), 3u);
    EXPECT_EQ(findIgnoringASCIICase(view8(xhello), view8(""), 9), 6u);
    EXPECT_EQ(findIgnoringASCIICase(view8(xhello), view8("x"), 7), notFound);
    EXPECT_EQ(findIgnoringASCIICase(view8(xhello), view8("xhellox"), 0), notFound);

    // Only A-Z fold: not Latin-1 letters, not the neighbours of the ranges.
    std::string latin1 = "\xE9";
    EXPECT_EQ(findIgnoringASCIICase(view8(latin1), view8("\xC9"), 0), notFound);
    std::string neighbours = "@[`{";
    EXPECT_EQ(findIgnoringASCIICase(view8(neighbours), view8("`"), 0), 2u);
    EXPECT_EQ(findIgnoringASCIICase(view8(neighbours), view8("{"), 0), 3u);

    std::string highBytes(20, '\xC1');
    EXPECT_EQ(findIgnoringASCIICase(view8(highBytes), view8(std::string(16, '\xE1')), 0), notFound);
    EXPECT_EQ(findIgnoringASCIICase(view8(highBytes), view8(std::string(16, '\xC1')), 3), 3u);

    // Long patterns take the vector compares (the last block overlapping);
    // the difference is placed in that last block.
    std::string text = std::string(30, 'q') + "The Quick Brown Fox Jumps";
    std::string pattern = "the quick brown fox jumps";
    std::string wrong = "the quick brown fox jumpz";
    std::u16string text16 = widen(text);
    std::u16string pattern16 = widen(pattern);
    std::u16string wrong16 = widen(wrong);
    EXPECT_EQ(findIgnoringASCIICase(view8(text), view8(pattern), 0), 30u);
    EXPECT_EQ(findIgnoringASCIICase(view8(text), view8(wrong), 0), notFound);
    EXPECT_EQ(findIgnoringASCIICase(view16(text16), view16(pattern16), 0), 30u);
    EXPECT_EQ(findIgnoringASCIICase(view16(text16), view16(wrong16), 0), notFound);
    EXPECT_EQ(findIgnoringASCIICase(view8(text), view16(pattern16), 0), 30u);
    EXPECT_EQ(findIgnoringASCIICase(view16(text16), view8(pattern), 0), 30u);
    EXPECT_EQ(findIgnoringASCIICase(view16(text16), view8(wrong), 0), notFound);

    // 16-bit units whose low byte is a letter do not fold.
    std::u16string wide = u"\u0141\u0161";
    EXPECT_EQ(findIgnoringASCIICase(view16(wide), view16(u"\u0161\u0161"), 0), notFound);
    std::u16string wideLong = u"xx\u0141BCDEFGHIJ";
    EXPECT_EQ(findIgnoringASCIICase(view16(wideLong), view16(u"\u0161bcdefghij"), 0), notFound);
    EXPECT_EQ(findIgnoringASCIICase(view16(wideLong), view16(u"\u0141bcdefghij"), 0), 2u);
}

std::vector<std::string> pieces(StringViewSplit split)
{
    std::vector<std::string> result;
    for (StringView piece : split) {
        std::string text;
        for (unsigned i = 0; i < piece.length(); ++i)
            text += static_cast<char>(piece[i]);
        result.push_back(text);
    }
    return result;
}

TEST(StringSearch, Split)
{
    using Pieces = std::vector<std::string>;
    struct Case {
        const char* text;
        Pieces withoutEmpty;
        Pieces withEmpty;
    } cases[] = {
        { "a,,b", { "a", "b" }, { "a", "", "b" } },
        { ",a,", { "a" }, { "", "a", "" } },
        { ",,", {}, { "", "", "" } },
        { "", {}, { "" } },
        { "abc", { "abc" }, { "abc" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        std::u16string text16 = widen(text);
        EXPECT_EQ(pieces(view8(text).split(',')), c.withoutEmpty);
        EXPECT_EQ(pieces(view8(text).splitAllowingEmptyEntries(',')), c.withEmpty);
        EXPECT_EQ(pieces(view16(text16).split(',')), c.withoutEmpty);
        EXPECT_EQ(pieces(view16(text16).splitAllowingEmptyEntries(',')), c.withEmpty);
    }

    // Separators far into long text, past the vector head of the search.
    std::string longText = std::string(70, 'a') + "," + std::string(100, 'b') + ",";
    EXPECT_EQ(pieces(view8(longText).split(',')), (Pieces { std::string(70, 'a'), std::string(100, 'b') }));
    std::u16string longText16 = widen(longText);
    EXPECT_EQ(pieces(view16(longText16).splitAllowingEmptyEntries(',')), (Pieces { std::string(70, 'a'), std::string(100, 'b'), "" }));

    // A separator above 0xFF never occurs in 8-bit text, even by its low byte.
    std::string commas = "a,b";
    EXPECT_EQ(pieces(view8(commas).split(0x12c)), (Pieces { "a,b" }));
}

} // namespace
