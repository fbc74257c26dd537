#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/StringConcatenate.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

namespace {

using StringTestSupport::bytes;

String sixteenBit(std::initializer_list<UChar> units)
{
    return StringImpl::create(std::span<const UChar>(units.begin(), units.size()));
}

// Views over memory that is never read: only their lengths take part.
StringView unreadView(unsigned length, bool is8Bit)
{
    if (is8Bit)
        return StringView(std::span<const LChar>(reinterpret_cast<const LChar*>(uintptr_t(0x1000)), length));
    return StringView(std::span<const UChar>(reinterpret_cast<const UChar*>(uintptr_t(0x1000)), length));
}

TEST(StringConcatenate, InstancesOfTheLibrary)
{
    String name(bytes("name"));
    EXPECT_TRUE(makeString("Array.isArray"_s, " cannot be called"_s) == "Array.isArray cannot be called"_s);
    EXPECT_TRUE(tryMakeString("Receiver must be "_s, "SharedArrayBuffer"_s) == "Receiver must be SharedArrayBuffer"_s);
    EXPECT_TRUE(tryMakeString("function "_s, name, "() { [native code] }"_s) == "function name() { [native code] }"_s);

    StringView view("binding"_s);
    EXPECT_TRUE(tryMakeStringFromAdapters(10 + 7 + 2, true, "Exported '"_s, view, "'."_s) == "Exported 'binding'."_s);
    EXPECT_TRUE(tryMakeStringFromAdapters(7 + 7 + 1, true, "Symbol("_s, view, ')') == "Symbol(binding)"_s);

    const LChar token[] = { 't', 'o', 'k' };
    EXPECT_TRUE(tryMakeString("Unrecognized token '"_s, std::span<const LChar>(token), '\'') == "Unrecognized token 'tok'"_s);
    const UChar wideToken[] = { 't', 0x3042 };
    String unrecognized = tryMakeStringFromAdapters(20 + 2 + 1, false, "Unrecognized token '"_s, std::span<const UChar>(wideToken), '\'');
    EXPECT_FALSE(unrecognized.is8Bit());
    EXPECT_EQ(unrecognized.length(), 23u);
    EXPECT_EQ(unrecognized[21], 0x3042);
    EXPECT_EQ(unrecognized[22], '\'');
}

TEST(StringConcatenate, ResultWidth)
{
    String narrow(bytes("ab"));
    String wide = sixteenBit({ 'c', 0x3042 });
    String joined = tryMakeString(narrow, wide);
    EXPECT_FALSE(joined.is8Bit());
    ASSERT_EQ(joined.length(), 4u);
    EXPECT_EQ(joined[0], 'a');
    EXPECT_EQ(joined[1], 'b');
    EXPECT_EQ(joined[3], 0x3042);
    EXPECT_EQ(joined.impl()->bufferKind(), StringImpl::BufferKind::Internal);
    EXPECT_EQ(joined.impl()->rawData(), reinterpret_cast<const uint8_t*>(joined.impl()) + 20);

    // A 16-bit string whose units fit a byte still makes the result 16-bit.
    EXPECT_FALSE(tryMakeString("x"_s, sixteenBit({ 'y' })).is8Bit());

    String withNull = tryMakeString(String(), "literal"_s);
    EXPECT_TRUE(withNull.is8Bit());
    EXPECT_TRUE(withNull == "literal"_s);

    // The caller's width decides: 16-bit pieces narrowed into an 8-bit result.
    String narrowed = tryMakeStringFromAdapters(3, true, sixteenBit({ 'a', 0xE9 }), 'z');
    EXPECT_TRUE(narrowed.is8Bit());
    EXPECT_EQ(narrowed[1], 0xE9);
    EXPECT_TRUE(tryMakeStringFromAdapters(2, false, "ab"_s) == "ab"_s);
    EXPECT_FALSE(tryMakeStringFromAdapters(2, false, "ab"_s).is8Bit());
}

TEST(StringConcatenate, EmptyResults)
{
    EXPECT_EQ(makeString(""_s, ""_s).impl(), StringImpl::empty());
    EXPECT_EQ(tryMakeString(""_s, ""_s).impl(), StringImpl::empty());
    EXPECT_EQ(tryMakeString(ASCIILiteral(), String()).impl(), StringImpl::empty());
    EXPECT_EQ(tryMakeStringFromAdapters(0, false, String()).impl(), StringImpl::empty());
    EXPECT_TRUE(tryMakeString(ASCIILiteral(), "x"_s) == "x"_s);
}

TEST(StringConcatenate, LengthOverflowGivesNull)
{
    // Sums past 2^31 - 1, without reading or allocating anything.
    EXPECT_TRUE(tryMakeString(unreadView(0x7fffffff, true), "ab"_s).isNull());
    EXPECT_TRUE(tryMakeString(unreadView(0x80000000u, true)).isNull());
    EXPECT_TRUE(tryMakeString(unreadView(0x40000000, true), unreadView(0x40000000, true)).isNull());
    // 16-bit results stop at 0x7ffffff4.
    EXPECT_TRUE(tryMakeString(unreadView(0x7ffffff0, false), "abcd"_s).isNull());
    EXPECT_TRUE(tryMakeStringFromAdapters(0x7ffffff4, false, unreadView(0x7ffffff4, false)).isNull());
    EXPECT_TRUE(tryMakeStringFromAdapters(-1, true, "x"_s).isNull());
}

TEST(StringConcatenate, MovedStringsAreReleased)
{
    String detail(bytes("detail"));
    StringImpl* body = detail.impl();
    String keeper = detail;
    EXPECT_EQ(body->refCount(), 4u);
    String message = makeString("Out of memory: "_s, std::move(detail));
    EXPECT_TRUE(message == "Out of memory: detail"_s);
    EXPECT_TRUE(detail.isNull());
    EXPECT_EQ(body->refCount(), 2u);

    String name(bytes("f"));
    EXPECT_TRUE(makeString(std::move(name), " is not a function"_s) == "f is not a function"_s);
    EXPECT_TRUE(name.isNull());

    String locale(bytes("en"));
    String numbering(bytes("latn"));
    EXPECT_TRUE(makeString(std::move(locale), "-u-nu-"_s, std::move(numbering)) == "en-u-nu-latn"_s);
    EXPECT_TRUE(locale.isNull());
    EXPECT_TRUE(numbering.isNull());

    // Strings passed as lvalues are left alone.
    String kept(bytes("kept"));
    makeString(kept, "!"_s);
    EXPECT_TRUE(kept == "kept"_s);
}

TEST(StringConcatenate, GetCharacters)
{
    UChar buffer[4] = { 1, 2, 3, 4 };
    String().getCharacters16(std::span<UChar>(buffer, size_t(0)));
    String().getCharacters16(std::span<UChar>(buffer));
    EXPECT_EQ(buffer[0], 1);
    String(bytes("ab\xff")).getCharacters16(std::span<UChar>(buffer));
    EXPECT_EQ(buffer[2], 0xff);
    EXPECT_EQ(buffer[3], 4);
    LChar narrow[3];
    StringView(sixteenBit({ 'x', 0xE9 })).getCharacters8(std::span<LChar>(narrow));
    EXPECT_EQ(narrow[1], 0xE9);
}

// One writing step: literal, decimal number, literal, and nothing else of
// the destination.
TEST(StringConcatenate, LiteralNumberLiteralWriter)
{
    struct Case {
        ASCIILiteral first;
        unsigned long long number;
        ASCIILiteral second;
        const char* expected;
    };
    const Case cases[] = {
        { "ab"_s, 0, "c"_s, "ab0c" },
        { ""_s, 18446744073709551615ull, ""_s, "18446744073709551615" },
        { "x="_s, 1000, "."_s, "x=1000." },
        { "n"_s, 7, ""_s, "n7" },
    };
    for (const Case& testCase : cases) {
        size_t length = strlen(testCase.expected);
        LChar buffer[32];
        memset(buffer, '#', sizeof(buffer));
        makeStringWrite8(std::span<LChar>(buffer, length), testCase.first, testCase.number, testCase.second);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), length), testCase.expected);
        EXPECT_EQ(buffer[length], '#') << "nothing past the parts is written";
    }
    // Through makeString, sized by the adapters.
    EXPECT_EQ(makeString("id "_s, 42ull, "!"_s), String("id 42!"));
}

