#include "interpreter/StackFrameText.h"
#include "ktl/tests/StringTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

using StringTestSupport::utf8Text;

unsigned digitCount(unsigned value)
{
    return static_cast<unsigned>(std::to_string(value).size());
}

unsigned totalFor(const String& name, StringView url, unsigned line, unsigned column)
{
    return name.length() + 1 + url.length() + 1 + digitCount(line) + 1 + digitCount(column);
}

TEST(StackFrameText, NameAtURLLineColumn)
{
    struct Case {
        const char* label;
        String name;
        const char* url;
        unsigned line;
        unsigned column;
        const char* expected;
    } cases[] = {
        { "plain", String("f"_s), "file.js", 12, 3, "f@file.js:12:3" },
        { "null name", String(), "u", 1, 2, "@u:1:2" },
        { "zeros", String("g"_s), "", 0, 0, "g@:0:0" },
        { "largest line", String("h"_s), "x", 4294967295u, 10, "h@x:4294967295:10" },
    };
    for (const Case& c : cases) {
        StringView url { std::span<const LChar>(reinterpret_cast<const LChar*>(c.url), strlen(c.url)) };
        String text = tryMakeString(totalFor(c.name, url, c.line, c.column), true, c.name, url, c.line, c.column);
        ASSERT_FALSE(text.isNull()) << c.label;
        EXPECT_TRUE(text.is8Bit()) << c.label;
        EXPECT_EQ(utf8Text(text), c.expected) << c.label;
    }
    EXPECT_TRUE(tryMakeString(0, true, String(), StringView(), 0, 0).isEmpty());
}

TEST(StackFrameText, ASixteenBitURLWidensEverything)
{
    static const UChar url[] = { 'u', 0x3b1, 'l' };
    StringView view { std::span<const UChar>(url, 3) };
    String name("f"_s);
    String text = tryMakeString(totalFor(name, view, 7, 42), false, name, view, 7, 42);
    ASSERT_FALSE(text.isNull());
    EXPECT_FALSE(text.is8Bit());
    EXPECT_EQ(utf8Text(text), "f@u\xce\xb1l:7:42");
}

TEST(StackFrameText, WebAssemblyFunctionNames)
{
    static constexpr char separator[] = ":wasm-function[";
    struct Case {
        const char* label;
        std::string name;
        uint64_t index;
        const char* expected;
        bool is8Bit;
    } cases[] = {
        { "module m", "m", 7, "m:wasm-function[7]", true },
        { "empty module", "", 0, ":wasm-function[0]", true },
        { "invalid bytes keep the valid prefix", std::string("ab\xff\x80"
                                                             "cd"),
            12, "ab:wasm-function[12]", true },
        { "truncated sequence", std::string("x\xe2\x82"), 1, "x:wasm-function[1]", true },
        { "non-ASCII name", "\xc3\xa9\xf0\x9f\x98\x80", 3, "\xc3\xa9\xf0\x9f\x98\x80:wasm-function[3]", false },
        { "largest index", "n", UINT64_MAX, "n:wasm-function[18446744073709551615]", true },
    };
    for (const Case& c : cases) {
        String text = tryMakeString(std::span<const char>(c.name.data(), c.name.size()), separator, sizeof(separator), c.index, ']');
        ASSERT_FALSE(text.isNull()) << c.label;
        EXPECT_EQ(utf8Text(text), c.expected) << c.label;
        EXPECT_EQ(text.is8Bit(), c.is8Bit) << c.label;
    }
}

TEST(StackFrameTextDeathTest, AMismeasuredTotalEndsTheProcess)
{
    String name("f"_s);
    StringView url { std::span<const LChar>(reinterpret_cast<const LChar*>("u"), 1) };
    EXPECT_DEATH(tryMakeString(5, true, name, url, 1, 1), "");
}

} // namespace
} // namespace ZVN
