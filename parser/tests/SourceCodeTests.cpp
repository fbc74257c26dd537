#include "parser/SourceCode.h"

#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

std::string text8(StringView view)
{
    return std::string(reinterpret_cast<const char*>(view.characters8()), view.length());
}

TEST(SourceCode, ViewCutsTheRangeToTheText)
{
    Ref<StringSourceProvider> provider = StringSourceProvider::create(String("abcdefgh"));
    StringView whole = provider->source();
    struct Case {
        uint32_t start;
        uint32_t end;
        const char* expected;
    };
    const Case cases[] = {
        { 0, 5, "abcde" },
        { 3, 100, "defgh" },
        { 6, 2, "gh" }, // An end before the start runs to the end of the text.
        { 2, 2, "" },
        { 7, 8, "h" },
    };
    for (const Case& testCase : cases) {
        SourceCode source(RefPtr<SourceProvider>(provider.ptr()), testCase.start, testCase.end);
        StringView view = source.view();
        EXPECT_TRUE(view.is8Bit());
        EXPECT_EQ(text8(view), testCase.expected) << testCase.start << "-" << testCase.end;
        if (view.length()) {
            EXPECT_EQ(view.characters8(), whole.characters8() + testCase.start) << "a view, not a copy";
        }
    }

    // A range over all of it from the start is the provider's own view.
    StringView all = SourceCode(RefPtr<SourceProvider>(provider.ptr()), 0, 100).view();
    EXPECT_EQ(all.rawCharacters(), whole.rawCharacters());
    EXPECT_EQ(all.length(), 8u);

    // A start at or past the end gives the empty view, which is not null.
    for (uint32_t start : { 8u, 10u, 0xffffffffu }) {
        StringView empty = SourceCode(RefPtr<SourceProvider>(provider.ptr()), start, start + 1).view();
        EXPECT_EQ(empty.length(), 0u);
        EXPECT_FALSE(empty.isNull()) << start;
    }
}

TEST(SourceCode, ViewWithoutAProviderIsNull)
{
    StringView view = SourceCode().view();
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(view.length(), 0u);
}

TEST(SourceCode, SixteenBitViewsKeepTheirWidth)
{
    const UChar characters[] = { 'a', 'b', 0x3b1, 0x3b2, 'c', 'd' };
    String text(std::span<const UChar>(characters, 6));
    ASSERT_FALSE(text.is8Bit());
    Ref<StringSourceProvider> provider = StringSourceProvider::create(text);
    StringView view = SourceCode(RefPtr<SourceProvider>(provider.ptr()), 2, 4).view();
    EXPECT_FALSE(view.is8Bit());
    EXPECT_EQ(view.length(), 2u);
    EXPECT_EQ(static_cast<const char*>(view.rawCharacters()), static_cast<const char*>(provider->source().rawCharacters()) + 4);
    EXPECT_EQ(view[0], 0x3b1);
}

TEST(SourceCode, WholeTextRange)
{
    SourceCode source(RefPtr<SourceProvider>(StringSourceProvider::create(String("let x;")).ptr()));
    EXPECT_EQ(source.startOffset(), 0u);
    EXPECT_EQ(source.endOffset(), 6u);
    EXPECT_EQ(text8(source.view()), "let x;");
}

TEST(SourceProvider, SourceSliceCutsTheTextToTheRange)
{
    Ref<StringSourceProvider> provider = StringSourceProvider::create(String("abcdefgh"));
    StringView whole = provider->source();
    struct Case {
        uint32_t start;
        uint32_t end;
        const char* expected;
    };
    const Case cases[] = {
        { 0, 3, "abc" },
        { 2, 5, "cde" },
        { 5, 100, "fgh" },
        { 3, 3, "" },
        { 6, 2, "" }, // An end before the start gives the empty view.
        { 8, 9, "" },
        { 0xffffffffu, 3, "" },
    };
    for (const Case& testCase : cases) {
        StringView slice = provider->sourceSlice(testCase.start, testCase.end);
        EXPECT_TRUE(slice.is8Bit());
        EXPECT_FALSE(slice.isNull());
        EXPECT_EQ(text8(slice), testCase.expected) << testCase.start << "-" << testCase.end;
    }
    EXPECT_EQ(provider->sourceSlice(0, 8).rawCharacters(), whole.rawCharacters());
    EXPECT_EQ(provider->sourceSlice(0, 0xffffffffu).length(), 8u);
}

} // namespace
} // namespace ZVN