using StringConcatenateDeathTest = ::testing::Test;

TEST_F(StringConcatenateDeathTest, FailuresEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(makeString(unreadView(0x7fffffff, true), "ab"_s), ::testing::KilledBySignal(SIGABRT), "");
    // Oversized 8-bit pieces are broken invariants in both forms.
    auto hugeSpan = std::span<const LChar>(reinterpret_cast<const LChar*>(uintptr_t(0x1000)), size_t(1) << 31);
    EXPECT_EXIT(tryMakeString(hugeSpan), ::testing::KilledBySignal(SIGABRT), "");
    auto hugeLiteral = ASCIILiteral::fromLiteralUnsafe("x", (size_t(1) << 31) + 1);
    EXPECT_EXIT(tryMakeString(hugeLiteral), ::testing::KilledBySignal(SIGABRT), "");
    // A destination shorter than its pieces.
    EXPECT_EXIT(tryMakeStringFromAdapters(2, true, "abc"_s), ::testing::KilledBySignal(SIGABRT), "");
    UChar small[1];
    EXPECT_EXIT(String(bytes("ab")).getCharacters16(std::span<UChar>(small)), ::testing::KilledBySignal(SIGABRT), "");
    // A literal, a number, a literal into too short a span.
    LChar four[4];
    EXPECT_EXIT(makeStringWrite8(std::span<LChar>(four, 1), "ab"_s, 0ull, "c"_s), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(makeStringWrite8(std::span<LChar>(four, 3), "ab"_s, 0ull, "c"_s), ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(makeStringWrite8(std::span<LChar>(four, 3), "ab"_s, 10ull, ""_s), ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
