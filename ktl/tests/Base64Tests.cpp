#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/unicode/Base64.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using StringTestSupport::lowByteText;

using KTL::Base64Alphabet;
using KTL::Base64DecodeResult;
using KTL::Base64EncodeOption;
using KTL::Base64EncodeOptions;
using KTL::decodeBase64Into;
using KTL::encodeBase64String;
using KTL::LastChunkHandling;

StringView view8(const char* text)
{
    return StringView(std::span<const LChar>(reinterpret_cast<const LChar*>(text), strlen(text)));
}

const Base64EncodeOptions allOptionSets[] = {
    {},
    Base64EncodeOption::UseURLAlphabet,
    Base64EncodeOption::OmitPadding,
    Base64EncodeOption::UseURLAlphabet | Base64EncodeOption::OmitPadding,
};

TEST(Base64, EncodesWithEitherAlphabetAndPadding)
{
    for (Base64EncodeOptions options : allOptionSets) {
        String empty = encodeBase64String({}, options);
        EXPECT_FALSE(empty.isNull());
        EXPECT_EQ(empty.impl(), StringImpl::empty());
    }

    struct Case {
        std::vector<uint8_t> bytes;
        Base64EncodeOptions options;
        const char* expected;
    };
    const Case cases[] = {
        { { 0x66 }, {}, "Zg==" },
        { { 0x66 }, Base64EncodeOption::OmitPadding, "Zg" },
        { { 0x66, 0x6F }, {}, "Zm8=" },
        { { 0x66, 0x6F }, Base64EncodeOption::OmitPadding, "Zm8" },
        { { 0x66, 0x6F, 0x6F }, {}, "Zm9v" },
        { { 0x66, 0x6F, 0x6F }, Base64EncodeOption::OmitPadding, "Zm9v" },
        { { 0xFB, 0xFF }, {}, "+/8=" },
        { { 0xFB, 0xFF }, Base64EncodeOption::UseURLAlphabet, "-_8=" },
        { { 0xFB, 0xFF }, Base64EncodeOption::UseURLAlphabet | Base64EncodeOption::OmitPadding, "-_8" },
        { { 0xFB, 0xFF }, Base64EncodeOption::OmitPadding, "+/8" },
        { { 0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F, 0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F, 0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF, 0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF }, {},
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expected);
        String encoded = encodeBase64String(test.bytes, test.options);
        EXPECT_TRUE(encoded.is8Bit());
        EXPECT_EQ(lowByteText(encoded), test.expected);
    }

    const size_t padded[] = { 4, 4, 4, 8 };
    const size_t unpadded[] = { 2, 3, 4, 6 };
    for (size_t count = 1; count <= 4; ++count) {
        std::vector<uint8_t> bytes(count, 0xAB);
        EXPECT_EQ(encodeBase64String(bytes).length(), padded[count - 1]);
        EXPECT_EQ(encodeBase64String(bytes, Base64EncodeOption::OmitPadding).length(), unpadded[count - 1]);
    }
}

// Output of 2^31 characters or more gives null; the sizes are checked before
// any byte is read, so the spans below never touch memory.
TEST(Base64, TooLongOutputIsNullWhateverTheInputSize)
{
    static const uint8_t byte = 0;
    auto ofSize = [](size_t size) { return std::span<const uint8_t>(&byte, size); };
    EXPECT_TRUE(encodeBase64String(ofSize(1610612734)).isNull());
    EXPECT_TRUE(encodeBase64String(ofSize(1610612736), Base64EncodeOption::OmitPadding).isNull());
    EXPECT_TRUE(encodeBase64String(ofSize(1610612736), Base64EncodeOption::OmitPadding | Base64EncodeOption::UseURLAlphabet).isNull());
    // Far larger inputs are no success either.
    for (Base64EncodeOptions options : allOptionSets) {
        EXPECT_TRUE(encodeBase64String(ofSize(3179391370), options).isNull());
        EXPECT_TRUE(encodeBase64String(ofSize(3179391371), options).isNull());
        EXPECT_TRUE(encodeBase64String(ofSize(SIZE_MAX), options).isNull());
    }
}

