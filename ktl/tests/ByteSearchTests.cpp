#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/StringSearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using StringTestSupport::bytes;
using StringTestSupport::string16;
using StringTestSupport::string8;

// The same text as an 8-bit and a 16-bit body (ASCII input).
struct BothWidths {
    String narrow;
    String wide;
    explicit BothWidths(const char* text)
        : narrow(string8(text))
    {
        std::u16string widened(text, text + strlen(text));
        wide = string16(widened);
    }
};

TEST(ByteSearch, Find8Positions)
{
    std::vector<LChar> buffer(200, 'x');
    for (size_t position : { 0, 15, 16, 17, 31, 47, 48, 60, 63, 64, 65, 127, 199 }) {
        buffer[position] = '!';
        EXPECT_EQ(find8(buffer.data(), '!', buffer.size()), buffer.data() + position) << position;
        // The same byte just past the searched length is not seen.
        EXPECT_EQ(find8(buffer.data(), '!', position), nullptr) << position;
        buffer[position] = 'x';
    }
    EXPECT_EQ(find8(buffer.data(), 'x', 0), nullptr);
    EXPECT_EQ(find8(nullptr, 'x', 0), nullptr);
}

// Every length up to past the head window and every position in it: the
// first occurrence wins, including in the overlapping last block.
TEST(ByteSearch, Find8FirstOccurrenceEverywhere)
{
    std::vector<LChar> buffer(100, 0);
    for (size_t length = 1; length <= 90; ++length) {
        for (size_t first = 0; first < length; ++first) {
            std::fill(buffer.begin(), buffer.end(), 0);
            buffer[first] = 7;
            if (first + 1 < length)
                buffer[length - 1] = 7;
            ASSERT_EQ(find8(buffer.data(), 7, length), buffer.data() + first) << length << " " << first;
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        buffer[length] = 7;
        ASSERT_EQ(find8(buffer.data(), 7, length), nullptr) << length;
    }
}

TEST(ByteSearch, FindEightBitPatternByHash)
{
    BothWidths text("en-u-ca-x");
    for (const String& body : { text.narrow, text.wide }) {
        SCOPED_TRACE(body.is8Bit());
        EXPECT_EQ(body.impl()->find(bytes("-u-"), 0), 2u);
        EXPECT_EQ(body.impl()->find(bytes("-u-"), 2), 2u);
        EXPECT_EQ(body.impl()->find(bytes("-u-"), 3), notFound);
        EXPECT_EQ(body.impl()->find(bytes("-"), 3), 4u);
        EXPECT_EQ(body.impl()->find(bytes("x"), 8), 8u);
        EXPECT_EQ(body.impl()->find(bytes("x"), 9), notFound);
        EXPECT_EQ(body.impl()->find(bytes("en-u-ca-x"), 0), 0u);
        EXPECT_EQ(body.impl()->find(bytes("en-u-ca-xy"), 0), notFound);
        EXPECT_EQ(body.impl()->find(bytes("-u-"), 10), notFound);
        EXPECT_EQ(body.impl()->find(bytes(""), 10), notFound);
    }
    // An empty pattern: the start in an 8-bit body, nothing in a 16-bit one.
    EXPECT_EQ(text.narrow.impl()->find(bytes(""), 4), 4u);
    EXPECT_EQ(text.narrow.impl()->find(bytes(""), 9), 9u);
    EXPECT_EQ(text.wide.impl()->find(bytes(""), 4), notFound);
}

TEST(ByteSearch, HashCollisionIsRejected)
{
    // "Aa" and "BB" have the same base-31 hash: 65 * 31 + 97 = 66 * 31 + 66.
    BothWidths text("xBBxBBAa");
    for (const String& body : { text.narrow, text.wide }) {
        EXPECT_EQ(body.impl()->find(bytes("Aa"), 0), 6u);
        EXPECT_EQ(body.impl()->find(bytes("BB"), 2), 4u);
    }
    BothWidths onlyCollisions("xBBxBB");
    EXPECT_EQ(onlyCollisions.narrow.impl()->find(bytes("Aa"), 0), notFound);
    EXPECT_EQ(onlyCollisions.wide.impl()->find(bytes("Aa"), 0), notFound);
    // A 16-bit unit above 0xFF is never an 8-bit pattern unit, although its
    // contribution to the wrapped hash could match.
    String wide = string16(u"a\u0100b");
    EXPECT_EQ(wide.impl()->find(bytes("a\x01"), 0), notFound);
}

TEST(ByteSearch, FindView)
{
    BothWidths text("abcabc");
    std::u16string bc16 = u"bc";
    for (const String& body : { text.narrow, text.wide }) {
        EXPECT_EQ(body.impl()->find(StringView(bytes("bc"))), 1u);
        EXPECT_EQ(body.impl()->find(StringView(bytes("bc")), 2), 4u);
        EXPECT_EQ(body.impl()->find(StringView(std::span<const UChar>(bc16.data(), 2)), 2), 4u);
        EXPECT_EQ(body.impl()->find(StringView(bytes("c"))), 2u);
        EXPECT_EQ(body.impl()->find(StringView(bytes("")), 3), 3u);
        EXPECT_EQ(body.impl()->find(StringView(bytes(""))), 0u);
        EXPECT_EQ(body.impl()->find(StringView()), notFound);
        EXPECT_EQ(body.impl()->find(StringView(), 0), notFound);
    }
    std::u16string wideUnit = u"\u0163";
    EXPECT_EQ(text.narrow.impl()->find(StringView(std::span<const UChar>(wideUnit.data(), 1))), notFound);
}

TEST(ByteSearch, ReverseFindUnit)
{
    BothWidths text("abcabc");
    for (const String& body : { text.narrow, text.wide }) {
        EXPECT_EQ(body.impl()->reverseFind(u'a', 10), 3u);
        EXPECT_EQ(body.impl()->reverseFind(u'a', 2), 0u);
        EXPECT_EQ(body.impl()->reverseFind(u'a', 3), 3u);
        EXPECT_EQ(body.impl()->reverseFind(u'c', 1), notFound);
        EXPECT_EQ(body.impl()->reverseFind(u'c'), 5u);
        EXPECT_EQ(body.impl()->reverseFind(u'z'), notFound);
    }
    EXPECT_EQ(text.narrow.impl()->reverseFind(u'\u0100'), notFound);
    EXPECT_EQ(text.narrow.impl()->reverseFind(u'\u0161'), notFound);
    EXPECT_EQ(StringImpl::empty()->reverseFind(u'a'), notFound);

    // A 40-unit 16-bit body with its only match in the first 8 units.
    std::u16string forty(40, u'\u0161');
    forty[3] = u'q';
    String body = string16(forty);
    EXPECT_EQ(body.impl()->reverseFind(u'q'), 3u);
    EXPECT_EQ(body.impl()->reverseFind(u'q', 2), notFound);
    // Low bytes alone never match.
    EXPECT_EQ(body.impl()->reverseFind(u'a'), notFound);
}

// Every length, match position and start against a plain backward scan:
// the matches land in the one-by-one top, the vector blocks or the bottom
// remainder.
TEST(ByteSearch, ReverseFindUnitAgreesWithPlainScan)
{
    for (unsigned length = 0; length <= 80; ++length) {
        for (unsigned position = 0; position <= length; ++position) {
            std::string text(length, 'x');
            // A second, lower match: the highest one must win.
            if (position < length)
                text[position] = text[position / 2] = 'y';
            BothWidths bodies(text.c_str());
            for (unsigned start = 0; start <= length + 1; ++start) {
                unsigned end = start < length ? start + 1 : length;
                size_t expected = position < end ? position : position / 2 < end && position < length ? position / 2
                                                                                                      : notFound;
                ASSERT_EQ(bodies.narrow.impl()->reverseFind(u'y', start), expected) << length << " " << position << " " << start;
                ASSERT_EQ(bodies.wide.impl()->reverseFind(u'y', start), expected) << length << " " << position << " " << start;
            }
        }
    }
}

TEST(ByteSearch, ReverseFindPattern)
{
    BothWidths text("abcabc");
    std::u16string bc16 = u"bc";
    StringView bc16View(std::span<const UChar>(bc16.data(), 2));
    for (const String& body : { text.narrow, text.wide }) {
        SCOPED_TRACE(body.is8Bit());
        EXPECT_EQ(body.impl()->reverseFind(StringView(bytes("bc"))), 4u);
        EXPECT_EQ(body.impl()->reverseFind(StringView(bytes("bc")), 3), 1u);
        EXPECT_EQ(body.impl()->reverseFind(bc16View, 3), 1u);
        EXPECT_EQ(body.impl()->reverseFind(bc16View, 0), notFound);
        EXPECT_EQ(body.impl()->reverseFind(StringView(bytes("")), 99), 6u);
        EXPECT_EQ(body.impl()->reverseFind(StringView(bytes("")), 2), 2u);
        EXPECT_EQ(body.impl()->reverseFind(StringView(bytes("a")), 2), 0u);
        EXPECT_EQ(body.impl()->reverseFind(StringView(bytes("abcabca"))), notFound);
        EXPECT_EQ(body.impl()->reverseFind(StringView()), notFound);

        EXPECT_EQ(body.impl()->reverseFind(bytes("bc")), 4u);
        EXPECT_EQ(body.impl()->reverseFind(bytes("bc"), 3), 1u);
        EXPECT_EQ(body.impl()->reverseFind(bytes(""), 99), 6u);
        EXPECT_EQ(body.impl()->reverseFind(bytes("abcabca")), notFound);
    }
    std::u16string wideUnit = u"\u0161";
    EXPECT_EQ(text.narrow.impl()->reverseFind(StringView(std::span<const UChar>(wideUnit.data(), 1))), notFound);
    String wide = string16(u"a\u0161ba\u0161b");
    std::u16string pattern = u"\u0161b";
    EXPECT_EQ(wide.impl()->reverseFind(StringView(std::span<const UChar>(pattern.data(), 2))), 4u);
    EXPECT_EQ(wide.impl()->reverseFind(StringView(std::span<const UChar>(pattern.data(), 1)), 3), 1u);
}

TEST(ByteSearch, AffixesAndMatches)
{
    BothWidths text("abcdef");
    std::u16string cd16 = u"cd";
    StringView cd16View(std::span<const UChar>(cd16.data(), 2));
    for (const String& body : { text.narrow, text.wide }) {
        SCOPED_TRACE(body.is8Bit());
        StringImpl& impl = *body.impl();
        // Null prefixes start every body; null suffixes end none.
        EXPECT_TRUE(impl.startsWith(StringView()));
        EXPECT_FALSE(impl.endsWith(StringView()));
        EXPECT_TRUE(impl.startsWith(StringView(bytes(""))));
        EXPECT_TRUE(impl.endsWith(StringView(bytes(""))));
        EXPECT_TRUE(impl.startsWith(StringView(bytes("abc"))));
        EXPECT_FALSE(impl.startsWith(StringView(bytes("abd"))));
        EXPECT_TRUE(impl.endsWith(StringView(bytes("def"))));
        EXPECT_FALSE(impl.endsWith(StringView(bytes("abcdefg"))));

        EXPECT_TRUE(impl.matchesAt(StringView(bytes("cd")), 2));
        EXPECT_TRUE(impl.matchesAt(cd16View, 2));
        EXPECT_FALSE(impl.matchesAt(StringView(bytes("cd")), 3));
        EXPECT_FALSE(impl.matchesAt(StringView(bytes("ef")), 5));
        EXPECT_FALSE(impl.matchesAt(StringView(bytes("cd")), 7));
        EXPECT_FALSE(impl.matchesAt(StringView(bytes("")), 7));
        EXPECT_TRUE(impl.matchesAt(StringView(bytes("")), 6));
        EXPECT_TRUE(impl.matchesAt(StringView(bytes("ef")), 4));
        EXPECT_FALSE(impl.matchesAt(StringView(bytes("abcdefg")), 0));
        // A position near the top of the range must not wrap around.
        EXPECT_FALSE(impl.matchesAt(StringView(bytes("cd")), 0xffffffffu));

        EXPECT_TRUE(impl.matchesEndingAt(StringView(bytes("cd")), 4));
        EXPECT_TRUE(impl.matchesEndingAt(cd16View, 4));
        EXPECT_FALSE(impl.matchesEndingAt(StringView(bytes("cd")), 1));
        EXPECT_FALSE(impl.matchesEndingAt(StringView(bytes("cd")), 5));
        EXPECT_FALSE(impl.matchesEndingAt(StringView(bytes("ef")), 7));
        EXPECT_TRUE(impl.matchesEndingAt(StringView(bytes("ef")), 6));
        EXPECT_TRUE(impl.matchesEndingAt(StringView(bytes("")), 0));
        EXPECT_FALSE(impl.matchesEndingAt(StringView(bytes("")), 7));
    }
    String wide = string16(u"x\u0161y");
    std::u16string pattern = u"\u0161y";
    EXPECT_TRUE(wide.impl()->matchesAt(StringView(std::span<const UChar>(pattern.data(), 2)), 1));
    EXPECT_FALSE(wide.impl()->matchesAt(StringView(bytes("ay")), 1));
}

} // namespace
