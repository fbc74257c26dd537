#include "ktl/tests/StringTestSupport.h"
#include "ktl/tests/URLTestAccess.h"
#include "ktl/text/WideNulTerminated.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using KTL::IPv4Outcome;
using KTL::IPv6Pieces;
using KTL::PercentEncodeSet;
using KTL::URLComponent;
using KTL::URLInputIterator;
using Access = KTL::URLTextParserTestAccess;
using StringTestSupport::string16;
using StringTestSupport::string8;

// The sets as the URL standard words them, written out again here so that a
// slip in the table's own lists shows.
bool inSet(unsigned c, const char* members, bool c0AndSpace, bool delAndAbove, bool upper = false, bool lower = false, bool digits = false)
{
    if (c0AndSpace && c <= 0x20)
        return true;
    if (delAndAbove && c >= 0x7F)
        return true;
    if (upper && c >= 'A' && c <= 'Z')
        return true;
    if (lower && c >= 'a' && c <= 'z')
        return true;
    if (digits && c >= '0' && c <= '9')
        return true;
    return c && c < 0x80 && strchr(members, static_cast<int>(c));
}

TEST(URLCharacterTables, EqualTablesRecomputedFromTheSetLists)
{
    for (unsigned c = 0; c < 256; ++c) {
        unsigned classes = 0;
        if (inSet(c, "\"#/:;<=>?@[\\]^`{|}", true, false))
            classes |= KTL::UserInfoSet;
        if (inSet(c, "\"#<>?^`{}", true, false))
            classes |= KTL::PathSet;
        if (!c || inSet(c, "\t\n\r #/:<>?@[\\]^|", false, false))
            classes |= KTL::ForbiddenHost;
        if (inSet(c, "#%/:<>?@[\\]^|", true, false) || c == 0x7F)
            classes |= KTL::ForbiddenDomain;
        if (inSet(c, "\"#<>", true, true))
            classes |= KTL::QuerySet;
        if (inSet(c, "#/?\\", false, false))
            classes |= KTL::SlashQuestionOrHash;
        if (inSet(c, "+-.", false, false, true, true, true))
            classes |= KTL::SchemeChar;
        EXPECT_EQ(KTL::urlCharacterClasses[c], classes) << c;

        unsigned flags = 0;
        if (inSet(c, "+-.", false, false, false, true, true))
            flags |= KTL::SchemeCharLower;
        if (inSet(c, "\"#/<>?\\^`{}", true, true))
            flags |= KTL::PathStop;
        if (inSet(c, "\"#'<>", true, true))
            flags |= KTL::SpecialQuerySet;
        if (inSet(c, "\"<>`", true, true))
            flags |= KTL::FragmentSet;
        if (inSet(c, "#?", true, true))
            flags |= KTL::OpaquePathStop;
        if (inSet(c, "#/?@\\", false, false))
            flags |= KTL::AuthorityStop;
        if (inSet(c, "%:<>[]^|", true, true, true))
            flags |= KTL::HostNeedsWork;
        if (c == '%' || c >= 0x80)
            flags |= KTL::PercentOrNonASCII;
        if (inSet(c, "%:<>[]^|", true, true))
            flags |= KTL::HostFastPathStop | KTL::DomainScanStop;
        if (inSet(c, "Xx", false, false) || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            flags |= KTL::IPv4Char;
        EXPECT_EQ(KTL::urlCharacterFlags[c], flags) << c;
    }
}

TEST(URLCharacterTables, SpotValuesAndTheClampForWideUnits)
{
    for (unsigned c : { 0x00u, 0x09u, 0x1Fu, 0x20u, 0x7Fu })
        EXPECT_EQ(KTL::urlCharacterFlags[c], 0x35E) << c;
    for (unsigned c = 0x80; c < 0x100; ++c)
        EXPECT_EQ(KTL::urlCharacterFlags[c], 0x3DE) << c;
    for (char c : std::string("ABCDEFX"))
        EXPECT_EQ(KTL::urlCharacterFlags[static_cast<unsigned char>(c)], 0x440) << c;
    for (char c : std::string("0123456789"))
        EXPECT_EQ(KTL::urlCharacterFlags[static_cast<unsigned char>(c)], 0x401) << c;
    for (char c : std::string("!$&()*,;=_~"))
        EXPECT_EQ(KTL::urlCharacterFlags[static_cast<unsigned char>(c)], 0) << c;
    // A 16-bit unit above 0xFF is never a scheme, IPv4 or authority-stop unit.
    for (UChar c : { u'\u0141', u'\u2F00', static_cast<UChar>(0xD800), u'\uFFFF' })
        EXPECT_EQ(KTL::urlFlagsOf(c), 0x3DE) << static_cast<unsigned>(c);
    EXPECT_EQ(KTL::urlFlagsOf(static_cast<UChar>('a')), KTL::urlCharacterFlags['a']);
}

TEST(URLRecord, FlagWordBitsAndTheEmptyRecord)
{
    URL url;
    EXPECT_TRUE(url.m_text.isNull());
    EXPECT_FALSE(url.isValid());
    auto word = [&] {
        uint32_t value;
        memcpy(&value, reinterpret_cast<const char*>(&url) + 8, 4);
        return value;
    };
    EXPECT_EQ(word(), 0u);
    url.m_valid = 1;
    EXPECT_EQ(word(), 1u);
    url.m_schemeIsHTTPOrHTTPS = 1;
    EXPECT_EQ(word(), 3u);
    url.m_pathIsOpaque = 1;
    EXPECT_EQ(word(), 7u);
    url.m_portTextLength = 5;
    EXPECT_EQ(word(), 7u | (5u << 3));
    url.m_schemeLength = URL::maxSchemeLength;
    EXPECT_EQ(word(), 7u | (5u << 3) | (0x3FFFFFFu << 6));
}

std::string encoded8(const char* input, PercentEncodeSet set, bool special = false)
{
    Access access(string8(input));
    access.setSchemeIsSpecial(special);
    auto iterator = access.at8(0);
    while (!iterator.atEnd()) {
        access.percentEncode(iterator, set);
        access.advance(iterator);
    }
    return access.diverged() ? access.output() : std::string(input);
}

std::string encoded16(std::u16string_view input, PercentEncodeSet set)
{
    Access access(string16(input));
    auto iterator = access.at16(0);
    while (!iterator.atEnd()) {
        access.percentEncode(iterator, set);
        access.advance(iterator);
    }
    EXPECT_TRUE(access.diverged());
    return access.output();
}

TEST(URLPercentEncoding, CodePointsBecomeUpperCaseEscapesOfTheirUTF8)
{
    EXPECT_EQ(encoded8("a\xE9", PercentEncodeSet::Path), "a%C3%A9");
    EXPECT_EQ(encoded8("\x7F\x1B", PercentEncodeSet::Path), "%7F%1B");
    EXPECT_EQ(encoded8("a b%", PercentEncodeSet::Path), "a%20b%");
    EXPECT_EQ(encoded8("{", PercentEncodeSet::Path), "%7B");
    EXPECT_EQ(encoded8("{", PercentEncodeSet::Query), "{");
    EXPECT_EQ(encoded8("`", PercentEncodeSet::Fragment), "%60");
    EXPECT_EQ(encoded8("a'b", PercentEncodeSet::SpecialQuery, true), "a%27b");
    EXPECT_EQ(encoded8("a'b", PercentEncodeSet::Query), "a'b");
    EXPECT_EQ(encoded8("@;=!~", PercentEncodeSet::UserInfo), "%40%3B%3D!~");
    EXPECT_EQ(encoded8("\x01\x7F", PercentEncodeSet::C0Control), "%01%7F");

    EXPECT_EQ(encoded16(u"\u20AC", PercentEncodeSet::Path), "%E2%82%AC");
    EXPECT_EQ(encoded16(u"\U0001F600", PercentEncodeSet::Path), "%F0%9F%98%80");
    EXPECT_EQ(encoded16(u"\xD800", PercentEncodeSet::Path), "%EF%BF%BD");
    EXPECT_EQ(encoded16(u"\xD800"
                        u"a",
                  PercentEncodeSet::Fragment),
        "%EF%BF%BDa");
    EXPECT_EQ(encoded16(u"\xDC00", PercentEncodeSet::UserInfo), "%EF%BF%BD");
    EXPECT_EQ(encoded16(u"\u00E9", PercentEncodeSet::Path), "%C3%A9");
    EXPECT_EQ(encoded16(u"\uFF0F", PercentEncodeSet::Path), "%EF%BC%8F");
}

TEST(URLOutput, DivergesAtTheFirstDroppedTabWithTheAcceptedPrefix)
{
    Access access(string8("ht\ttp://h/"));
    auto iterator = access.at8(0);
    access.advance(iterator);
    EXPECT_FALSE(access.diverged());
    EXPECT_EQ(access.position(iterator), 1u);
    access.advance(iterator);
    EXPECT_TRUE(access.diverged());
    EXPECT_EQ(access.output(), "ht");
    EXPECT_EQ(*iterator, 't');
    EXPECT_EQ(access.position(iterator), 2u);

    // An input that needs no change writes nothing: positions stay offsets.
    Access clean(string8("http://h/"));
    auto walk = clean.at8(0);
    while (!walk.atEnd())
        clean.advance(walk);
    EXPECT_FALSE(clean.diverged());
    EXPECT_EQ(clean.output(), "");
    EXPECT_EQ(clean.position(walk), 9u);
}

TEST(URLOutput, DivergenceReservesTheInputLengthPlusEight)
{
    Access small(string8("http://h/"));
    small.diverge(small.at8(4));
    EXPECT_EQ(small.output(), "http");
    EXPECT_TRUE(small.outputUsesInlineStorage());
    EXPECT_EQ(small.outputCapacity(), 256u);

    std::string longText = "http://h/" + std::string(300, 'a');
    Access large(string8(longText.c_str()));
    large.diverge(large.at8(9));
    EXPECT_FALSE(large.outputUsesInlineStorage());
    EXPECT_EQ(large.outputCapacity(), longText.size() + 8);
    EXPECT_EQ(large.output(), "http://h/");

    // A 16-bit input is narrowed.
    Access wide(string16(u"http://h/"));
    wide.diverge(wide.at16(7));
    EXPECT_EQ(wide.output(), "http://");
}

TEST(URLOutput, TakeLetterIgnoringCaseFoldsOnlyASCII)
{
    Access access(string16(u"L\tl\u0141"));
    auto iterator = access.at16(0);
    EXPECT_TRUE(access.takeLetter(iterator, 'l'));
    EXPECT_EQ(*iterator, u'l');
    EXPECT_TRUE(access.takeLetter(iterator, 'l'));
    EXPECT_FALSE(access.takeLetter(iterator, 'l'));
    EXPECT_FALSE(access.diverged());
}

TEST(URLSchemes, SpecialNamesAndDefaultPorts)
{
    for (const char* name : { "ws", "wss", "http", "https", "file", "ftp" })
        EXPECT_TRUE(KTL::isSpecialSchemeName(StringView(StringTestSupport::bytes(name)))) << name;
    for (const char* name : { "HTTP", "http:", "", "fil", "wsx", "gopher" })
        EXPECT_FALSE(KTL::isSpecialSchemeName(StringView(StringTestSupport::bytes(name)))) << name;
    EXPECT_TRUE(KTL::isSpecialSchemeName(StringView(string16(u"https"))));

    struct Case {
        const char* scheme;
        std::optional<uint16_t> port;
    } cases[] = { { "ws", 80 }, { "wss", 443 }, { "ftp", 21 }, { "http", 80 }, { "https", 443 }, { "file", std::nullopt }, { "gopher", std::nullopt }, { "", std::nullopt } };
    for (const Case& c : cases)
        EXPECT_EQ(KTL::defaultPortForSpecialScheme(StringView(StringTestSupport::bytes(c.scheme))), c.port) << c.scheme;
}

// A parser whose output is `text`, diverged, with the path starting at
// `hostEnd` and its last segment beginning at `lastSegmentBegin`.
std::string shortened(const char* text, unsigned hostEnd, unsigned lastSegmentBegin, bool file, unsigned* newSegmentBegin = nullptr)
{
    Access access(string8(text));
    access.diverge(access.at8(static_cast<unsigned>(strlen(text))));
    access.result.m_hostEnd = hostEnd;
    access.result.m_lastSegmentBegin = lastSegmentBegin;
    access.setSchemeIsFile(file);
    access.shortenPath();
    if (newSegmentBegin)
        *newSegmentBegin = access.result.m_lastSegmentBegin;
    return access.output();
}

TEST(URLPath, ShortenPathKeepsOnlyAFileURLsDriveLetter)
{
    unsigned begin;
    EXPECT_EQ(shortened("file:///c:/", 7, 11, true, &begin), "file:///c:/");
    EXPECT_EQ(begin, 11u);
    EXPECT_EQ(shortened("file:///c:/d/", 7, 13, true, &begin), "file:///c:/");
    EXPECT_EQ(begin, 11u);
    EXPECT_EQ(shortened("http://h/c:/", 8, 12, false, &begin), "http://h/");
    EXPECT_EQ(begin, 9u);
    EXPECT_EQ(shortened("http://h/a/b/", 8, 13, false, &begin), "http://h/a/");
    EXPECT_EQ(begin, 11u);
    EXPECT_EQ(shortened("http://h/", 8, 9, false, &begin), "http://h/");
    EXPECT_EQ(begin, 9u);
}

TEST(URLHost, IsLocalhostIgnoresCaseAndTabsOnly)
{
    struct Case {
        std::u16string text;
        bool expected;
    } cases[] = {
        { u"localhost", true },
        { u"LocalHost", true },
        { u"loc\talhost", true },
        { u"localhost\n", true },
        { u"localhost.", false },
        { u"localhostx", false },
        { u"localhos", false },
        { u"", false },
        { u"\u0141ocalhost", false },
    };
    for (const Case& c : cases) {
        Access wide(string16(c.text));
        EXPECT_EQ(Access::isLocalhost(wide.at16(0)), c.expected);
        std::string narrow(c.text.begin(), c.text.end());
        if (c.text.find(u'\u0141') == std::u16string::npos) {
            Access access(string8(narrow.c_str()));
            EXPECT_EQ(Access::isLocalhost(access.at8(0)), c.expected) << narrow;
        }
    }
}

TEST(URLHost, DriveLettersFromTheInputAndFromTheBase)
{
    // '|' becomes ':' and the case stays; the output diverges for it.
    Access access(string8("file:///D|/x"));
    access.result.m_hostEnd = 7;
    access.result.m_lastSegmentBegin = 8;
    auto iterator = access.at8(8);
    ASSERT_TRUE(KTL::startsWithWindowsDriveLetter(iterator));
    access.appendDriveLetter(iterator);
    EXPECT_TRUE(access.diverged());
    EXPECT_EQ(access.output(), "file:///D:");
    EXPECT_EQ(*iterator, '/');

    // Already in place: only the iterator moves.
    Access clean(string8("file:///c:/x"));
    clean.result.m_hostEnd = 7;
    clean.result.m_lastSegmentBegin = 8;
    auto cleanIterator = clean.at8(8);
    clean.appendDriveLetter(cleanIterator);
    EXPECT_FALSE(clean.diverged());
    EXPECT_EQ(clean.position(cleanIterator), 10u);

    auto fileBase = [](const char* text, unsigned lastSegmentBegin) {
        URL base;
        base.m_text = string8(text);
        base.m_valid = 1;
        base.m_schemeLength = 4;
        base.m_usernameBegin = base.m_usernameEnd = base.m_passwordEnd = base.m_hostEnd = 7;
        base.m_lastSegmentBegin = lastSegmentBegin;
        base.m_pathEnd = base.m_queryEnd = static_cast<uint32_t>(strlen(text));
        return base;
    };
    struct Case {
        URL base;
        bool taken;
        const char* output;
    } cases[] = {
        { fileBase("file:///d:/dir/f", 15), true, "file:///d:" },
        { fileBase("file:///dir/f", 12), false, "file:///" },
    };
    for (const Case& c : cases) {
        Access target(string8("file:///"));
        target.diverge(target.at8(8));
        target.result.m_hostEnd = 7;
        target.result.m_lastSegmentBegin = 8;
        EXPECT_EQ(target.takeDriveLetterFromBase(c.base), c.taken);
        EXPECT_EQ(target.output(), c.output);
    }
    URL httpBase = fileBase("http://h/d:/", 12);
    httpBase.m_text = string8("http://h/d:/");
    Access target(string8("file:///"));
    target.diverge(target.at8(8));
    EXPECT_FALSE(target.takeDriveLetterFromBase(httpBase));
}

struct UserInfoCase {
    const char* userInfo;
    const char* output;
    unsigned usernameEnd;
    unsigned passwordEnd;
};

TEST(URLUserInfo, UsernameAndPasswordAreEncodedAndEmptyPartsDropped)
{
    // The authority starts at offset 7, after "http://"; the cases end before the '@'.
    UserInfoCase cases[] = {
        { "u:p:q", "http://u:p%3Aq@", 8, 14 },
        { "", "http://", 7, 7 },
        { ":", "http://", 7, 7 },
        { "u:", "http://u@", 8, 8 },
        { ":p", "http://:p@", 7, 9 },
        { "u:\tp", "http://u:p@", 8, 10 },
        { "u p", "http://u%20p@", 12, 12 },
        { "a;b=c!~", "http://a%3Bb%3Dc!~@", 18, 18 },
        { "u@v", "http://u%40v@", 12, 12 },
    };
    for (const UserInfoCase& c : cases) {
        std::string input = std::string("http://") + c.userInfo + "@h/";
        Access access(string8(input.c_str()));
        access.result.m_usernameBegin = 7;
        access.consumeUserInfo(access.at8(7, strlen(c.userInfo)));
        std::string output = access.diverged() ? access.output() : input.substr(0, access.result.m_passwordEnd + 1);
        EXPECT_EQ(output, c.output) << c.userInfo;
        EXPECT_EQ(access.result.m_usernameEnd, c.usernameEnd) << c.userInfo;
        EXPECT_EQ(access.result.m_passwordEnd, c.passwordEnd) << c.userInfo;
    }
    // Unchanged user info is not copied.
    Access clean(string8("http://u:p@h/"));
    clean.result.m_usernameBegin = 7;
    clean.consumeUserInfo(clean.at8(7, 3));
    EXPECT_FALSE(clean.diverged());

    Access wide(string16(u"http://\u20AC:\U0001F600\xD800@h/"));
    wide.result.m_usernameBegin = 7;
    wide.consumeUserInfo(wide.at16(7, 5));
    EXPECT_EQ(wide.output(), "http://%E2%82%AC:%F0%9F%98%80%EF%BF%BD@");
}

TEST(URLBaseCopy, NonSpecialDotSlashPathIsRestored)
{
    URL base;
    base.m_text = string8("sc:/.//p");
    base.m_valid = 1;
    base.m_schemeLength = 2;
    base.m_usernameBegin = base.m_usernameEnd = base.m_passwordEnd = base.m_hostEnd = 3;
    base.m_lastSegmentBegin = 7;
    base.m_pathEnd = base.m_queryEnd = 8;

    Access access(string8("?q"));
    const KTL::QueryTextEncoding* encoding = reinterpret_cast<const KTL::QueryTextEncoding*>(uintptr_t(16));
    access.copyBaseURLThrough(base, URLComponent::PathEnd, access.at8(0), encoding);
    EXPECT_EQ(access.output(), "sc://p");
    EXPECT_EQ(access.result.m_lastSegmentBegin, 5u);
    EXPECT_EQ(access.result.m_pathEnd, 6u);
    EXPECT_EQ(encoding, nullptr);
    EXPECT_TRUE(access.result.m_valid);

    // Through the query's end all three lower offsets move back by two.
    Access query(string8("#f"));
    query.copyBaseURLThrough(base, URLComponent::QueryEnd, query.at8(0), encoding);
    EXPECT_EQ(query.output(), "sc://p");
    EXPECT_EQ(query.result.m_lastSegmentBegin, 5u);
    EXPECT_EQ(query.result.m_pathEnd, 6u);
    EXPECT_EQ(query.result.m_queryEnd, 6u);
}

TEST(URLBaseCopy, ComponentsTakeTheirOffsetsAndTheSchemeItsKind)
{
    URL base;
    base.m_text = string8("wss://u:p@h:1/a/b?q#f");
    base.m_valid = 1;
    base.m_schemeLength = 3;
    base.m_usernameBegin = 6;
    base.m_usernameEnd = 7;
    base.m_passwordEnd = 9;
    base.m_hostEnd = 11;
    base.m_portTextLength = 2;
    base.m_lastSegmentBegin = 16;
    base.m_pathEnd = 17;
    base.m_queryEnd = 19;

    const KTL::QueryTextEncoding* encoding = reinterpret_cast<const KTL::QueryTextEncoding*>(uintptr_t(16));
    Access access(string8("x"));
    access.copyBaseURLThrough(base, URLComponent::PortEnd, access.at8(0), encoding);
    EXPECT_EQ(access.output(), "wss://u:p@h:1");
    EXPECT_EQ(access.result.m_hostEnd, 11u);
    EXPECT_EQ(access.result.m_portTextLength, 2u);
    EXPECT_EQ(access.result.m_lastSegmentBegin, 0u);
    EXPECT_EQ(encoding, nullptr);

    Access query(string8("x"));
    query.copyBaseURLThrough(base, URLComponent::QueryEnd, query.at8(0), encoding);
    EXPECT_EQ(query.output(), "wss://u:p@h:1/a/b?q");
    EXPECT_EQ(query.result.m_queryEnd, 19u);
}

TEST(URLAddresses, IPv4AndIPv6Serialisation)
{
    struct IPv4Case {
        uint32_t address;
        const char* text;
    } ipv4[] = { { 0, "0.0.0.0" }, { 0xFFFFFFFF, "255.255.255.255" }, { 0xC0A80001, "192.168.0.1" } };
    for (const IPv4Case& c : ipv4) {
        Access access(string8("x"));
        access.diverge(access.at8(0));
        access.appendIPv4Address(c.address);
        EXPECT_EQ(access.output(), c.text);
    }
    struct IPv6Case {
        IPv6Pieces pieces;
        const char* text;
    } ipv6[] = {
        { { 0, 0, 0, 0, 0, 0, 0, 0 }, "[::]" },
        { { 1, 0, 0, 0, 0, 0, 0, 0 }, "[1::]" },
        { { 0, 0, 0, 0, 0, 0, 0, 1 }, "[::1]" },
        { { 1, 0, 1, 0, 1, 0, 1, 0 }, "[1:0:1:0:1:0:1:0]" },
        { { 1, 0, 0, 1, 0, 0, 1, 1 }, "[1::1:0:0:1:1]" },
        { { 0x2001, 0xDB8, 0, 0, 1, 0, 0, 1 }, "[2001:db8::1:0:0:1]" },
        { { 1, 0, 0, 2, 0, 0, 0, 3 }, "[1:0:0:2::3]" },
    };
    for (const IPv6Case& c : ipv6) {
        Access access(string8("x"));
        access.diverge(access.at8(0));
        access.appendIPv6Address(c.pieces);
        EXPECT_EQ(access.output(), c.text);
    }
    // Before divergence nothing is written.
    Access quiet(string8("x"));
    quiet.appendIPv4Address(1);
    quiet.appendIPv6Address({});
    EXPECT_EQ(quiet.output(), "");
}

struct IPv4ReadCase {
    const char* text;
    bool hasAddress;
    uint32_t value;
    bool diverges;
};

TEST(URLAddresses, ReadIPv4Address)
{
    using O = IPv4Outcome;
    IPv4ReadCase cases[] = {
        { "1.2.3.4", true, 0x01020304, false },
        { "255.255.255.255", true, 0xFFFFFFFF, false },
        { "0.0.0.0", true, 0, false },
        { "1.2.3.4.", true, 0x01020304, true },
        { "1.2.3.4..", false, O::notIPv4, false },
        { "0x7f.1", true, 0x7F000001, true },
        { "0300.0250.0.1", true, 0xC0A80001, true },
        { "3232235521", true, 0xC0A80001, true },
        { "0x", true, 0, true },
        { "01.2.3.4", true, 0x01020304, true },
        { "1.2.3.256", false, O::invalidIPv4, false },
        { "1.2.65536", false, O::invalidIPv4, false },
        { "256.1", false, O::invalidIPv4, false },
        { "4294967296", false, O::invalidIPv4, false },
        { "4294967295", true, 0xFFFFFFFF, true },
        { "09", false, O::notIPv4, false },
        { "1..2", false, O::notIPv4, false },
        { ".1", false, O::notIPv4, false },
        { "a.1", false, O::notIPv4, false },
        { "1.2.3.4.5", false, O::notIPv4, false },
        { "", false, O::notIPv4, false },
        { "1.2\t.3.4", true, 0x01020304, true },
        { "99999999999999999999.a", false, O::notIPv4, false },
    };
    for (const IPv4ReadCase& c : cases) {
        Access access(string8(c.text));
        IPv4Outcome outcome = access.readIPv4(access.at8(0), std::span<const LChar>(StringTestSupport::bytes(c.text)));
        EXPECT_EQ(outcome.hasAddress, c.hasAddress) << c.text;
        EXPECT_EQ(outcome.value, c.value) << c.text;
        EXPECT_EQ(access.diverged(), c.diverges) << c.text;

        std::u16string wide(c.text, c.text + strlen(c.text));
        Access access16(string16(wide));
        IPv4Outcome outcome16 = access16.readIPv4(access16.at16(0), std::span<const UChar>(wide.data(), wide.size()));
        EXPECT_EQ(outcome16.hasAddress, c.hasAddress) << c.text;
        EXPECT_EQ(outcome16.value, c.value) << c.text;
    }
}

struct IPv6ReadCase {
    const char* text;
    bool valid;
    IPv6Pieces pieces;
    bool diverges;
};

TEST(URLAddresses, ReadIPv6Address)
{
    IPv6ReadCase cases[] = {
        { "::", true, {}, false },
        { "::1", true, { 0, 0, 0, 0, 0, 0, 0, 1 }, false },
        { "::ffff:1.2.3.4", true, { 0, 0, 0, 0, 0, 0xFFFF, 0x0102, 0x0304 }, true },
        { "1:2:3:4:5:6:7:8", true, { 1, 2, 3, 4, 5, 6, 7, 8 }, false },
        { "1:2:3:4:5:6:7:8:9", false, {}, false },
        { "1::2::3", false, {}, false },
        { "1:2:3:4:5:6:7", false, {}, false },
        { ":1", false, {}, false },
        { ":", false, {}, false },
        { "1:0:0:2:0:0:0:3", true, { 1, 0, 0, 2, 0, 0, 0, 3 }, true },
        { "1:0:0:2::3", true, { 1, 0, 0, 2, 0, 0, 0, 3 }, false },
        { "A::", true, { 0xA, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "0a::", true, { 0xA, 0, 0, 0, 0, 0, 0, 0 }, true },
        { "1:2:3:4:5:6::8", true, { 1, 2, 3, 4, 5, 6, 0, 8 }, true },
        { "1:2:3:4:5:6:1.2.3.4", true, { 1, 2, 3, 4, 5, 6, 0x0102, 0x0304 }, true },
        { "::1.2.3.04", false, {}, false },
        { "12345::", false, {}, false },
        // Kept on purpose: an IPv4 tail at piece index 5 after "::" fails,
        // and a lone ':' ending an address with "::" is dropped.
        { "1:2:3::4:1.2.3.4", false, {}, false },
        { "::1:", true, { 0, 0, 0, 0, 0, 0, 0, 1 }, true },
        { "1:2:3:4:5:6:7:8:", false, {}, false },
    };
    for (const IPv6ReadCase& c : cases) {
        Access access(string8(c.text));
        auto pieces = access.readIPv6(access.at8(0), std::span<const LChar>(StringTestSupport::bytes(c.text)));
        ASSERT_EQ(pieces.has_value(), c.valid) << c.text;
        if (!c.valid)
            continue;
        EXPECT_EQ(*pieces, c.pieces) << c.text;
        EXPECT_EQ(access.diverged(), c.diverges) << c.text;
    }
}

TEST(URLHost, LastLabelIsNumeric)
{
    struct Case {
        const char* host;
        bool numeric;
    } cases[] = {
        { ".", false },
        { "", false },
        { "1.", true },
        { "1..", false },
        { "a.0x", true },
        { "a.0xg", false },
        { "a.09", true },
        { "09", true },
        { "a.b", false },
        { "a.1b", false },
        { "0X1F", true },
        { "1.2.3", true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KTL::lastLabelIsNumeric(StringView(StringTestSupport::bytes(c.host))), c.numeric) << c.host;
        std::u16string wide(c.host, c.host + strlen(c.host));
        EXPECT_EQ(KTL::lastLabelIsNumeric(StringView(std::span<const UChar>(wide.data(), wide.size()))), c.numeric) << c.host;
    }
}

TEST(URLHost, ForbiddenDomainCodePointsAndTheUTS46Processor)
{
    auto forbidden = [](const char* text) { return KTL::hasForbiddenDomainCodePoint(StringTestSupport::bytes(text)); };
    EXPECT_TRUE(forbidden("a%b"));
    EXPECT_TRUE(forbidden("a b"));
    EXPECT_TRUE(forbidden("a\x7F"));
    EXPECT_TRUE(forbidden("abcdefghijklmnopqrstuvwxyz|"));
    EXPECT_FALSE(forbidden("a-b.c"));
    EXPECT_FALSE(forbidden("\xC3\xA9"));
    EXPECT_FALSE(forbidden(""));

    const UIDNA* processor = KTL::createUTS46Processor();
    EXPECT_NE(processor, nullptr);
    EXPECT_EQ(KTL::createUTS46Processor(), processor);
}

TEST(URLParserSteps, FailKeepsTheInputExactly)
{
    Access access(string8("  http://h  "));
    access.result.m_valid = 1;
    access.result.m_hostEnd = 9;
    access.result.m_schemeLength = 4;
    access.fail();
    EXPECT_FALSE(access.result.m_valid);
    EXPECT_EQ(access.result.m_hostEnd, 0u);
    EXPECT_EQ(access.result.m_schemeLength, 0u);
    EXPECT_EQ(StringTestSupport::lowByteText(access.result.m_text), "  http://h  ");
}

TEST(URLParserSteps, AppendLeadingCharactersNarrowsAfterDivergence)
{
    Access access(string8("x"));
    access.appendLeading(string8("http://h/"), 4);
    EXPECT_EQ(access.output(), "");
    access.diverge(access.at8(0));
    access.appendLeading(string16(u"http://h/"), 7);
    access.appendLeading(String(), 0);
    EXPECT_EQ(access.output(), "http://");
}

using URLParserStepsDeathTest = ::testing::Test;

TEST_F(URLParserStepsDeathTest, BrokenInvariantsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        Access access(string8("http"));
        URLInputIterator<LChar> beyond = access.at8(0);
        beyond.position += 5;
        access.diverge(beyond);
    },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT({
        Access access(string8("x"));
        access.diverge(access.at8(0));
        access.appendLeading(string8("ab"), 3);
    },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST(WideNulTerminated, CopiesUnitsAndOneTerminator)
{
    auto empty = copyAsWideNulTerminated(string8(""));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty.capacity(), 1u);

    EXPECT_TRUE(copyAsWideNulTerminated(String()).isEmpty());

    std::string latin1;
    for (unsigned c = 0x80; c < 0x100; ++c)
        latin1 += static_cast<char>(c);
    auto widened = copyAsWideNulTerminated(StringImpl::create(StringTestSupport::bytes(latin1.c_str())));
    ASSERT_EQ(widened.size(), 0x81u);
    for (unsigned i = 0; i < 0x80; ++i)
        EXPECT_EQ(widened[i], 0x80 + i);
    EXPECT_EQ(widened[0x80], 0);

    std::u16string withNul(u"a\0\u20AC", 3);
    auto wide = copyAsWideNulTerminated(string16(withNul));
    ASSERT_EQ(wide.size(), 4u);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(wide[2], u'\u20AC');
    EXPECT_EQ(wide[3], 0);
}

} // namespace