TEST(Base64, RoundTripsInBothWidthsAndAlphabets)
{
    std::vector<uint8_t> bytes;
    uint32_t state = 12345;
    for (size_t count = 0; count <= 70; ++count) {
        for (Base64EncodeOptions options : allOptionSets) {
            SCOPED_TRACE(testing::Message() << count << " bytes, options " << int(options.bits()));
            String encoded = encodeBase64String(bytes, options);
            auto alphabet = options.contains(Base64EncodeOption::UseURLAlphabet) ? Base64Alphabet::Base64URL : Base64Alphabet::Base64;
            auto lastChunk = options.contains(Base64EncodeOption::OmitPadding) ? LastChunkHandling::Loose : LastChunkHandling::Strict;
            std::vector<UChar> wide(encoded.length());
            encoded.getCharacters16(wide);
            for (StringView input : { StringView(encoded), StringView(std::span<const UChar>(wide)) }) {
                // Sized as the from-base64 constructor sizes it.
                std::vector<uint8_t> decoded(KTL::Unicode::maximalBinaryLengthFromBase64(encoded.span8()), 0xEE);
                Base64DecodeResult result = decodeBase64Into(input, decoded, alphabet, lastChunk, false);
                EXPECT_FALSE(result.failed);
                EXPECT_EQ(result.read, encoded.length());
                ASSERT_EQ(result.written, bytes.size());
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), decoded.begin()));
            }
        }
        state = state * 1103515245 + 12345;
        bytes.push_back(static_cast<uint8_t>(state >> 16));
    }
}

struct DecodeCase {
    const char* input;
    LastChunkHandling lastChunk;
    size_t outputSize;
    std::vector<uint8_t> written;
    uint64_t read;
    bool failed;
};

// Without `intoExistingArray`, the skip flag is clear, as the from-base64
// constructor passes it.
void runDecodeCases(std::span<const DecodeCase> cases, Base64Alphabet alphabet, bool intoExistingArray = false)
{
    for (const DecodeCase& test : cases) {
        SCOPED_TRACE(testing::Message() << '"' << test.input << "\" mode " << int(test.lastChunk) << " output " << test.outputSize << " skip " << intoExistingArray);
        std::vector<uint8_t> output(test.outputSize + 4, 0xEE);
        // Both widths decode alike.
        std::vector<UChar> wide(test.input, test.input + strlen(test.input));
        for (StringView input : { view8(test.input), StringView(std::span<const UChar>(wide)) }) {
            std::fill(output.begin(), output.end(), 0xEE);
            Base64DecodeResult result = decodeBase64Into(input, std::span<uint8_t>(output.data(), test.outputSize), alphabet, test.lastChunk, intoExistingArray);
            EXPECT_EQ(result.failed, test.failed);
            EXPECT_EQ(result.read, test.read);
            ASSERT_EQ(result.written, test.written.size());
            EXPECT_TRUE(std::equal(test.written.begin(), test.written.end(), output.begin()));
            // Nothing past what was written, never past the span.
            EXPECT_EQ(output[test.written.size()], 0xEE);
        }
    }
}

