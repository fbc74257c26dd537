#include "ktl/tests/StringTestSupport.h"
#include "ktl/url/URL.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using StringTestSupport::lowByteText;
using StringTestSupport::string16;
using StringTestSupport::string8;

std::string text(StringView view)
{
    std::string result;
    for (unsigned i = 0; i < view.length(); ++i)
        result += static_cast<char>(view[i]);
    return result;
}

TEST(URL, ProtocolIsComparesTheWholeSchemeIgnoringCase)
{
    URL file(string8("file:///x"));
    EXPECT_TRUE(file.protocolIs("file"_s));
    EXPECT_FALSE(file.protocolIs("files"_s));
    EXPECT_FALSE(file.protocolIs("fil"_s));
    URL invalid(string8("file://h:1/"));
    EXPECT_FALSE(invalid.protocolIs("file"_s));
    EXPECT_FALSE(URL().protocolIs("file"_s));
    // A record whose text kept its input case (16-bit, unchanged) still
    // compares by letters without case.
    URL record;
    record.m_text = string8("FiLe:x");
    record.m_valid = 1;
    record.m_schemeLength = 4;
    EXPECT_TRUE(record.protocolIs("file"_s));
    URL plus(string8("git+ssh://h/"));
    EXPECT_TRUE(plus.protocolIs("git+ssh"_s));
}

TEST(URL, HostAndPathViews)
{
    URL web(string8("https://u:p@h:8080/a?q#f"));
    EXPECT_EQ(text(web.host()), "h");
    EXPECT_EQ(text(web.path()), "/a");
    URL plain(string8("http://example.com/x/y?z"));
    EXPECT_EQ(text(plain.host()), "example.com");
    EXPECT_EQ(text(plain.path()), "/x/y");
    URL file(string8("file:///x"));
    EXPECT_TRUE(file.host().isEmpty());
    EXPECT_FALSE(file.host().isNull());
    URL dotSlash(string8("foo:/.//x"));
    EXPECT_EQ(text(dotSlash.path()), "//x");
    URL opaque(string8("a:b c?d"));
    EXPECT_EQ(text(opaque.path()), "b c");
    URL invalid(string8("http://"));
    EXPECT_TRUE(invalid.host().isNull());
    EXPECT_TRUE(invalid.path().isNull());
    URL wide(string16(u"http://h/p"));
    EXPECT_FALSE(wide.host().is8Bit());
    EXPECT_EQ(text(wide.host()), "h");
}

TEST(URL, RemoveFragment)
{
    URL url(string8("http://h/p?q#f"));
    url.removeFragment();
    EXPECT_EQ(lowByteText(url.m_text), "http://h/p?q");
    String noFragment = string8("http://h/p?q");
    URL same(noFragment);
    same.removeFragment();
    EXPECT_EQ(same.m_text.impl(), noFragment.impl());
    URL invalid(string8("http://#f"));
    invalid.removeFragment();
    EXPECT_EQ(lowByteText(invalid.m_text), "http://#f");
}

TEST(URL, StringWithoutCredentialsQueryAndFragment)
{
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        { "http://u:p@h/a?q#f", "http://h/a" },
        { "http://u@h:81/a", "http://h:81/a" },
        { "http://h/a#f", "http://h/a" },
        { "foo:b?c", "foo:b" },
        { "http://", "http://" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(lowByteText(URL(string8(c.input)).stringWithoutCredentialsQueryAndFragment()), c.expected) << c.input;
    String clean = string8("http://h/a");
    EXPECT_EQ(URL(clean).stringWithoutCredentialsQueryAndFragment().impl(), clean.impl());
}

TEST(URL, ProtocolIsInWebFamily)
{
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        { "HTTPS:", true },
        { "http:", true },
        { "hTtP://x", true },
        { "https://x", true },
        { "http", false },
        { "https", false },
        { "httpx:", false },
        { "ftp://x", false },
        { "", false },
        { "htt:", false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protocolIsInWebFamily(StringView(StringTestSupport::bytes(c.text))), c.expected) << c.text;
        std::u16string wide(c.text, c.text + strlen(c.text));
        EXPECT_EQ(protocolIsInWebFamily(StringView(std::span<const UChar>(wide.data(), wide.size()))), c.expected) << c.text;
    }
}

TEST(URL, FileSystemPath)
{
    struct Case {
        const char* input;
        const char16_t* expected; // null: no path
    } cases[] = {
        { "file:///home/u/a%20b.js", u"/home/u/a b.js" },
        { "file:///home/%E2%82%AC", u"/home/\u20AC" },
        { "file:///home/%FF", u"/home/\uFFFD" },
        { "file:///", u"/" },
        { "file:///C:/x", u"/C:/x" },
        { "file://localhost/etc/x", u"/etc/x" },
        { "file:///a/%G0%4", u"/a/%G0%4" },
        { "file:///a/%2e%2E/b", u"/b" },
        { "file:///a/%5Cb", u"/a/\\b" },
        { "file:///a%2Fb", nullptr },
        { "file:///a%2fb", nullptr },
        { "file:///a%00b", nullptr },
        { "file://server/share", nullptr },
        { "http://h/x", nullptr },
        { "file://h:1/", nullptr },
    };
    for (const Case& c : cases) {
        String path = URL(string8(c.input)).fileSystemPath();
        if (!c.expected) {
            EXPECT_TRUE(path.isNull()) << c.input;
            continue;
        }
        ASSERT_FALSE(path.isNull()) << c.input;
        EXPECT_EQ(path, string16(c.expected)) << c.input;
    }
    EXPECT_TRUE(URL().fileSystemPath().isNull());
    EXPECT_EQ(URL(string16(u"file:///x/y")).fileSystemPath(), string8("/x/y"));
}

} // namespace
