#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/StringViewConversion.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <unicode/utf8.h>
#include <vector>

namespace {

using StringTestSupport::cStringText;

TEST(StringViewConversion, TryGetUTF8)
{
    auto null = KTL::tryGetUTF8(StringView());
    ASSERT_TRUE(null.has_value());
    EXPECT_FALSE(null->isNull());
    EXPECT_EQ(null->length(), 0u);

    const LChar latin1[] = { 'a', 0xE9 };
    EXPECT_EQ(cStringText(*KTL::tryGetUTF8(StringView(std::span<const LChar>(latin1)), Utf8ConversionMode::Strict)), "a\xC3\xA9");

    const UChar lone[] = { 0xD800 };
    StringView loneView { std::span<const UChar>(lone) };
    auto strict = KTL::tryGetUTF8(loneView, Utf8ConversionMode::Strict);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error(), Utf8ConversionError::InvalidSource);
    EXPECT_EQ(cStringText(*KTL::tryGetUTF8(loneView)), "\xEF\xBF\xBD");
    EXPECT_EQ(cStringText(KTL::utf8(loneView)), "\xEF\xBF\xBD");

    const UChar pair[] = { 'x', 0xD83D, 0xDE00 };
    String body { std::span<const UChar>(pair) };
    EXPECT_EQ(cStringText(KTL::utf8(*body.impl(), Utf8ConversionMode::Strict)), "x\xF0\x9F\x98\x80");
    EXPECT_EQ(cStringText(KTL::utf8(StringView(body).substring(1, 2), Utf8ConversionMode::Strict)), "\xF0\x9F\x98\x80");
}

