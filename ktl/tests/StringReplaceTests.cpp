#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/StringSearch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

using StringTestSupport::bytes;
using StringTestSupport::string16;
using StringTestSupport::string8;

bool hasUnits(const String& string, std::u16string_view expected)
{
    if (string.length() != expected.size())
        return false;
    for (unsigned i = 0; i < expected.size(); ++i) {
        if (string[i] != expected[i])
            return false;
    }
    return true;
}

TEST(StringReplace, Substring)
{
    String text = string8("abcdef");
    StringImpl& body = *text.impl();
    struct Case {
        unsigned start;
        unsigned length;
        const char* expected;
    } copies[] = {
        { 2, 3, "cde" },
        { 1, 100, "bcdef" },
        { 1, 5, "bcdef" },
        { 5, 1, "f" },
        { 0, 5, "abcde" },
        { 3, 0xffffffffu, "def" },
    };
    for (auto& c : copies) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
        String result = body.substring(c.start, c.length);
        EXPECT_TRUE(result.is8Bit());
        EXPECT_EQ(result, string8(c.expected));
        // A fresh copy that does not keep the input alive.
        EXPECT_EQ(result.impl()->bufferKind(), StringImpl::BufferKind::Internal);
        EXPECT_NE(result.impl(), &body);
    }
    uint32_t countBefore = body.refCount();
    for (unsigned length : { 6u, 7u, 0xffffffffu }) {
        String whole = body.substring(0, length);
        EXPECT_EQ(whole.impl(), &body);
        EXPECT_EQ(body.refCount(), countBefore + StringImpl::s_refCountIncrement);
    }
    const std::pair<unsigned, unsigned> emptyRanges[] = { { 6, 1 }, { 7, 3 }, { 2, 0 }, { 0, 0 }, { 0xffffffffu, 0xffffffffu } };
    for (auto [start, length] : emptyRanges)
        EXPECT_EQ(body.substring(start, length).impl(), StringImpl::empty()) << start << "+" << length;
    EXPECT_EQ(StringImpl::empty()->substring(0, 5).impl(), StringImpl::empty());

    String wide = string16(u"a\u0161cd");
    String wideResult = wide.impl()->substring(0, 2);
    EXPECT_FALSE(wideResult.is8Bit());
    EXPECT_TRUE(hasUnits(wideResult, u"a\u0161"));
    // The copy keeps the input's width even when its units would fit 8 bits.
    String wideLatin1 = wide.impl()->substring(2, 2);
    EXPECT_FALSE(wideLatin1.is8Bit());
    EXPECT_TRUE(hasUnits(wideLatin1, u"cd"));
}

TEST(StringReplace, SubstringOfSubstringBody)
{
    String base = string8("0123456789abcdefghij");
    String shared = StringImpl::createSubstringSharingImpl(*base.impl(), 5, 13);
    String copy = shared.impl()->substring(1, 3);
    EXPECT_EQ(copy, string8("678"));
    EXPECT_EQ(copy.impl()->bufferKind(), StringImpl::BufferKind::Internal);
}

TEST(StringReplace, ReplaceUnitKeepsTheBodyWhenNothingChanges)
{
    String narrow = string8("banana");
    String wide = string16(u"b\u0161n");
    for (const String& text : { narrow, wide }) {
        StringImpl& body = *text.impl();
        EXPECT_EQ(body.replace(u'a', u'a').impl(), &body);
        EXPECT_EQ(body.replace(u'z', u'y').impl(), &body);
        EXPECT_EQ(body.replace(u'z', bytes("yy")).impl(), &body);
    }
    // A target above 0xFF in an 8-bit body, even one whose low byte occurs.
    EXPECT_EQ(narrow.impl()->replace(u'\u0161', u'x').impl(), narrow.impl());
    EXPECT_EQ(narrow.impl()->replace(u'\u0161', bytes("x")).impl(), narrow.impl());
    EXPECT_EQ(StringImpl::empty()->replace(u'a', u'b').impl(), StringImpl::empty());
    EXPECT_EQ(StringImpl::empty()->replace(u'a', bytes("b")).impl(), StringImpl::empty());
}