TEST(Base64, DecodingRules)
{
    constexpr auto loose = LastChunkHandling::Loose;
    constexpr auto strict = LastChunkHandling::Strict;
    constexpr auto stop = LastChunkHandling::StopBeforePartial;
    const DecodeCase cases[] = {
        { "", loose, 8, {}, 0, false },
        { "Zm9vYmFy", loose, 8, { 'f', 'o', 'o', 'b', 'a', 'r' }, 8, false },
        // White space anywhere, padding split by it.
        { " Zm 9v\tY g\n= \r=\f", strict, 8, { 'f', 'o', 'o', 'b' }, 16, false },
        { "Zg", loose, 8, { 'f' }, 2, false },
        { "Zg", strict, 8, {}, 2, true },
        { "Zg", stop, 8, {}, 0, false },
        { "Zm9vZg", stop, 8, { 'f', 'o', 'o' }, 4, false },
        { "Zm9vZg=", stop, 8, { 'f', 'o', 'o' }, 4, false },
        { "Zm9vZg=", loose, 8, { 'f', 'o', 'o' }, 7, true },
        { "Zm9vZg==", stop, 8, { 'f', 'o', 'o', 'f' }, 8, false },
        { "Zm8", loose, 8, { 'f', 'o' }, 3, false },
        { "Zm8=", strict, 8, { 'f', 'o' }, 4, false },
        // Unused bits must be zero only in strict mode.
        { "Zh==", loose, 8, { 'f' }, 4, false },
        { "Zh==", strict, 8, {}, 2, true },
        { "Zm9=", strict, 8, {}, 3, true },
        // Errors keep the whole chunks before them.
        { "MjYyZm.9v", loose, 8, { '2', '6', '2' }, 6, true },
        { "MjYyZg", strict, 8, { '2', '6', '2' }, 6, true },
        { "MjYyZg===", loose, 8, { '2', '6', '2' }, 8, true },
        { "Z", loose, 8, {}, 1, true },
        { "Zm9vZ", loose, 8, { 'f', 'o', 'o' }, 5, true },
        { "=", loose, 8, {}, 0, true },
        { "Z===", loose, 8, {}, 1, true },
        { "Zg==Zg==", loose, 8, {}, 4, true },
        { "Zm9v-_8", loose, 8, { 'f', 'o', 'o' }, 4, true },
        // A full output stops decoding; it is no failure.
        { "Zm9vYmFy", loose, 4, { 'f', 'o', 'o' }, 4, false },
        { "Zm9vYmFy", loose, 3, { 'f', 'o', 'o' }, 4, false },
        { "Zm9v  YmFy", loose, 3, { 'f', 'o', 'o' }, 4, false },
        { "Zm9v", loose, 1, {}, 0, false },
        { "Zm9v", loose, 2, {}, 0, false },
        { "Zm8=", loose, 2, { 'f', 'o' }, 4, false },
        { "Zg==", loose, 1, { 'f' }, 4, false },
        { "Zm9vYmE", loose, 5, { 'f', 'o', 'o', 'b', 'a' }, 7, false },
        { "Zm9vYmFy", loose, 5, { 'f', 'o', 'o' }, 4, false },
        // An empty output still reads the input.
        { "Zm9v", loose, 0, {}, 0, false },
        { "Z$", loose, 0, {}, 1, true },
        { "Z", loose, 0, {}, 1, true },
    };
    runDecodeCases(cases, Base64Alphabet::Base64);

    const DecodeCase urlCases[] = {
        { "-_8", loose, 8, { 0xFB, 0xFF }, 3, false },
        { "-_8=", strict, 8, { 0xFB, 0xFF }, 4, false },
        { "+/8=", loose, 8, {}, 0, true },
        { "Zm9v/w", loose, 8, { 'f', 'o', 'o' }, 4, true },
    };
    runDecodeCases(urlCases, Base64Alphabet::Base64URL);
}

// The from-base64 constructor sizes its output for the whole text; a full
// output must not hide what follows. Decoding into an existing array stops
// when the array is full and leaves the rest unread.
TEST(Base64, FullOutputHidesNoErrorWhenMakingANewArray)
{
    constexpr auto loose = LastChunkHandling::Loose;
    constexpr auto strict = LastChunkHandling::Strict;
    constexpr auto stop = LastChunkHandling::StopBeforePartial;
    const std::vector<uint8_t> foo { 'f', 'o', 'o' };
    std::vector<DecodeCase> newArray;
    std::vector<DecodeCase> existingArray;
    for (LastChunkHandling mode : { loose, strict, stop }) {
        // Invalid after the last whole chunk, in every mode.
        newArray.push_back({ "Zm9v!", mode, 3, foo, 4, true });
        newArray.push_back({ "Zm9v=", mode, 3, foo, 4, true });
        newArray.push_back({ "Zm9v-", mode, 3, foo, 4, true });
        newArray.push_back({ "Zm9v \t$", mode, 3, foo, 6, true });
        // White space only: valid, read to the end.
        newArray.push_back({ "Zm9v\n", mode, 3, foo, 5, false });
        newArray.push_back({ "Zm9v \r\n ", mode, 3, foo, 8, false });
        for (const char* input : { "Zm9v!", "Zm9v=", "Zm9v-", "Zm9vZ", "Zm9v\n" })
            existingArray.push_back({ input, mode, 3, foo, 4, false });
    }
    // A lone last character is an error unless it is left for later.
    newArray.push_back({ "Zm9vZ", loose, 3, foo, 5, true });
    newArray.push_back({ "Zm9vZ", strict, 3, foo, 5, true });
    newArray.push_back({ "Zm9vZ", stop, 3, foo, 4, false });
    // Long white space before the end or before an error.
    std::string longValid = std::string("Zm9v") + std::string(1500, ' ');
    std::string longInvalid = std::string("Zm9v") + std::string(1500, ' ') + "QUJD*";
    newArray.push_back({ longValid.c_str(), loose, 3, foo, longValid.size(), false });
    newArray.push_back({ longInvalid.c_str(), loose, 3, foo, longInvalid.size() - 1, true });
    // A small output and more to decode is still no failure (the rest fills
    // the scratch space more than once)...
    std::string longer = std::string("Zm9v") + std::string(2000, 'A');
    newArray.push_back({ longer.c_str(), loose, 3, foo, 4, false });
    // ... unless the text is invalid further on.
    std::string longerInvalid = longer + "A";
    newArray.push_back({ longerInvalid.c_str(), loose, 3, foo, longerInvalid.size(), true });

    // The size the constructor gives these.
    for (const char* input : { "Zm9v!", "Zm9v=", "Zm9v-", "Zm9vZ", "Zm9v\n" })
        EXPECT_EQ(KTL::Unicode::maximalBinaryLengthFromBase64(view8(input).span8()), 3u) << input;
    runDecodeCases(newArray, Base64Alphabet::Base64);
    runDecodeCases(existingArray, Base64Alphabet::Base64, true);
}

