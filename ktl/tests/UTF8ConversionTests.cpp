#include "ktl/containers/Vector.h"
#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/StringUTF8.h"
#include "ktl/text/unicode/UTF8Conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unicode/ustring.h>
#include <vector>

namespace {

using StringTestSupport::cStringText;

using KTL::UTF8ConversionResult;
using KTL::Unicode::ConversionResultCode;

std::string convertedBytes(const UTF8ConversionResult& result)
{
    EXPECT_TRUE(result.has_value());
    if (!result.has_value())
        return "<error>";
    EXPECT_FALSE(result->isNull());
    return cStringText(*result);
}

constexpr Utf8ConversionMode allModes[] = { Utf8ConversionMode::Default, Utf8ConversionMode::Strict, Utf8ConversionMode::Replacing };

TEST(UTF8Conversion, EmptyInputGivesValidEmptyCString)
{
    EXPECT_EQ(convertedBytes(tryGetUTF8FromLatin1({})), "");
    for (auto mode : allModes)
        EXPECT_EQ(convertedBytes(tryGetUTF8FromUTF16({}, mode)), "");
}

TEST(UTF8Conversion, Latin1)
{
    struct Case {
        std::vector<LChar> input;
        std::string expected;
    } cases[] = {
        { { 0x63, 0x61, 0x66, 0xE9 }, "caf\xC3\xA9" },
        { { 0x80 }, "\xC2\x80" },
        { { 0xBF }, "\xC2\xBF" },
        { { 0xC0 }, "\xC3\x80" },
        { { 0xFF }, "\xC3\xBF" },
        { { 0x00, 0x7F }, std::string("\x00\x7F", 2) },
        // Eight-byte ASCII steps followed by a non-ASCII tail and back.
        { { 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0xE9, 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q' }, "abcdefghi\xC3\xA9jklmnopq" },
    };
    for (auto& test : cases)
        EXPECT_EQ(convertedBytes(tryGetUTF8FromLatin1(test.input)), test.expected);

    std::vector<LChar> every;
    std::string expected;
    for (unsigned byte = 0; byte < 256; ++byte) {
        every.push_back(static_cast<LChar>(byte));
        if (byte < 0x80)
            expected += static_cast<char>(byte);
        else {
            expected += static_cast<char>(0xC0 | (byte >> 6));
            expected += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    EXPECT_EQ(convertedBytes(tryGetUTF8FromLatin1(every)), expected);
}

TEST(UTF8Conversion, Latin1TooLongIsOutOfMemoryWithoutReading)
{
    // The characters are never read: this address would fault.
    auto* unreadable = reinterpret_cast<const LChar*>(uintptr_t(16));
    auto result = tryGetUTF8FromLatin1(std::span<const LChar>(unreadable, size_t(1) << 30));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), Utf8ConversionError::OutOfMemory);
}

struct UTF16Case {
    std::vector<UChar> input;
    std::string replaced;
    bool wellFormed;
};

const UTF16Case utf16Cases[] = {
    { { 0x41 }, "A", true },
    { { 0x7F }, "\x7F", true },
    { { 0x80 }, "\xC2\x80", true },
    { { 0xE9 }, "\xC3\xA9", true },
    { { 0x7FF }, "\xDF\xBF", true },
    { { 0x800 }, "\xE0\xA0\x80", true },
    { { 0x20AC }, "\xE2\x82\xAC", true },
    { { 0xD7FF }, "\xED\x9F\xBF", true },
    { { 0xE000 }, "\xEE\x80\x80", true },
    { { 0xFFFF }, "\xEF\xBF\xBF", true },
    { { 0xD800, 0xDC00 }, "\xF0\x90\x80\x80", true },
    { { 0xD83D, 0xDE00 }, "\xF0\x9F\x98\x80", true },
    { { 0xDBFF, 0xDFFF }, "\xF4\x8F\xBF\xBF", true },
    { { 0xD800 }, "\xEF\xBF\xBD", false },
    { { 0xDC00 }, "\xEF\xBF\xBD", false },
    { { 0x61, 0xD800 }, "a\xEF\xBF\xBD", false },
    { { 0xDC00, 0xD800 }, "\xEF\xBF\xBD\xEF\xBF\xBD", false },
    { { 0x61, 0xD800, 0x62 }, "a\xEF\xBF\xBD"
                              "b",
        false },
    { { 0xD800, 0xD800, 0xDC00 }, "\xEF\xBF\xBD\xF0\x90\x80\x80", false },
    { { 0xD800, 0xDC00, 0xDC00 }, "\xF0\x90\x80\x80\xEF\xBF\xBD", false },
    // Unpaired surrogates inside and after four-unit ASCII runs.
    { { 'a', 'b', 'c', 'd', 0xDFFF, 'e', 'f', 'g', 'h' }, "abcd\xEF\xBF\xBD"
                                                          "efgh",
        false },
    { { 'a', 'b', 'c', 0xDBFF, 'e', 'f', 'g', 'h' }, "abc\xEF\xBF\xBD"
                                                     "efgh",
        false },
};

TEST(UTF8Conversion, UTF16InEveryMode)
{
    for (auto& test : utf16Cases) {
        EXPECT_EQ(convertedBytes(tryGetUTF8FromUTF16(test.input, Utf8ConversionMode::Default)), test.replaced);
        EXPECT_EQ(convertedBytes(tryGetUTF8FromUTF16(test.input, Utf8ConversionMode::Replacing)), test.replaced);
        auto strict = tryGetUTF8FromUTF16(test.input, Utf8ConversionMode::Strict);
        if (test.wellFormed)
            EXPECT_EQ(convertedBytes(strict), test.replaced);
        else {
            ASSERT_FALSE(strict.has_value());
            EXPECT_EQ(strict.error(), Utf8ConversionError::InvalidSource);
        }
    }
}

// Random text over the unit classes that matter, against ICU's converter.
std::vector<UChar> randomUTF16(std::mt19937& random, size_t length)
{
    std::vector<UChar> units;
    for (size_t i = 0; i < length; ++i) {
        switch (random() % 8) {
        case 0:
        case 1:
        case 2:
            units.push_back(static_cast<UChar>(random() % 0x80));
            break;
        case 3:
            units.push_back(static_cast<UChar>(0x80 + random() % 0x780));
            break;
        case 4:
            units.push_back(static_cast<UChar>(0x800 + random() % (0xD800 - 0x800)));
            break;
        case 5:
            units.push_back(static_cast<UChar>(0xE000 + random() % 0x2000));
            break;
        case 6:
            units.push_back(static_cast<UChar>(0xD800 + random() % 0x400));
            if (random() % 4)
                units.push_back(static_cast<UChar>(0xDC00 + random() % 0x400));
            break;
        default:
            units.push_back(static_cast<UChar>(0xDC00 + random() % 0x400));
            break;
        }
    }
    return units;
}

TEST(UTF8Conversion, UTF16AgreesWithICU)
{
    std::mt19937 random(1234);
    for (unsigned iteration = 0; iteration < 2000; ++iteration) {
        std::vector<UChar> units = randomUTF16(random, random() % 40);
        std::vector<char> icu(units.size() * 3 + 1);
        int32_t length = 0;
        int32_t substitutions = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &length, units.data(), static_cast<int32_t>(units.size()), 0xFFFD, &substitutions, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        std::string expected(icu.data(), length);
        EXPECT_EQ(convertedBytes(tryGetUTF8FromUTF16(units)), expected);
        auto strict = tryGetUTF8FromUTF16(units, Utf8ConversionMode::Strict);
        EXPECT_EQ(strict.has_value(), !substitutions);
        if (strict.has_value()) {
            EXPECT_EQ(cStringText(*strict), expected);
            EXPECT_EQ(KTL::Unicode::utf8LengthFromUTF16(units), expected.size());
        } else
            EXPECT_EQ(strict.error(), Utf8ConversionError::InvalidSource);
    }
}

TEST(UTF8Conversion, LongTextWithASCIIRunsAgreesWithICU)
{
    std::mt19937 random(5);
    for (unsigned iteration = 0; iteration < 20; ++iteration) {
        std::vector<UChar> units;
        while (units.size() < 3000) {
            std::vector<UChar> piece = randomUTF16(random, random() % 4);
            units.insert(units.end(), piece.begin(), piece.end());
            size_t run = random() % 40;
            for (size_t i = 0; i < run; ++i)
                units.push_back(static_cast<UChar>(' ' + random() % 90));
        }
        std::vector<char> icu(units.size() * 3);
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(icu.data(), static_cast<int32_t>(icu.size()), &length, units.data(), static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(convertedBytes(tryGetUTF8FromUTF16(units)), std::string(icu.data(), length));
    }
}

// Each unit counts 1, 2 or 3 bytes, every surrogate unit 2, in long text too
// (the counters of the wide steps are flushed along the way).
TEST(UTF8Conversion, MeasuredLength)
{
    std::mt19937 random(11);
    std::vector<UChar> units = randomUTF16(random, 300000);
    for (size_t length : { size_t(0), size_t(7), size_t(8), size_t(9), size_t(128007), units.size() }) {
        size_t prefix = 0;
        for (size_t i = 0; i < length; ++i)
            prefix += units[i] < 0x80 ? 1 : units[i] < 0x800 || (units[i] >= 0xD800 && units[i] <= 0xDFFF) ? 2
                                                                                                           : 3;
        EXPECT_EQ(KTL::Unicode::utf8LengthFromUTF16(std::span<const UChar>(units).first(length)), prefix) << length;
    }
    std::vector<UChar> maximal(200000, 0xFFFF);
    EXPECT_EQ(KTL::Unicode::utf8LengthFromUTF16(maximal), 600000u);
}

TEST(UTF8Conversion, WorkingBufferInlineOrExactHeapBlock)
{
    using KTL::UTF8ConversionDetail::WorkingBuffer;
    struct Case {
        std::vector<LChar> latin1;
        std::vector<UChar> utf16;
        bool inlineStorage;
        size_t heapCapacity;
    };
    std::vector<Case> cases = {
        // Latin-1 takes 2n bytes: inline up to 512 characters.
        { std::vector<LChar>(512, 0xE9), {}, true, 0 },
        { std::vector<LChar>(513, 0xE9), {}, false, 1026 },
        { std::vector<LChar>(513, 'a'), {}, false, 1026 },
        // Well-formed UTF-16 takes exactly its UTF-8 length.
        { {}, std::vector<UChar>(512, 0xE9), true, 0 },
        { {}, std::vector<UChar>(1025, 'a'), false, 1025 },
        { {}, std::vector<UChar>(342, 0x20AC), false, 1026 },
    };
    // Unpaired surrogates need 3n bytes: inline up to 341 units.
    std::vector<UChar> surrogate(341, 'a');
    surrogate[100] = 0xDC00;
    cases.push_back({ {}, surrogate, true, 0 });
    surrogate.push_back('a');
    cases.push_back({ {}, surrogate, false, 1026 });
    // A measure that already needs a heap block (1499 bytes) is replaced by
    // one of exactly 3n bytes.
    std::vector<UChar> wideSurrogate(500, 0x20AC);
    wideSurrogate[7] = 0xD800;
    cases.push_back({ {}, wideSurrogate, false, 1500 });

    for (auto& test : cases) {
        WorkingBuffer buffer;
        UTF8ConversionResult result = test.utf16.empty()
            ? KTL::UTF8ConversionDetail::convertLatin1(test.latin1, buffer)
            : KTL::UTF8ConversionDetail::convertUTF16(test.utf16, Utf8ConversionMode::Default, buffer);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(buffer.usesInlineStorage(), test.inlineStorage) << test.latin1.size() << " " << test.utf16.size();
        if (!test.inlineStorage) {
            EXPECT_EQ(buffer.capacity(), test.heapCapacity);
        }
        // The public entry gives the same bytes.
        UTF8ConversionResult direct = test.utf16.empty() ? tryGetUTF8FromLatin1(test.latin1) : tryGetUTF8FromUTF16(test.utf16);
        EXPECT_EQ(cStringText(*direct), cStringText(*result));
    }
}

// The scalar conversions.

std::string targetBytes(const std::vector<char>& target, const KTL::Unicode::ConversionResult<char>& result)
{
    EXPECT_EQ(result.target, target.data() + result.count);
    return std::string(target.data(), result.count);
}

TEST(UTF8Conversion, ScalarUTF16ToUTF8)
{
    for (auto& test : utf16Cases) {
        std::vector<char> target(test.input.size() * 3);
        auto replaced = KTL::Unicode::convertUTF16ToUTF8Replacing(test.input, target);
        EXPECT_EQ(replaced.code, ConversionResultCode::Success);
        EXPECT_EQ(targetBytes(target, replaced), test.replaced);
        EXPECT_EQ(replaced.isAllASCII, test.input == std::vector<UChar> { 0x41 } || test.input == std::vector<UChar> { 0x7F });

        auto strict = KTL::Unicode::convertUTF16ToUTF8Strict(test.input, target);
        if (test.wellFormed) {
            EXPECT_EQ(strict.code, ConversionResultCode::Success);
            EXPECT_EQ(targetBytes(target, strict), test.replaced);
        } else {
            EXPECT_EQ(strict.code, ConversionResultCode::SourceInvalid);
            // What precedes the first unpaired surrogate was written.
            std::string written = targetBytes(target, strict);
            EXPECT_EQ(written, test.replaced.substr(0, test.replaced.find("\xEF\xBF\xBD")));
        }
    }
}

TEST(UTF8Conversion, ScalarUTF16ToUTF8TargetExhausted)
{
    // a é € U+1F600, then an unpaired surrogate.
    const std::vector<UChar> input = { 0x61, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDC00 };
    const std::string all = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD";
    const size_t boundaries[] = { 0, 1, 3, 6, 10, 13 };
    for (size_t room = 0; room <= all.size(); ++room) {
        size_t fits = 0;
        for (size_t boundary : boundaries) {
            if (boundary <= room)
                fits = boundary;
        }
        std::vector<char> target(room);
        auto replaced = KTL::Unicode::convertUTF16ToUTF8Replacing(input, target);
        EXPECT_EQ(replaced.code, room == all.size() ? ConversionResultCode::Success : ConversionResultCode::TargetExhausted) << room;
        EXPECT_EQ(targetBytes(target, replaced), all.substr(0, fits)) << room;
        EXPECT_EQ(replaced.isAllASCII, fits <= 1);

        // Strict: exhausted before the surrogate, invalid once it is reached.
        auto strict = KTL::Unicode::convertUTF16ToUTF8Strict(input, target);
        EXPECT_EQ(strict.code, room >= 10 ? ConversionResultCode::SourceInvalid : ConversionResultCode::TargetExhausted) << room;
        EXPECT_EQ(targetBytes(target, strict), all.substr(0, std::min<size_t>(fits, 10))) << room;
    }

    // The fast path and its all-ASCII answer.
    const std::vector<UChar> ascii = { 'a', 'b', 'c', 'd', 'e' };
    std::vector<char> target(5);
    auto strict = KTL::Unicode::convertUTF16ToUTF8Strict(ascii, target);
    EXPECT_EQ(strict.code, ConversionResultCode::Success);
    EXPECT_TRUE(strict.isAllASCII);
    EXPECT_EQ(targetBytes(target, strict), "abcde");
}

struct UTF8Case {
    std::string input;
    std::vector<UChar> expected;
};

const UTF8Case utf8Cases[] = {
    { "abc", { 'a', 'b', 'c' } },
    { "\xC3\xA9", { 0xE9 } },
    { "\xE2\x82\xAC", { 0x20AC } },
    { "\xF0\x9F\x98\x80", { 0xD83D, 0xDE00 } },
    { "\xF4\x8F\xBF\xBF", { 0xDBFF, 0xDFFF } },
    // Each ill-formed byte, and each maximal prefix that breaks off, is one
    // U+FFFD; the byte that breaks it is read again.
    { "\x80", { 0xFFFD } },
    { "\xC0\x80", { 0xFFFD, 0xFFFD } },
    { "\xC1\xBF", { 0xFFFD, 0xFFFD } },
    { "\xE2\x82", { 0xFFFD } },
    { "\xE2\x82"
      "A",
        { 0xFFFD, 'A' } },
    { "\xE0\x80\x80", { 0xFFFD, 0xFFFD, 0xFFFD } },
    { "\xED\xA0\x80", { 0xFFFD, 0xFFFD, 0xFFFD } },
    { "\xED\x9F\xBF", { 0xD7FF } },
    { "\xF0\x80\x80\x80", { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
    { "\xF0\x90\x80", { 0xFFFD } },
    { "\xF4\x90\x80\x80", { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
    { "\xF5\x80", { 0xFFFD, 0xFFFD } },
    { "\xFF", { 0xFFFD } },
    { "\xF0\x9F\xC3\xA9", { 0xFFFD, 0xE9 } },
};

std::vector<UChar> unitsOf(const std::vector<UChar>& target, const KTL::Unicode::ConversionResult<UChar>& result)
{
    EXPECT_EQ(result.target, target.data() + result.count);
    return std::vector<UChar>(target.begin(), target.begin() + result.count);
}

std::span<const LChar> spanOf(const std::string& bytes)
{
    return { reinterpret_cast<const LChar*>(bytes.data()), bytes.size() };
}

TEST(UTF8Conversion, UTF8ToUTF16Replacing)
{
    for (auto& test : utf8Cases) {
        std::vector<UChar> target(test.input.size());
        auto result = KTL::Unicode::convertUTF8ToUTF16Replacing(spanOf(test.input), target);
        EXPECT_EQ(result.code, ConversionResultCode::Success);
        EXPECT_EQ(unitsOf(target, result), test.expected) << test.input;
        EXPECT_EQ(result.isAllASCII, test.input == "abc");
    }

    // A surrogate pair that does not fit stops the conversion.
    std::string text = "a\xF0\x9F\x98\x80";
    std::vector<UChar> target(2);
    auto result = KTL::Unicode::convertUTF8ToUTF16Replacing(spanOf(text), target);
    EXPECT_EQ(result.code, ConversionResultCode::TargetExhausted);
    EXPECT_EQ(unitsOf(target, result), std::vector<UChar> { 'a' });
}

TEST(UTF8Conversion, UTF8ToUTF16AgreesWithICU)
{
    const LChar alphabet[] = { 0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF };
    std::mt19937 random(99);
    for (unsigned iteration = 0; iteration < 3000; ++iteration) {
        std::string bytes;
        size_t length = random() % 12;
        for (size_t i = 0; i < length; ++i)
            bytes += static_cast<char>(alphabet[random() % sizeof(alphabet)]);
        std::vector<UChar> expected(bytes.size() + 1);
        int32_t expectedLength = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8WithSub(expected.data(), static_cast<int32_t>(expected.size()), &expectedLength, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        expected.resize(expectedLength);

        std::vector<UChar> target(bytes.size());
        auto result = KTL::Unicode::convertUTF8ToUTF16Replacing(spanOf(bytes), target);
        EXPECT_EQ(result.code, ConversionResultCode::Success);
        EXPECT_EQ(unitsOf(target, result), expected);
    }
}

} // namespace