TEST(StringViewConversionDeathTest, StrictFailureCrashes)
{
    const UChar lone[] = { 'a', 0xDC00 };
    String body { std::span<const UChar>(lone) };
    EXPECT_EXIT(KTL::utf8(StringView(body), Utf8ConversionMode::Strict), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(KTL::utf8(*body.impl(), Utf8ConversionMode::Strict), ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST(StringViewConversion, LossyASCII)
{
    const LChar bytes[] = { 0x41, 0x09, 0xE9 };
    EXPECT_EQ(cStringText(KTL::toLossyASCII(StringView(std::span<const LChar>(bytes)))), "A??");
    const UChar units[] = { 0x41, 0x20AC };
    EXPECT_EQ(cStringText(KTL::toLossyASCII(StringView(std::span<const UChar>(units)))), "A?");

    CString empty = KTL::toLossyASCII(StringView());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.length(), 0u);

    // Views into the middle of a body keep their exact length.
    std::vector<UChar> long16(40, 0x7E);
    long16[3] = 0;
    long16[20] = 0x1F;
    String body { std::span<const UChar>(long16) };
    std::string expected(37, '~');
    expected[0] = 0;
    expected[17] = '?';
    EXPECT_EQ(cStringText(KTL::toLossyASCII(StringView(body).substring(3, 37))), expected);
}

struct DecodeCase {
    std::vector<LChar> bytes;
    size_t start;
    uint32_t codePoint;
    size_t indexAfter;
};

TEST(StringViewConversion, DecodeUTF8CodePoint)
{
    const DecodeCase cases[] = {
        { { 0x41 }, 0, 0x41, 1 },
        { { 0x00 }, 0, 0, 1 },
        { { 0xC3, 0xA9 }, 0, 0xE9, 2 },
        { { 0xE2, 0x82, 0xAC }, 0, 0x20AC, 3 },
        { { 0xF0, 0x9F, 0x98, 0x80 }, 0, 0x1F600, 4 },
        { { 0xF4, 0x8F, 0xBF, 0xBF }, 0, 0x10FFFF, 4 },
        { { 0x61, 0xE2, 0x82, 0xAC, 0x62 }, 1, 0x20AC, 4 },
        { { 0xC2, 0x80 }, 0, 0x80, 2 },
        { { 0xDF, 0xBF }, 0, 0x7FF, 2 },
        { { 0xE0, 0xA0, 0x80 }, 0, 0x800, 3 },
        { { 0xED, 0x9F, 0xBF }, 0, 0xD7FF, 3 },
        { { 0xEE, 0x80, 0x80 }, 0, 0xE000, 3 },
        { { 0xF0, 0x90, 0x80, 0x80 }, 0, 0x10000, 4 },
        // Failures leave the index at the first byte not part of the valid
        // prefix, or at the end.
        { { 0xC0, 0x80 }, 0, 0xFFFFFFFF, 1 },
        { { 0xC1, 0xBF }, 0, 0xFFFFFFFF, 1 },
        { { 0x80 }, 0, 0xFFFFFFFF, 1 },
        { { 0xBF, 0x80 }, 0, 0xFFFFFFFF, 1 },
        { { 0xF5, 0x80, 0x80, 0x80 }, 0, 0xFFFFFFFF, 1 },
        { { 0xFF }, 0, 0xFFFFFFFF, 1 },
        { { 0xC3 }, 0, 0xFFFFFFFF, 1 },
        { { 0xE2, 0x82 }, 0, 0xFFFFFFFF, 2 },
        { { 0xF0, 0x9F, 0x98 }, 0, 0xFFFFFFFF, 3 },
        { { 0xE2, 0x41 }, 0, 0xFFFFFFFF, 1 },
        { { 0xE2, 0x82, 0x41 }, 0, 0xFFFFFFFF, 2 },
        { { 0xE0, 0x9F, 0x80 }, 0, 0xFFFFFFFF, 1 },
        { { 0xED, 0xA0, 0x80 }, 0, 0xFFFFFFFF, 1 },
        { { 0xF0, 0x8F, 0x80, 0x80 }, 0, 0xFFFFFFFF, 1 },
        { { 0xF4, 0x90, 0x80, 0x80 }, 0, 0xFFFFFFFF, 1 },
        { { 0xF1, 0x80, 0x80, 0xC0 }, 0, 0xFFFFFFFF, 3 },
    };
    for (auto& test : cases) {
        size_t index = test.start;
        uint32_t codePoint = KTL::decodeUTF8CodePoint(test.bytes.data(), test.bytes.size(), index);
        EXPECT_EQ(codePoint, test.codePoint) << std::hex << unsigned(test.bytes[0]) << " " << test.bytes.size();
        EXPECT_EQ(index, test.indexAfter) << std::hex << unsigned(test.bytes[0]) << " " << test.bytes.size();
    }
}

// Walks random byte text with both decoders: each position, code point and
// failure must agree with ICU's, which also stops after the maximal valid
// prefix.
TEST(StringViewConversion, DecodeUTF8CodePointAgreesWithICU)
{
    const LChar alphabet[] = { 0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF };
    std::mt19937 random(7);
    for (unsigned iteration = 0; iteration < 3000; ++iteration) {
        std::vector<LChar> bytes(1 + random() % 10);
        for (auto& byte : bytes)
            byte = alphabet[random() % sizeof(alphabet)];
        size_t index = 0;
        int32_t icuIndex = 0;
        while (index < bytes.size()) {
            uint32_t codePoint = KTL::decodeUTF8CodePoint(bytes.data(), bytes.size(), index);
            UChar32 icuCodePoint;
            U8_NEXT(bytes.data(), icuIndex, static_cast<int32_t>(bytes.size()), icuCodePoint);
            ASSERT_EQ(index, static_cast<size_t>(icuIndex));
            uint32_t expected = icuCodePoint < 0 ? KTL::invalidCodePoint : static_cast<uint32_t>(icuCodePoint);
            ASSERT_EQ(codePoint, expected);
        }
    }
}

} // namespace

namespace {

// The member forms on String, StringView and StringImpl answer what the free
// conversions do, including the lone-surrogate replacement and the strict error.
TEST(StringViewConversion, MemberFormsMatchTheConversions)
{
    const UChar units[] = { 'a', 0xD800, 0xE9 };
    String text { std::span<const UChar>(units) };
    EXPECT_TRUE(text.utf8() == "a\xEF\xBF\xBD\xC3\xA9");
    EXPECT_TRUE(StringView(text).utf8() == text.utf8());
    EXPECT_TRUE(text.impl()->utf8(Utf8ConversionMode::Default) == text.utf8());
    auto strict = StringView(text).tryGetUTF8(Utf8ConversionMode::Strict);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error(), Utf8ConversionError::InvalidSource);
    EXPECT_TRUE(text.toLossyASCII() == "a??");
    EXPECT_TRUE(StringView(text).toLossyASCII() == "a??");
    EXPECT_TRUE(String().utf8() == "");
}

} // namespace
