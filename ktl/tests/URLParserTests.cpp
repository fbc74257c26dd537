#include "ktl/tests/StringTestSupport.h"
#include "ktl/url/URLTextParser.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using StringTestSupport::lowByteText;
using StringTestSupport::string16;
using StringTestSupport::string8;

String latin1(const std::string& text)
{
    return StringImpl::create(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

std::u16string widen(const std::string& text)
{
    std::u16string wide;
    for (char c : text)
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return wide;
}

URL parseWithBase(const String& input, const URL* base = nullptr, const KTL::QueryTextEncoding* encoding = nullptr)
{
    return base ? URL(*base, input, encoding) : URL(input, encoding);
}

// The offsets and flags of a record, for comparing two records.
std::vector<unsigned> offsetsOf(const URL& url)
{
    return { url.m_valid, url.m_schemeIsHTTPOrHTTPS, url.m_pathIsOpaque, url.m_portTextLength, url.m_schemeLength, url.m_usernameBegin, url.m_usernameEnd, url.m_passwordEnd, url.m_hostEnd, url.m_lastSegmentBegin, url.m_pathEnd, url.m_queryEnd };
}

// What every valid record holds.
void expectWellFormed(const URL& url, const std::string& context)
{
    if (!url.isValid()) {
        EXPECT_EQ(offsetsOf(url), std::vector<unsigned>(12, 0)) << context;
        return;
    }
    std::string text = lowByteText(url.m_text);
    unsigned length = text.size();
    ASSERT_LT(url.m_schemeLength, length) << context;
    EXPECT_EQ(text[url.m_schemeLength], ':') << context;
    EXPECT_LT(url.m_schemeLength, url.m_usernameBegin) << context;
    EXPECT_LE(url.m_usernameBegin, url.m_usernameEnd) << context;
    EXPECT_LE(url.m_usernameEnd, url.m_passwordEnd) << context;
    EXPECT_LE(url.m_passwordEnd, url.m_hostEnd) << context;
    EXPECT_LE(url.m_hostEnd + url.m_portTextLength, url.m_lastSegmentBegin) << context;
    EXPECT_LE(url.m_lastSegmentBegin, url.m_pathEnd) << context;
    EXPECT_LE(url.m_pathEnd, url.m_queryEnd) << context;
    EXPECT_LE(url.m_queryEnd, length) << context;
    if (url.m_passwordEnd != url.m_usernameBegin && url.m_passwordEnd < length) {
        EXPECT_EQ(text[url.m_passwordEnd], '@') << context;
    }
    if (url.m_portTextLength) {
        EXPECT_EQ(text[url.m_hostEnd], ':') << context;
    }
    if (url.m_queryEnd > url.m_pathEnd) {
        EXPECT_EQ(text[url.m_pathEnd], '?') << context;
    }
    if (length > url.m_queryEnd) {
        EXPECT_EQ(text[url.m_queryEnd], '#') << context;
    }
    // ASCII only; a space can stand inside an opaque path.
    for (char c : text)
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F) << context;
}

struct ParseCase {
    const char* input;
    const char* expected; // null: the parse fails
};

// Inputs with their serialisation, parsed with no base.
const ParseCase absoluteCases[] = {
    { " HTTP://h ", "http://h/" },
    { "http://h:0080/", "http://h/" },
    { "https://h:443", "https://h/" },
    { "http:\\\\h\\a", "http://h/a" },
    { "foo://h?x", "foo://h?x" },
    { "a:b ?", "a:b%20?" },
    { "a:b c", "a:b c" },
    { "foo:/a/..//x", "foo:/.//x" },
    { "foo:/.//x", "foo:/.//x" },
    { "http://h/a/./b/%2e%2E/c", "http://h/a/c" },
    { "http://h/a/./b/../c", "http://h/a/c" },
    { "file://localhost/x", "file:///x" },
    { "file://LocalHost/x", "file:///x" },
    { "http://0x7f.1/", "http://127.0.0.1/" },
    { "http://09/", nullptr },
    { "http://h:65536/", nullptr },
    { "file://h:1/", nullptr },
    { "http://", nullptr },
    { "abc", nullptr },
    { "http://h", "http://h/" },
    { "http://h:80/x", "http://h/x" },
    { "http://h:8080", "http://h:8080/" },
    { "http://h/a/b?c=d#e", "http://h/a/b?c=d#e" },
    { "https://u:p@h:8080/a/b?q#f", "https://u:p@h:8080/a/b?q#f" },
    { "ht\ttp://h/", "http://h/" },
    { "foo://", "foo://" },
    { "a:", "a:" },
    { "foo://h/a/.\\b", "foo://h/a/b" },
    { "file://c:?x", "file:///c:/?x" },
    { "file://c:#x", "file:///c:/#x" },
    { "file://c:", "file:///c:" },
    { "file://c:/x", "file:///c:/x" },
    { "file://h/c|/x", "file://h/c|/x" },
    { "file:c|/x", "file:///c:/x" },
    { "file:///c|/x", "file:///c:/x" },
    { "file:///c:/../x", "file:///c:/x" },
    { "file:", "file:///" },
    { "file:///", "file:///" },
    { "file:///x?y#z", "file:///x?y#z" },
    { "file:?q", "file:///?q" },
    { "file:#f", "file:///#f" },
    { "file://?q", "file:///?q" },
    { "http://@h/", "http://h/" },
    { "http://:@h/", "http://h/" },
    { "http://u:@h/", "http://u@h/" },
    { "http://:p@h/", "http://:p@h/" },
    { "http://u:p:q@h/", "http://u:p%3Aq@h/" },
    { "http://u:\tp@h/", "http://u:p@h/" },
    { "http://a@b@h/", "http://a%40b@h/" },
    { "http://u p@h/", "http://u%20p@h/" },
    { "http://H.Example/", "http://h.example/" },
    { "http://h\tx/", "http://hx/" },
    { "http://1.2.3.4/", "http://1.2.3.4/" },
    { "http://1.2.3.4./", "http://1.2.3.4/" },
    { "http://0300.0250.0.1/", "http://192.168.0.1/" },
    { "http://1.2.3.4.5/", nullptr },
    { "http://0x/", "http://0.0.0.0/" },
    { "http://a.0x/", nullptr },
    { "http://a/", "http://a/" },
    { "http://abc.a/", "http://abc.a/" },
    { "http://1.2.3.256/", nullptr },
    { "http://%41.com/", "http://a.com/" },
    { "http://a%zz/", nullptr },
    { "http://%C3%A9.com/", "http://xn--9ca.com/" },
    { "http://%FF.com/", nullptr },
    { "http://a.b-/", "http://a.b-/" },
    { "http://xn--zz/", "http://xn--zz/" },
    { "http://[::1]:80/", "http://[::1]/" },
    { "http://[::1]/", "http://[::1]/" },
    { "http://[::\t1]/", "http://[::1]/" },
    { "http://[::1]\t:8\t1/", "http://[::1]:81/" },
    { "http://[0:0::1]/", "http://[::1]/" },
    { "http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/" },
    { "http://[::1]x/", nullptr },
    { "http://[::1/", nullptr },
    { "http://[]/", nullptr },
    { "http://[1:2:3::4:1.2.3.4]/", nullptr },
    { "foo://[::1]/", "foo://[::1]/" },
    { "foo://a b/", nullptr },
    { "foo://\x01/", "foo://%01/" },
    { "foo://\xE9/", "foo://%C3%A9/" },
    { "foo://H%zz/", "foo://H%zz/" },
    { "foo://h:1/", "foo://h:1/" },
    { "foo://h:/", "foo://h/" },
    { "http://h:/", "http://h/" },
    { "http://h:00/", "http://h:0/" },
    { "http://h:0/", "http://h:0/" },
    { "http://h:1\t2/", "http://h:12/" },
    { "http://h:x/", nullptr },
    { "ws://h:80/", "ws://h/" },
    { "wss://h:443/", "wss://h/" },
    { "ftp://h:21/", "ftp://h/" },
    { "ftp://h:80/", "ftp://h:80/" },
    { "http://h/\xE9", "http://h/%C3%A9" },
    { "http://h/a b", "http://h/a%20b" },
    { "http://h/%", "http://h/%" },
    { "http://h/?'", "http://h/?%27" },
    { "foo://h/?'", "foo://h/?'" },
    { "http://h/#`", "http://h/#%60" },
    { "http://h/{?{", "http://h/%7B?{" },
    { "http://h/?\xE9#\xE9", "http://h/?%C3%A9#%C3%A9" },
    { "http://h/#a#b", "http://h/#a#b" },
    { "http://h?x", "http://h/?x" },
    { "http://h#x", "http://h/#x" },
    { "http://h\\x", "http://h/x" },
    { "http:h", "http://h/" },
    { "http:/h", "http://h/" },
    { "http:///h", "http://h/" },
    { "http:/\\h", "http://h/" },
    { "http://h/..", "http://h/" },
    { "http://h/a/..", "http://h/" },
    { "http://h/a/.", "http://h/a/" },
    { "http://h/a/%2e", "http://h/a/" },
    { "http://h/a/.?q", "http://h/a/?q" },
    { "http://h/.a", "http://h/.a" },
    { "http://h/a..", "http://h/a.." },
    { "HTTP://H/", "http://h/" },
    { "http://h/\x01", "http://h/" },
    { "\x01\x02http://h/", "http://h/" },
    { "foo:/", "foo:/" },
    { "foo:/a", "foo:/a" },
    { "foo:///x", "foo:///x" },
    { "foo://u@/x", "foo://u@/x" },
    { "http://u@/x", nullptr },
    { "foo:a/b", "foo:a/b" },
    { "foo:a#b c", "foo:a#b%20c" },
    { "foo:\x7F", "foo:%7F" },
    { "mailto:x@y", "mailto:x@y" },
    { "sc:\\x", "sc:\\x" },
    { "sc://h\\x", nullptr },
    { "sc://h/\\x", "sc://h/\\x" },
    { "javascript:alert(1)", "javascript:alert(1)" },
    { "git+ssh://h/x", "git+ssh://h/x" },
    { "1http://h/", nullptr },
    { "http://h/\t", "http://h/" },
    { "http://h/a\n/b", "http://h/a/b" },
    { "http://\th/", "http://h/" },
    { "http://xn--xample-9ua.com/", "http://xn--xample-9ua.com/" },
    { "http://\xE9xample.com/", "http://xn--xample-9ua.com/" },
    { "http://a.b.c.09/", nullptr },
    { "http://a.09.b/", "http://a.09.b/" },
    { "http://1.2.3.0x4/", "http://1.2.3.4/" },
    { "http://h:65535/", "http://h:65535/" },
    { "http://h:65535x/", nullptr },
    { "http://h%3A/", nullptr },
    { "http://example.com/foo/%2e%2", "http://example.com/foo/%2e%2" },
    { "http://example.com/foo/..bar", "http://example.com/foo/..bar" },
    { "http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", "http://example.com/%2e.bar" },
    { "http://example.com////../..", "http://example.com//" },
    { "http://example.com/foo/bar//..", "http://example.com/foo/bar/" },
    { "http://[1:0::]", "http://[1::]/" },
    { "http://[::127.0.0.1]", "http://[::7f00:1]/" },
    { "http://[0:0:0:0:0:0:13.1.68.3]", "http://[::d01:4403]/" },
    { "http://[www.google.com]/", nullptr },
    { "http://f:21/ b ? d # e ", "http://f:21/%20b%20?%20d%20#%20e" },
    { "http://f:00000000000000/c", "http://f:0/c" },
    { "http://f:00000000000000000000080/c", "http://f/c" },
    { "http://f:999999/c", nullptr },
    { "http://f: /c", nullptr },
    { "http://f:\n/c", "http://f/c" },
    { "http://foo:-80/", nullptr },
    { "http://example.com/foo%00%51", "http://example.com/foo%00%51" },
    { "http://www/foo%2Ehtml", "http://www/foo%2Ehtml" },
    { "http://user:pass@/", nullptr },
    { "http://%25DOMAIN:foobar@foodomain.com/", "http://%25DOMAIN:foobar@foodomain.com/" },
    { "http:/:@/www.example.com", nullptr },
    { "http:a:@www.example.com", "http://a@www.example.com/" },
    { "http://ex%61mple.com", "http://example.com/" },
    { "http://ex\xAD"
      "ample.com",
        "http://example.com/" },
    { "http://%zz%66%a.com", nullptr },
    { "http://%25", nullptr },
    { "http://hello%00", nullptr },
    { "http://192.168.0.257", nullptr },
    { "http://%30%78%63%30%2e%30%32%35%30.01", "http://192.168.0.1/" },
    { "http://0..0x300/", nullptr },
    { "http://256.256.256.256.256/", nullptr },
    { "http://foo.09.", nullptr },
    { "http://foo.0x4", nullptr },
    { "http://0xffffffff1", nullptr },
    { "sc://\xF1", "sc://%C3%B1" },
    { "sc:// /", nullptr },
    { "sc://%/", "sc://%/" },
    { "sc://@/", "sc:///" },
    { "sc://te@s:t@/", "sc://te%40s:t@/" },
    { "sc://:/", nullptr },
    { "asdf://%43|/", nullptr },
    { "asdf://%43%7C/", "asdf://%43%7C/" },
    { "non-spec:/..//path", "non-spec:/.//path" },
    { "non-spec:/a/..//", "non-spec:/.//" },
    { "javascript:/../", "javascript:/" },
    { "data:text/html,test#test", "data:text/html,test#test" },
    { "blob:https://example.com:443/", "blob:https://example.com:443/" },
    { "file:///C%3A/", "file:///C%3A/" },
    { "file://C|/x/../..", "file:///C:/" },
    { "file:..", "file:///" },
    { "file:/example.com/", "file:///example.com/" },
    { "file://localhost////foo", "file://////foo" },
    { "ws:", nullptr },
    { "ws://", nullptr },
    { "https://x/\xFF?\xFF#\xFF", "https://x/%C3%BF?%C3%BF#%C3%BF" },
};

URL parsed8(const std::string& input, const URL* base = nullptr)
{
    return parseWithBase(latin1(input), base);
}

TEST(URLParser, AbsoluteInputsTheirSerialisationOrFailure)
{
    for (const ParseCase& c : absoluteCases) {
        URL url = parsed8(c.input);
        expectWellFormed(url, c.input);
        if (!c.expected) {
            EXPECT_FALSE(url.isValid()) << c.input << " gave " << lowByteText(url.m_text);
            EXPECT_EQ(lowByteText(url.m_text), c.input);
            continue;
        }
        EXPECT_TRUE(url.isValid()) << c.input;
        EXPECT_EQ(lowByteText(url.m_text), c.expected) << c.input;
    }
}

TEST(URLParser, SixteenBitInputGivesTheSameTextAndOffsets)
{
    for (const ParseCase& c : absoluteCases) {
        std::string input = c.input;
        URL narrow = parsed8(input);
        URL wide = parseWithBase(string16(widen(input)));
        expectWellFormed(wide, c.input);
        EXPECT_EQ(lowByteText(wide.m_text), lowByteText(narrow.m_text)) << c.input;
        EXPECT_EQ(offsetsOf(wide), offsetsOf(narrow)) << c.input;
    }
}

TEST(URLParser, RecordOffsetsOfTheComponents)
{
    String input = string8("https://u:p@h:8080/a/b?q#f");
    URL url(input);
    EXPECT_EQ(url.m_text.impl(), input.impl());
    EXPECT_EQ(offsetsOf(url), (std::vector<unsigned> { 1, 1, 0, 5, 5, 8, 9, 11, 13, 21, 22, 24 }));

    URL simple(string8("http://h"));
    EXPECT_EQ(lowByteText(simple.m_text), "http://h/");
    EXPECT_EQ(offsetsOf(simple), (std::vector<unsigned> { 1, 1, 0, 0, 4, 7, 7, 7, 8, 9, 9, 9 }));

    URL opaque(string8("a:b c"));
    EXPECT_EQ(offsetsOf(opaque), (std::vector<unsigned> { 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 5, 5 }));

    URL file(string8("file:///c:/x"));
    EXPECT_EQ(offsetsOf(file), (std::vector<unsigned> { 1, 0, 0, 0, 4, 7, 7, 7, 7, 11, 12, 12 }));

    URL dotSlash(string8("foo:/a/..//x"));
    EXPECT_EQ(lowByteText(dotSlash.m_text), "foo:/.//x");
    EXPECT_EQ(dotSlash.path(), StringView("//x"_s));

    // Unchanged input is shared, in either width.
    String clean = string8("http://h/a/b?c=d#e");
    EXPECT_EQ(URL(clean).m_text.impl(), clean.impl());
    String clean16 = string16(u"http://h/a/b?c=d#e");
    URL wide(clean16);
    EXPECT_EQ(wide.m_text.impl(), clean16.impl());
    EXPECT_FALSE(wide.m_text.is8Bit());

    // A changed 16-bit input gives an 8-bit text.
    URL changed(string16(u"HTTP://h/"));
    EXPECT_TRUE(changed.m_text.is8Bit());
    EXPECT_EQ(lowByteText(changed.m_text), "http://h/");
}

TEST(URLParser, FailureKeepsTheInputAndZeroesTheRecord)
{
    String input = string8("  http://  ");
    URL url(input);
    EXPECT_FALSE(url.isValid());
    EXPECT_EQ(url.m_text.impl(), input.impl());
    EXPECT_EQ(offsetsOf(url), std::vector<unsigned>(12, 0));

    URL null((String()));
    EXPECT_FALSE(null.isValid());
    EXPECT_TRUE(null.m_text.isNull());
}

struct RelativeCase {
    const char* base;
    const char* input;
    const char* expected;
};

TEST(URLParser, RelativeReferencesAgainstABase)
{
    RelativeCase cases[] = {
        { "http://h/p?o#f", "?q", "http://h/p?q" },
        { "http://h/p?o#f", "#g", "http://h/p?o#g" },
        { "http://h/p?o#f", "", "http://h/p?o" },
        { "http://h/p?o#f", "  ", "http://h/p?o" },
        { "http://h/a/b", "c", "http://h/a/c" },
        { "http://h/a/b", "abc", "http://h/a/abc" },
        { "http://h/a/b", "a+b", "http://h/a/a+b" },
        { "http://h/a/b", "../c", "http://h/c" },
        { "http://h/a/b", "../../../c", "http://h/c" },
        { "http://h/a/b", "/c", "http://h/c" },
        { "http://h/a/b", "\\c", "http://h/c" },
        { "http://h/a/b", "//x/y", "http://x/y" },
        { "http://h/a/b", "\\\\x", "http://x/" },
        { "http://h/a/b", "//", nullptr },
        { "http://u:p@h:81/a/b", "c", "http://u:p@h:81/a/c" },
        { "http://u:p@h:81/a/b", "/c", "http://u:p@h:81/c" },
        { "http://h/a/b", "http:c", "http://h/a/c" },
        { "http://h/a/b", "http:/c", "http://h/c" },
        { "http://h/a/b", "https:c", "https://c/" },
        { "http://h/a/b", "HTTP://x", "http://x/" },
        { "http://h/a/b", ".", "http://h/a/" },
        { "http://h/a/b", "./", "http://h/a/" },
        { "foo:/a/b", "c", "foo:/a/c" },
        { "foo://h/a/b", "//x", "foo://x" },
        { "foo://", "x", "foo:///x" },
        { "sc:/.//p", "?q", "sc:/.//p?q" },
        { "sc:/.//p", "x", "sc:/.//x" },
        { "a:b", "#c", "a:b#c" },
        { "a:b", "c", nullptr },
        { "a:b", "", nullptr },
        { "file:///d:/dir/f", "x", "file:///d:/dir/x" },
        { "file:///d:/dir/f", "/x", "file:///d:/x" },
        { "file:///d:/dir/f", "//h/x", "file://h/x" },
        { "file:///d:/dir/f", "?q", "file:///d:/dir/f?q" },
        { "file:///d:/dir/f", "#g", "file:///d:/dir/f#g" },
        { "file:///d:/dir/f", "", "file:///d:/dir/f" },
        { "file:///d:/dir/f", "e:/x", "e:/x" },
        { "file:///d:/dir/f", "file:e:/x", "file:///e:/x" },
        { "file:///d:/dir/f", "..", "file:///d:/" },
        { "file://h/dir/f", "x", "file://h/dir/x" },
        { "file://h/dir/f", "file:e:/x", "file://h/e:/x" },
        { "file://h/dir/f", "/x", "file://h/x" },
        { "file:///dir/f", "file:x", "file:///dir/x" },
        { "file:///d:/dir/f", "file:", "file:///d:/dir/f" },
        { "file:///d:/dir/f", "file:/", "file:///d:/" },
        // Kept on purpose: a drive letter that ends the input keeps the
        // base's path, where the standard starts a new one.
        { "file:///d:/dir/f", "file:c:", "file:///d:/dir/c:" },
        { "http://h/", "file:x", "file:///x" },
        { "http://example.org/foo/bar", "  \t :foo.com   \n", "http://example.org/foo/:foo.com" },
        { "http://example.org/foo/bar", "#", "http://example.org/foo/bar#" },
        { "http://example.org/foo/bar", "?", "http://example.org/foo/bar?" },
        { "http://example.org/foo/bar", "::23", "http://example.org/foo/::23" },
        { "file://lion/", "/..//localhost//pig", "file://lion//localhost//pig" },
        { "file:///tmp/mock/path", "\\\\server\\file", "file://server/file" },
        { "file:///tmp/mock/path", "file:c:\\foo\\bar.html", "file:///c:/foo/bar.html" },
        { "file:///C:/a/b", "/", "file:///C:/" },
        { "file:///C:/a/b", "//", "file:///" },
        { "file://host/dir/file", "C|/", "file://host/C:/" },
        { "non-spec:/.//p", "..//path", "non-spec:/.//path" },
        { "non-spec:/p", "/.//path", "non-spec:/.//path" },
    };
    for (const RelativeCase& c : cases) {
        URL base = parsed8(c.base);
        ASSERT_TRUE(base.isValid()) << c.base;
        URL url = parsed8(c.input, &base);
        std::string context = std::string(c.base) + " + " + c.input;
        expectWellFormed(url, context);
        if (!c.expected) {
            EXPECT_FALSE(url.isValid()) << context << " gave " << lowByteText(url.m_text);
            continue;
        }
        EXPECT_TRUE(url.isValid()) << context;
        EXPECT_EQ(lowByteText(url.m_text), c.expected) << context;

        URL wide = parseWithBase(string16(widen(c.input)), &base);
        EXPECT_EQ(lowByteText(wide.m_text), c.expected) << context;
        EXPECT_EQ(offsetsOf(wide), offsetsOf(url)) << context;
    }

    // A null input takes the base without its fragment.
    URL base = parsed8("http://h/p?o#f");
    URL fromNull(base, String());
    EXPECT_EQ(lowByteText(fromNull.m_text), "http://h/p?o");
    EXPECT_EQ(fromNull.m_queryEnd, 12u);
}

TEST(URLParser, SixteenBitCodePoints)
{
    struct Case {
        std::u16string input;
        const char* expected;
    } cases[] = {
        { u"http://h/\U0001F600", "http://h/%F0%9F%98%80" },
        { u"http://h/\u20AC", "http://h/%E2%82%AC" },
        { u"http://h/\u00E9", "http://h/%C3%A9" },
        { u"http://h/\xD800", "http://h/%EF%BF%BD" },
        { u"http://h/\xD800"
          u"a",
            "http://h/%EF%BF%BDa" },
        { u"http://h/\xDC00", "http://h/%EF%BF%BD" },
        { u"http://h/#\xD800", "http://h/#%EF%BF%BD" },
        { u"http://\xD800@h/", "http://%EF%BF%BD@h/" },
        { u"http://h/\uFF0F\uFF1F", "http://h/%EF%BC%8F%EF%BC%9F" },
        { u"http://h/\u00A0", "http://h/%C2%A0" },
        { u"http://h/ \t", "http://h/" },
        { u"http://h/?\u20AC", "http://h/?%E2%82%AC" },
        { u"foo://\xD800/", "foo://%EF%BF%BD/" },
        { u"foo://\u20AC/", "foo://%E2%82%AC/" },
        { u"http://\u00E9xample.com/", "http://xn--xample-9ua.com/" },
        { u"http://www.foo\u3002bar.com", "http://www.foo.bar.com/" },
        { u"http://\uFF27\uFF4F.com", "http://go.com/" },
        { u"http://\uFF05\uFF14\uFF11.com", nullptr },
        { u"http://\u200D.com", nullptr },
        { u"http://\u0661.com/", nullptr },
        { u"http://%C3%A9\u00E9.com/", "http://xn--9caa.com/" },
        { u"http://\xD800/", nullptr },
        { u"http://a\xDC00/", nullptr },
        { u"http://%41\xD800/", nullptr },
        { u"ht\u0141tp://h/", nullptr },
        { u"h\U0001F600:x", nullptr },
    };
    for (const Case& c : cases) {
        URL url = parseWithBase(string16(c.input));
        std::string context = lowByteText(string16(c.input));
        expectWellFormed(url, context);
        if (!c.expected) {
            EXPECT_FALSE(url.isValid()) << context;
            continue;
        }
        EXPECT_TRUE(url.isValid()) << context;
        EXPECT_EQ(lowByteText(url.m_text), c.expected) << context;
    }
}

TEST(URLParser, ASCIIDomainsAreOnlyLowered)
{
    // No label-length, domain-length, hyphen or "xn--" checks on ASCII.
    std::string label(100, 'a');
    std::string longHost = "http://" + label + "." + label + "." + label + "/";
    URL url(latin1(longHost));
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(lowByteText(url.m_text), longHost);
    URL upper(latin1("http://" + std::string(300, 'B') + "-/"));
    EXPECT_EQ(lowByteText(upper.m_text), "http://" + std::string(300, 'b') + "-/");
    URL ace(string8("http://xn--a.xn--/"));
    EXPECT_TRUE(ace.isValid());

    // Past the inline buffers: an ASCII host grows its vector; a host whose
    // ASCII form passes ICU's 2048 units fails.
    std::string huge = "http://" + std::string(5000, 'a') + "/";
    EXPECT_EQ(lowByteText(URL(latin1(huge)).m_text), huge);
    std::string hugeNonASCII = "http://\xE9" + std::string(3000, 'a') + "/";
    EXPECT_FALSE(URL(latin1(hugeNonASCII)).isValid());
    std::string hugeDecoded = "http://%41" + std::string(3000, 'a') + "/";
    EXPECT_EQ(lowByteText(URL(latin1(hugeDecoded)).m_text), "http://" + std::string(3001, 'a') + "/");
}

TEST(URLParser, KeepTrailingSpacesMarker)
{
    URL kept(URL(), string8("a:b "), KTL::URLTextParser::keepTrailingSpaces());
    EXPECT_EQ(lowByteText(kept.m_text), "a:b ");
    URL trimmed(string8("a:b "));
    EXPECT_EQ(lowByteText(trimmed.m_text), "a:b");
}

// Latin-1 as a query encoding: each unit its low byte, '?' above 0xFF.
class Latin1QueryEncoding final : public KTL::QueryTextEncoding {
public:
    Vector<LChar, 0> encode(StringView text) const override
    {
        Vector<LChar, 0> bytes;
        for (unsigned i = 0; i < text.length(); ++i)
            bytes.append(text[i] > 0xFF ? '?' : static_cast<LChar>(text[i]));
        return bytes;
    }
};

TEST(URLParser, QueriesThroughAnotherEncoding)
{
    Latin1QueryEncoding encoding;
    struct Case {
        std::u16string input;
        const char* expected;
        bool shared;
    } cases[] = {
        { u"http://h/?abc", "http://h/?abc", true },
        { u"http://h/?a\u00E9", "http://h/?a%E9", false },
        { u"http://h/?a\u20AC", "http://h/?a?", false },
        { u"http://h/?a'b#f", "http://h/?a%27b#f", false },
        { u"foo://h/?\u00E9", "foo://h/?%C3%A9", false },
        { u"ws://h/?\u00E9", "ws://h/?%C3%A9", false },
        { u"http://h/?a\tb", "http://h/?ab", false },
        { u"http://h/?", "http://h/?", true },
    };
    for (const Case& c : cases) {
        String input = string16(c.input);
        URL url(URL(), input, &encoding);
        EXPECT_EQ(lowByteText(url.m_text), c.expected) << lowByteText(input);
        EXPECT_EQ(url.m_text.impl() == input.impl(), c.shared) << lowByteText(input);
        expectWellFormed(url, lowByteText(input));

        std::string narrow = lowByteText(input);
        if (c.input.find(u'\u20AC') == std::u16string::npos) {
            URL url8(URL(), latin1(narrow), &encoding);
            EXPECT_EQ(lowByteText(url8.m_text), c.expected) << narrow;
        }
    }
}

// A small deterministic generator for the mutations.
struct Mutator {
    uint64_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state);
    }
};