TEST(StringReplace, ReplaceUnitByUnit)
{
    String dash = string8("a-b");
    String wideDash = dash.impl()->replace(u'-', u'\u2013');
    EXPECT_FALSE(wideDash.is8Bit());
    EXPECT_TRUE(hasUnits(wideDash, u"a\u2013b"));
    String plus = dash.impl()->replace(u'-', u'+');
    EXPECT_TRUE(plus.is8Bit());
    EXPECT_EQ(plus, string8("a+b"));
    // The input is untouched.
    EXPECT_EQ(dash, string8("a-b"));

    String wide = string16(u"x\u2013y\u2013");
    String narrowed = wide.impl()->replace(u'\u2013', u'-');
    EXPECT_FALSE(narrowed.is8Bit());
    EXPECT_TRUE(hasUnits(narrowed, u"x-y-"));

    // No-break spaces in a date, the first beyond the first 16 bytes and
    // past the vector head.
    std::string longText = std::string(70, 'd') + "\xA0" + "x\xA0";
    String date = string8(longText.c_str());
    String spaced = date.impl()->replace(u'\u00A0', u' ');
    EXPECT_EQ(spaced, string8((std::string(70, 'd') + " x ").c_str()));

    std::u16string longWide(30, u'\u0161');
    longWide[0] = longWide[29] = u'q';
    String wideLong = string16(longWide);
    std::u16string expected = longWide;
    expected[0] = expected[29] = u'\u0100';
    EXPECT_TRUE(hasUnits(wideLong.impl()->replace(u'q', u'\u0100'), expected));
}

TEST(StringReplace, ReplaceUnitByRun)
{
    String text = string8("a:b:c");
    String escaped = text.impl()->replace(u':', bytes("\\:"));
    EXPECT_EQ(escaped.length(), 7u);
    EXPECT_EQ(escaped, string8("a\\:b\\:c"));

    String edges = string8("`x`");
    EXPECT_EQ(edges.impl()->replace(u'`', bytes("\\`")), string8("\\`x\\`"));

    EXPECT_EQ(string8("xx").impl()->replace(u'x', bytes("")).impl(), StringImpl::empty());
    EXPECT_EQ(string8("axbx").impl()->replace(u'x', bytes("")), string8("ab"));

    String wide = string16(u"\u0161:\u0161");
    String wideEscaped = wide.impl()->replace(u':', bytes("\\:"));
    EXPECT_FALSE(wideEscaped.is8Bit());
    EXPECT_TRUE(hasUnits(wideEscaped, u"\u0161\\:\u0161"));
    String wideTarget = wide.impl()->replace(u'\u0161', bytes("<>"));
    EXPECT_FALSE(wideTarget.is8Bit());
    EXPECT_TRUE(hasUnits(wideTarget, u"<>:<>"));
    // A run with bytes above 0x7F widens by value.
    EXPECT_TRUE(hasUnits(wide.impl()->replace(u':', bytes("\xE9")), u"\u0161\u00E9\u0161"));
}

TEST(StringReplace, ReplaceByRunRefusesOversizedResults)
{
    static const LChar run[1] = { 'r' };
    String twoTargets = string8("xx");
    // Two occurrences times a run longer than half the limit.
    EXPECT_EXIT(twoTargets.impl()->replace(u'x', std::span<const LChar>(run, size_t(1) << 30)), ::testing::KilledBySignal(SIGABRT), "");
    // One occurrence: the run plus the five other units reach the limit.
    String six = string8("x12345");
    EXPECT_EXIT(six.impl()->replace(u'x', std::span<const LChar>(run, size_t(2147483647) - 5)), ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
