#include "ktl/text/unicode/Unicode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unicode/ustring.h>
#include <vector>

namespace {

using namespace KTL;

std::span<const LChar> bytesOf(const std::string& text)
{
    return { reinterpret_cast<const LChar*>(text.data()), text.size() };
}

TEST(Unicode, IsASCIIFindsAHighByteAnywhere)
{
    // Lengths around the 128-byte and 16-byte blocks, a high byte at every
    // position.
    for (size_t length : { 1u, 15u, 16u, 17u, 127u, 128u, 129u, 300u }) {
        std::string text(length, 'a');
        EXPECT_TRUE(Unicode::isASCII(bytesOf(text)));
        for (size_t position = 0; position < length; ++position) {
            text[position] = '\x80';
            EXPECT_FALSE(Unicode::isASCII(bytesOf(text))) << length << " " << position;
            text[position] = 'a';
        }
    }
    EXPECT_TRUE(Unicode::isASCII(std::span<const LChar>()));

    std::vector<UChar> units(9, 'a');
    EXPECT_TRUE(Unicode::isASCII(std::span<const UChar>(units)));
    EXPECT_TRUE(Unicode::isLatin1(std::span<const UChar>(units)));
    units[8] = 0x80;
    EXPECT_FALSE(Unicode::isASCII(std::span<const UChar>(units)));
    EXPECT_TRUE(Unicode::isLatin1(std::span<const UChar>(units)));
    units[3] = 0x100;
    EXPECT_FALSE(Unicode::isLatin1(std::span<const UChar>(units)));
}

TEST(Unicode, ValidateUTF16WantsEverySurrogatePaired)
{
    struct Case {
        std::u16string units;
        bool valid;
    } cases[] = {
        { u"", true },
        { u"abc\u20AC\uFFFF", true },
        { u"\U0001F600", true },
        { std::u16string(1, char16_t(0xD800)), false },
        { std::u16string(1, char16_t(0xDC00)), false },
        { std::u16string { char16_t(0xD800), u'a' }, false },
        { std::u16string { char16_t(0xDC00), char16_t(0xD800) }, false },
        { std::u16string { u'a', char16_t(0xDBFF), char16_t(0xDFFF) }, true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Unicode::validateUTF16(std::span<const UChar>(c.units.data(), c.units.size())), c.valid);
}

TEST(Unicode, ValidationBoundaries)
{
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        { "", true },
        { "plain", true },
        { "\x7f", true },
        { "\xc2\x80", true },
        { "\xdf\xbf", true },
        { "\xc0\x80", false },
        { "\xc1\xbf", false },
        { "\xe0\xa0\x80", true },
        { "\xe0\x9f\xbf", false },
        { "\xed\x9f\xbf", true },
        { "\xed\xa0\x80", false },
        { "\xed\xbf\xbf", false },
        { "\xef\xbf\xbf", true },
        { "\xf0\x90\x80\x80", true },
        { "\xf0\x8f\xbf\xbf", false },
        { "\xf4\x8f\xbf\xbf", true },
        { "\xf4\x90\x80\x80", false },
        { "\xf5\x80\x80\x80", false },
        { "\xff", false },
        { "\x80", false },
        { "\xe2\x82", false },
        { "abcdefgh\xe2\x82", false },
        { "\xf0\x9f\x98", false },
        { "\xc3\xa9\xc3", false },
        { "\xc3(", false },
    };
    for (auto& c : cases) {
        EXPECT_EQ(Unicode::validateUTF8(bytesOf(c.bytes)), c.valid) << c.bytes;
        std::vector<UChar> output(c.bytes.size() + 1);
        size_t written = Unicode::convertUTF8ToUTF16LE(c.bytes.data(), c.bytes.size(), output.data());
        if (!c.valid)
            EXPECT_EQ(written, 0u) << c.bytes;
        else
            EXPECT_EQ(written, Unicode::utf16LengthFromUTF8(bytesOf(c.bytes))) << c.bytes;
    }
}

TEST(Unicode, ConversionOutput)
{
    std::string text = "a\xc3\xa9\xe3\x81\x82\xf0\x9f\x98\x80z";
    std::vector<UChar> output(text.size());
    size_t written = Unicode::convertUTF8ToUTF16LE(text.data(), text.size(), output.data());
    ASSERT_EQ(written, 6u);
    const UChar expected[] = { 'a', 0xE9, 0x3042, 0xD83D, 0xDE00, 'z' };
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(output[i], expected[i]) << i;

    const LChar latin1[] = { 'x', 0xFF };
    UChar widened[2];
    EXPECT_EQ(Unicode::convertLatin1ToUTF16(std::span<const LChar>(latin1), widened), 2u);
    EXPECT_EQ(widened[1], 0xFF);
}

// Random byte strings built from UTF-8 fragments, well-formed and not,
// checked against ICU's strict conversion.
TEST(Unicode, AgreesWithICU)
{
    std::mt19937 random(12345);
    const std::vector<std::string> fragments = {
        "a",
        "Z",
        " ",
        "\x7f",
        "\xc3\xa9",
        "\xdf\xbf",
        "\xe3\x81\x82",
        "\xef\xbf\xbf",
        "\xf0\x9f\x98\x80",
        "\xf4\x8f\xbf\xbf",
        "\x80",
        "\xbf",
        "\xc0\xaf",
        "\xe0\x80\xaf",
        "\xed\xa0\x80",
        "\xf8",
        "\xff",
        "\xc3",
        "\xe3\x81",
        "\xf0\x9f\x98",
        "abcdefghijklmnop",
    };
    for (unsigned round = 0; round < 20000; ++round) {
        std::string text;
        unsigned pieces = random() % 12;
        for (unsigned i = 0; i < pieces; ++i) {
            // Mostly well-formed pieces so that valid inputs are common.
            unsigned index = random() % fragments.size();
            if (random() % 4)
                index = random() % 10;
            text += fragments[index];
        }
        std::vector<UChar> ours(text.size() + 1);
        size_t written = Unicode::convertUTF8ToUTF16LE(text.data(), text.size(), ours.data());

        std::vector<UChar> theirs(text.size() * 2 + 2);
        int32_t theirLength = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(theirs.data(), static_cast<int32_t>(theirs.size()), &theirLength, text.data(), static_cast<int32_t>(text.size()), &status);
        bool valid = U_SUCCESS(status);
        EXPECT_EQ(Unicode::validateUTF8(bytesOf(text)), valid) << round;
        if (!valid) {
            EXPECT_EQ(written, 0u) << round;
            continue;
        }
        ASSERT_EQ(written, static_cast<size_t>(theirLength)) << round;
        EXPECT_EQ(memcmp(ours.data(), theirs.data(), written * sizeof(UChar)), 0) << round;
        EXPECT_EQ(Unicode::utf16LengthFromUTF8(bytesOf(text)), written) << round;
    }
}

} // namespace