TEST(URLParser, ParsingAValidResultAgainChangesNothing)
{
    static const char alphabet[] = "/\\?#@:.%[]\t 0aAxX9-é|%2e";
    std::vector<std::string> inputs;
    for (const ParseCase& c : absoluteCases)
        inputs.push_back(c.input);
    Mutator mutator { 0x9E3779B97F4A7C15ull };
    size_t seeds = inputs.size();
    for (unsigned round = 0; round < 4000; ++round) {
        std::string text = inputs[mutator.next() % seeds];
        unsigned edits = 1 + mutator.next() % 3;
        for (unsigned e = 0; e < edits; ++e) {
            size_t at = text.empty() ? 0 : mutator.next() % (text.size() + 1);
            char c = alphabet[mutator.next() % (sizeof(alphabet) - 1)];
            switch (mutator.next() % 3) {
            case 0:
                text.insert(text.begin() + at, c);
                break;
            case 1:
                if (at < text.size())
                    text.erase(at, 1);
                break;
            default:
                if (at < text.size())
                    text[at] = c;
                break;
            }
        }
        inputs.push_back(text);
    }
    size_t valid = 0;
    for (const std::string& input : inputs) {
        URL first = parsed8(input);
        expectWellFormed(first, input);
        valid += first.isValid();
        URL wide = parseWithBase(string16(widen(input)));
        EXPECT_EQ(lowByteText(wide.m_text), lowByteText(first.m_text)) << input;
        EXPECT_EQ(offsetsOf(wide), offsetsOf(first)) << input;
        if (!first.isValid())
            continue;
        URL second(first.m_text);
        EXPECT_EQ(lowByteText(second.m_text), lowByteText(first.m_text)) << input;
        EXPECT_EQ(offsetsOf(second), offsetsOf(first)) << input;
        // A canonical text is shared, unless its path carries the "/." that
        // the parser takes out and puts back.
        std::string text = lowByteText(first.m_text);
        bool dotSlash = first.pathStart() == first.m_schemeLength + 1u && text.compare(first.pathStart(), 2, "/.") == 0;
        if (!dotSlash) {
            EXPECT_EQ(second.m_text.impl(), first.m_text.impl()) << input;
        }
    }
    // Most mutations still parse, so the comparison above has work to do.
    EXPECT_GT(valid, inputs.size() / 4);
}

} // namespace