TEST(Base64, WideUnitsOutsideLatin1AreInvalid)
{
    const UChar input[] = { 'Z', 'm', '9', 'v', 0x15A, 'g', '=', '=' };
    std::vector<uint8_t> output(8);
    Base64DecodeResult result = decodeBase64Into(StringView(std::span<const UChar>(input)), output, Base64Alphabet::Base64, LastChunkHandling::Loose, false);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.read, 4u);
    EXPECT_EQ(result.written, 3u);
    // A unit whose low byte is in the alphabet is not that character.
    const UChar disguised[] = { 0x15A, 'g', '=', '=' };
    EXPECT_TRUE(decodeBase64Into(StringView(std::span<const UChar>(disguised)), output, Base64Alphabet::Base64, LastChunkHandling::Loose, false).failed);
}

TEST(Base64, EmptyOutputWithSkipLooksAtNothing)
{
    Base64DecodeResult skipped = decodeBase64Into(view8("$$"), {}, Base64Alphabet::Base64, LastChunkHandling::Strict, true);
    EXPECT_EQ(skipped.written, 0u);
    EXPECT_EQ(skipped.read, 0u);
    EXPECT_FALSE(skipped.failed);
    EXPECT_TRUE(decodeBase64Into(view8("$$"), {}, Base64Alphabet::Base64, LastChunkHandling::Strict, false).failed);
    // With room, the flag changes nothing.
    uint8_t byte = 0;
    Base64DecodeResult decoded = decodeBase64Into(view8("Zg=="), std::span<uint8_t>(&byte, 1), Base64Alphabet::Base64, LastChunkHandling::Strict, true);
    EXPECT_EQ(decoded.written, 1u);
    EXPECT_EQ(byte, 'f');
}

TEST(Base64, MaximalDecodedLength)
{
    struct Case {
        const char* input;
        size_t length;
    };
    const Case cases[] = {
        { "", 0 },
        { "Z", 0 },
        { "Zg", 1 },
        { "Zg=", 1 },
        { "Zg==", 1 },
        { "Zm8", 2 },
        { "Zm8=", 2 },
        { "Zm9v", 3 },
        { "Zm9vZ", 3 },
        { "Zm9vYmFy", 6 },
        { " Zg== ", 4 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.input);
        EXPECT_EQ(KTL::Unicode::maximalBinaryLengthFromBase64(view8(test.input).span8()), test.length);
        std::vector<UChar> wide(test.input, test.input + strlen(test.input));
        EXPECT_EQ(KTL::Unicode::maximalBinaryLengthFromBase64(std::span<const UChar>(wide)), test.length);
    }
}

TEST(Base64DeathTest, OptionValuesOutOfRange)
{
    uint8_t byte;
    std::span<uint8_t> output(&byte, 1);
    EXPECT_DEATH(decodeBase64Into(view8("Zg=="), output, Base64Alphabet::Base64, static_cast<LastChunkHandling>(3), false), "");
    EXPECT_DEATH(decodeBase64Into(view8("Zg=="), output, static_cast<Base64Alphabet>(2), LastChunkHandling::Loose, false), "");
    // Not even looked at when an empty output is skipped.
    EXPECT_FALSE(decodeBase64Into(view8("Zg=="), {}, static_cast<Base64Alphabet>(2), LastChunkHandling::Loose, true).failed);
}

} // namespace
