#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using StringTestSupport::bytes;

std::string repeated(char c, size_t count)
{
    return std::string(count, c);
}

void appendText(StringBuilder& builder, const std::string& text)
{
    builder.append(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

bool holds(const String& string, const std::string& text)
{
    return equalToLatin1(string.impl(), std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

TEST(StringBuilder, GrowthFromEmpty)
{
    StringBuilder builder;
    EXPECT_EQ(builder.length(), 0u);
    builder.append('a');
    EXPECT_EQ(builder.capacity(), 16u);
    EXPECT_EQ(builder.length(), 1u);
    appendText(builder, repeated('b', 15));
    EXPECT_EQ(builder.capacity(), 16u);
    builder.append('c');
    EXPECT_EQ(builder.capacity(), 32u);
    EXPECT_EQ(builder.length(), 17u);
    EXPECT_TRUE(holds(builder.toString(), "a" + repeated('b', 15) + "c"));
    // A large append takes exactly what it needs when that beats doubling.
    StringBuilder big;
    appendText(big, repeated('x', 100));
    EXPECT_EQ(big.capacity(), 100u);
    big.append('y');
    EXPECT_EQ(big.capacity(), 200u);
}

TEST(StringBuilder, GrowthRule)
{
    struct Case {
        unsigned base;
        unsigned required;
        unsigned expected;
    } cases[] = {
        { 0, 1, 16 },
        { 8, 9, 16 },
        { 9, 10, 18 },
        { 16, 40, 40 },
        { 1u << 30, (1u << 30) + 1, 0x7fffffff },
        { 0x7fffffff, 0x80000000u, 0x80000000u },
        // The cap is the same for 16-bit buffers, where it passes their
        // limit of 0x7ffffff3: such a buffer cannot grow past 2^30 units.
        { (1u << 30) + 5, (1u << 30) + 6, 0x7fffffff },
    };
    for (auto& c : cases)
        EXPECT_EQ(StringBuilder::expandedCapacity(c.base, c.required), c.expected) << c.base << " " << c.required;
}

TEST(StringBuilder, Width)
{
    StringBuilder builder;
    builder.append(u'\u00e9');
    EXPECT_TRUE(builder.is8Bit());
    const UChar single[] = { 0xE9 };
    builder.append(std::span<const UChar>(single));
    EXPECT_TRUE(builder.is8Bit());
    const UChar two[] = { 0x41, 0x42 };
    builder.append(std::span<const UChar>(two));
    EXPECT_FALSE(builder.is8Bit());
    builder.append(bytes("\xff!"));
    builder.append('?');
    EXPECT_FALSE(builder.is8Bit());
    String result = builder.toString();
    EXPECT_FALSE(result.is8Bit());
    const UChar expected[] = { 0xE9, 0xE9, 0x41, 0x42, 0xFF, '!', '?' };
    EXPECT_TRUE(equalToUTF16(result.impl(), std::span<const UChar>(expected)));

    // A 16-bit unit of 0x100 or above takes the span path and widens.
    StringBuilder single16;
    single16.append('a');
    single16.append(u'\u3042');
    EXPECT_FALSE(single16.is8Bit());
    EXPECT_EQ(single16[0], 'a');
    EXPECT_EQ(single16[1], 0x3042);
}

TEST(StringBuilder, ToStringShapes)
{
    {
        // Capacity 16 > 10 + 2: the buffer is shrunk and handed out itself.
        StringBuilder builder;
        appendText(builder, repeated('t', 10));
        EXPECT_EQ(builder.capacity(), 16u);
        String result = builder.toString();
        EXPECT_EQ(result.length(), 10u);
        EXPECT_EQ(result.impl()->bufferKind(), StringImpl::BufferKind::Internal);
        EXPECT_EQ(result.impl()->rawData(), reinterpret_cast<const uint8_t*>(result.impl()) + 20);
        EXPECT_EQ(builder.capacity(), 10u);
        EXPECT_EQ(builder.toString().impl(), result.impl());
    }
    {
        // 120 <= 100 + 25: kept, and shared through a substring body.
        StringBuilder builder;
        builder.reserveCapacity(120);
        appendText(builder, repeated('s', 100));
        EXPECT_EQ(builder.capacity(), 120u);
        String result = builder.toString();
        EXPECT_EQ(result.impl()->bufferKind(), StringImpl::BufferKind::Substring);
        EXPECT_EQ(result.impl()->hashAndFlags() & 0xff, 6u);
        EXPECT_EQ(result.length(), 100u);
        EXPECT_TRUE(holds(result, repeated('s', 100)));
    }
    {
        // 12 <= 10 + 2 and short: a fresh copy.
        StringBuilder builder;
        builder.reserveCapacity(12);
        appendText(builder, repeated('c', 10));
        String result = builder.toString();
        EXPECT_EQ(result.impl()->bufferKind(), StringImpl::BufferKind::Internal);
        EXPECT_TRUE(result.is8Bit());
        EXPECT_EQ(result.length(), 10u);
        EXPECT_EQ(builder.capacity(), 12u);
    }
    {
        // Full buffer: the buffer itself, shared with the builder (its
        // buffer and its string) and the caller.
        StringBuilder builder;
        appendText(builder, repeated('f', 16));
        String result = builder.toString();
        EXPECT_EQ(builder.capacity(), 16u);
        EXPECT_EQ(result.impl()->refCount(), 6u);
    }
}

// The finishing shapes around the quarter-spare rule and the 12-unit copy
// limit, for a buffer of capacity 16 (or 40).
TEST(StringBuilder, ToStringShapeTable)
{
    enum class Shape { BufferItself,
        Copy,
        Substring };
    struct Case {
        unsigned capacity;
        unsigned length;
        Shape shape;
        unsigned capacityAfter;
    } cases[] = {
        { 16, 12, Shape::BufferItself, 12 }, // 16 > 12 + 3: shrunk and handed out
        { 16, 13, Shape::Substring, 16 }, // 16 <= 13 + 3: kept, 13 > 12 units
        { 16, 16, Shape::BufferItself, 16 }, // full
        { 15, 12, Shape::Copy, 15 }, // 15 <= 12 + 3 and short
        { 40, 31, Shape::BufferItself, 31 }, // 40 > 31 + 7
        { 40, 32, Shape::Substring, 40 }, // 40 <= 32 + 8
    };
    for (auto& c : cases) {
        StringBuilder builder;
        builder.reserveCapacity(c.capacity);
        appendText(builder, repeated('q', c.length));
        String result = builder.toString();
        EXPECT_TRUE(holds(result, repeated('q', c.length))) << c.capacity << " " << c.length;
        EXPECT_EQ(builder.capacity(), c.capacityAfter) << c.capacity << " " << c.length;
        switch (c.shape) {
        case Shape::BufferItself:
            EXPECT_EQ(result.impl()->bufferKind(), StringImpl::BufferKind::Internal);
            EXPECT_EQ(result.impl()->rawData(), reinterpret_cast<const uint8_t*>(result.impl()) + 20);
            // The builder's string (and maybe buffer) and the caller share it.
            EXPECT_GE(result.impl()->refCount(), 4u);
            break;
        case Shape::Copy:
            EXPECT_EQ(result.impl()->bufferKind(), StringImpl::BufferKind::Internal);
            EXPECT_EQ(result.impl()->length(), c.length);
            EXPECT_EQ(result.impl()->refCount(), 4u);
            break;
        case Shape::Substring:
            EXPECT_EQ(result.impl()->bufferKind(), StringImpl::BufferKind::Substring);
            break;
        }
    }
}

TEST(StringBuilder, WideningGoesToAFreshBufferByTheGrowthRule)
{
    // The 8-bit buffer has room, yet the 16-bit text goes to a new buffer
    // sized from the old capacity: twice 16.
    StringBuilder builder;
    appendText(builder, "abc");
    ASSERT_EQ(builder.capacity(), 16u);
    const UChar wide[] = { 0x3042, 'd' };
    builder.append(std::span<const UChar>(wide));
    EXPECT_FALSE(builder.is8Bit());
    EXPECT_EQ(builder.capacity(), 32u);
    EXPECT_EQ(builder.length(), 5u);
    const UChar expected[] = { 'a', 'b', 'c', 0x3042, 'd' };
    EXPECT_TRUE(equalToUTF16(builder.toString().impl(), std::span<const UChar>(expected)));

    // Widening an adopted string without a buffer starts from its length.
    String adopted(bytes("0123456789012345678901234"));
    StringBuilder fromString;
    fromString.append(adopted);
    fromString.append(std::span<const UChar>(wide));
    EXPECT_EQ(fromString.capacity(), 50u);
    EXPECT_EQ(fromString[25], 0x3042);
    EXPECT_TRUE(holds(adopted, "0123456789012345678901234"));
}

TEST(StringBuilder, ReifyNarrowsShortSixteenBitText)
{
    auto reifyUnits = [](std::initializer_list<UChar> units) {
        // A 16-bit buffer of capacity 16, owned by the builder alone.
        StringBuilder builder;
        const UChar wide[] = { 0x3042 };
        builder.append(String(std::span<const UChar>(wide)));
        builder.reserveCapacity(16);
        builder.shrink(0);
        builder.append(std::span<const UChar>(units.begin(), units.size()));
        EXPECT_FALSE(builder.is8Bit());
        EXPECT_EQ(builder.capacity(), 16u);
        builder.reifyString();
        return builder.toString();
    };
    String three = reifyUnits({ 'a', 'b', 0xE9 });
    EXPECT_TRUE(three.is8Bit());
    EXPECT_EQ(three[2], 0xE9);
    String five = reifyUnits({ 'a', 'b', 'c', 'd', 0x3042 });
    EXPECT_FALSE(five.is8Bit());
    EXPECT_EQ(five.impl()->bufferKind(), StringImpl::BufferKind::Internal);
    String eight = reifyUnits({ 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x3042 });
    EXPECT_EQ(eight.impl()->bufferKind(), StringImpl::BufferKind::Substring);
    EXPECT_EQ(eight.impl()->hashAndFlags() & 0xff, 2u);
    String twelveLatin1 = reifyUnits({ 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 0xFF });
    EXPECT_TRUE(twelveLatin1.is8Bit());
}

TEST(StringBuilder, AdoptsAnAppendedString)
{
    String text(bytes("adopted text"));
    StringBuilder builder;
    builder.append(text);
    EXPECT_EQ(builder.length(), text.length());
    EXPECT_EQ(builder.toString().impl(), text.impl());
    // Appending after adoption copies into a buffer; the string is untouched.
    builder.append('!');
    EXPECT_TRUE(holds(builder.toString(), "adopted text!"));
    EXPECT_TRUE(holds(text, "adopted text"));

    StringBuilder nullAppend;
    nullAppend.append(String());
    EXPECT_EQ(nullAppend.toString().impl(), StringImpl::empty());

    // A 16-bit adopted string keeps the builder 16-bit.
    const UChar units[] = { 0x3042 };
    StringBuilder wide;
    wide.append(String(std::span<const UChar>(units)));
    EXPECT_FALSE(wide.is8Bit());
    wide.append('x');
    EXPECT_EQ(wide.length(), 2u);
    EXPECT_EQ(wide[1], 'x');
}

TEST(StringBuilder, EmptyBuilderGivesTheEmptyString)
{
    StringBuilder builder;
    String result = builder.toString();
    EXPECT_FALSE(result.isNull());
    EXPECT_EQ(result.impl(), StringImpl::empty());
}

TEST(StringBuilder, HandedOutStringsNeverChange)
{
    StringBuilder builder;
    builder.reserveCapacity(48);
    appendText(builder, repeated('a', 40));
    String first = builder.toString();
    EXPECT_EQ(first.impl()->bufferKind(), StringImpl::BufferKind::Substring);
    builder.shrink(20);
    appendText(builder, repeated('b', 30));
    String second = builder.toString();
    EXPECT_TRUE(holds(first, repeated('a', 40)));
    EXPECT_TRUE(holds(second, repeated('a', 20) + repeated('b', 30)));

    // Appends after a full-buffer hand-out go to a fresh buffer.
    StringBuilder full;
    appendText(full, repeated('x', 16));
    String whole = full.toString();
    full.shrink(4);
    full.append('y');
    EXPECT_TRUE(holds(whole, repeated('x', 16)));
    EXPECT_TRUE(holds(full.toString(), "xxxxy"));

    // Single units after a hand-out take the slow path and keep the string.
    StringBuilder units;
    units.reserveCapacity(32);
    appendText(units, repeated('u', 20));
    String handed = units.toString();
    units.append('v');
    EXPECT_TRUE(holds(handed, repeated('u', 20)));
    EXPECT_TRUE(holds(units.toString(), repeated('u', 20) + "v"));
}

TEST(StringBuilder, Shrink)
{
    StringBuilder builder;
    appendText(builder, "hello world");
    builder.shrink(11);
    EXPECT_EQ(builder.length(), 11u);
    builder.shrink(5);
    EXPECT_EQ(builder.capacity(), 16u);
    EXPECT_TRUE(holds(builder.toString(), "hello"));

    // Without a buffer the string itself is cut.
    String text(bytes("a long adopted string"));
    StringBuilder adopted;
    adopted.append(text);
    adopted.shrink(15);
    String cut = adopted.toString();
    EXPECT_EQ(cut.impl()->bufferKind(), StringImpl::BufferKind::Substring);
    EXPECT_EQ(cut.impl()->substringBase(), text.impl());
    EXPECT_TRUE(holds(cut, "a long adopted "));
    adopted.shrink(0);
    EXPECT_EQ(adopted.toString().impl(), StringImpl::empty());

    StringBuilder marked(StringBuilder::OverflowMode::Mark);
    appendText(marked, "abc");
    marked.shrink(4);
    EXPECT_TRUE(marked.hasOverflowed());
}

TEST(StringBuilder, ReserveCapacity)
{
    StringBuilder builder;
    builder.reserveCapacity(40);
    EXPECT_EQ(builder.capacity(), 40u);
    builder.reserveCapacity(10);
    EXPECT_EQ(builder.capacity(), 40u);
    appendText(builder, "kept");
    builder.reserveCapacity(100);
    EXPECT_EQ(builder.capacity(), 100u);
    EXPECT_TRUE(holds(builder.toString(), "kept"));

    const UChar units[] = { 0x3042, 'z' };
    StringBuilder wide;
    wide.append(String(std::span<const UChar>(units)));
    wide.reserveCapacity(50);
    EXPECT_FALSE(wide.is8Bit());
    EXPECT_EQ(wide.capacity(), 50u);
    EXPECT_EQ(wide[0], 0x3042);
}

TEST(StringBuilder, MarkModeRecordsOverflow)
{
    StringBuilder builder(StringBuilder::OverflowMode::Mark);
    appendText(builder, "before");
    builder.reserveCapacity(0x80000000u);
    EXPECT_TRUE(builder.hasOverflowed());
    appendText(builder, "ignored");
    builder.append('x');
    builder.append(u'\u3042');
    builder.reserveCapacity(10);
    builder.shrink(0);
    EXPECT_TRUE(builder.hasOverflowed());
    EXPECT_TRUE(builder.extendBufferForAppending8(3).empty());

    // A sum that wraps 32 bits saturates and fails the limit.
    StringBuilder wrapped(StringBuilder::OverflowMode::Mark);
    appendText(wrapped, "ab");
    wrapped.append(std::span<const LChar>(reinterpret_cast<const LChar*>(uintptr_t(0x1000)), size_t(0xfffffffe)));
    EXPECT_TRUE(wrapped.hasOverflowed());
}

using StringBuilderDeathTest = ::testing::Test;

TEST_F(StringBuilderDeathTest, OverflowAndBrokenInvariants)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        StringBuilder builder(StringBuilder::OverflowMode::Mark);
        builder.reserveCapacity(0x80000000u);
        builder.reifyString();
    },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT({
        StringBuilder builder(StringBuilder::OverflowMode::Mark);
        builder.shrink(1);
        builder.toString();
    },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT({
        StringBuilder builder;
        builder.reserveCapacity(0x80000000u);
    },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT({
        StringBuilder builder;
        builder.shrink(1);
    },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT({
        StringBuilder builder(StringBuilder::OverflowMode::Mark);
        builder.append(std::span<const LChar>(reinterpret_cast<const LChar*>(uintptr_t(0x1000)), size_t(0xffffffff)));
    },
        ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace

namespace {

String latin1(const char* text)
{
    return String(std::span<const LChar>(reinterpret_cast<const LChar*>(text), strlen(text)));
}

TEST(StringBuilder, AppendsDecimalIntegers)
{
    struct Case {
        int32_t value;
        const char* text;
    };
    static constexpr Case cases[] = {
        { 0, "x=0" },
        { 7, "x=7" },
        { -7, "x=-7" },
        { 1000000, "x=1000000" },
        { INT32_MAX, "x=2147483647" },
        { INT32_MIN, "x=-2147483648" },
    };
    for (const auto& testCase : cases) {
        StringBuilder builder;
        builder.append("x="_s);
        builder.appendInt32(testCase.value);
        EXPECT_EQ(builder.toString(), latin1(testCase.text)) << testCase.text;
    }
    StringBuilder builder;
    builder.appendUnsigned64(UINT64_MAX);
    builder.append(' ');
    builder.appendUnsigned64(0);
    EXPECT_EQ(builder.toString(), latin1("18446744073709551615 0"));

    // Every digit count, around each power of ten, against the standard text.
    for (uint64_t power = 1; power <= 1000000000000000000ull; power *= 10) {
        for (uint64_t value : { power - 1, power, power + 1, power * 9 + power / 2 }) {
            StringBuilder digits;
            digits.appendUnsigned64(value);
            EXPECT_EQ(digits.toString(), latin1(std::to_string(value).c_str())) << value;
        }
    }
}

std::u16string textOf(const String& string)
{
    std::u16string text;
    if (string.is8Bit()) {
        for (LChar c : string.span8())
            text.push_back(c);
    } else {
        for (UChar c : string.span16())
            text.push_back(c);
    }
    return text;
}

// Long random runs of every kind of append mixed with hand-outs, shrinks and
// reservations, against a plain text model: the in-place room the builder
// keeps must follow every change of buffer, width and handed-out string.
TEST(StringBuilder, MixedOperationsMatchAPlainTextModel)
{
    const char* pieces[] = { "", "a", "bc", "def", "ghij", "klmnopq", "rstuvwxyz012", "3456789abcdefghijklmnop" };
    const UChar wide[] = { 0x41, 0xe9, 0x3042, 0x42 };
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        StringBuilder builder;
        std::u16string model;
        std::vector<std::pair<String, std::u16string>> handedOut;
        for (unsigned step = 0; step < 600; ++step) {
            unsigned choice = random() % 100;
            if (choice < 30) {
                LChar c = static_cast<LChar>('a' + random() % 26);
                builder.append(c);
                model.push_back(c);
            } else if (choice < 50) {
                const char* piece = pieces[random() % std::size(pieces)];
                builder.append(bytes(piece));
                model.append(piece, piece + strlen(piece));
            } else if (choice < 55) {
                // Latin-1 units (stay 8-bit) and one that is not (widens).
                UChar unit = random() % 4 ? static_cast<UChar>(0xa0 + random() % 0x60) : static_cast<UChar>(0x3042);
                builder.append(unit);
                model.push_back(unit);
            } else if (choice < 58) {
                size_t count = 1 + random() % 3;
                builder.append(std::span<const UChar>(wide, count));
                model.append(wide, wide + count);
            } else if (choice < 63) {
                int32_t value = static_cast<int32_t>(random());
                builder.appendInt32(value);
                std::string digits = std::to_string(value);
                model.append(digits.begin(), digits.end());
            } else if (choice < 68) {
                String piece(bytes(pieces[random() % std::size(pieces)]));
                builder.append(piece);
                model += textOf(piece);
            } else if (choice < 76) {
                String text = builder.toString();
                ASSERT_EQ(textOf(text), model) << "seed " << seed << " step " << step;
                handedOut.emplace_back(text, model);
            } else if (choice < 82) {
                size_t newLength = model.empty() ? 0 : random() % (model.size() + 1);
                builder.shrink(static_cast<unsigned>(newLength));
                model.resize(newLength);
            } else if (choice < 86) {
                builder.reserveCapacity(static_cast<unsigned>(model.size() + random() % 40));
            } else if (choice < 88) {
                builder.shrinkToFit();
            } else if (choice < 90 && model.size() > 400) {
                builder.shrink(0);
                model.clear();
            } else {
                builder.append('.');
                model.push_back('.');
            }
            ASSERT_EQ(builder.length(), model.size()) << "seed " << seed << " step " << step;
        }
        EXPECT_EQ(textOf(builder.toString()), model) << "seed " << seed;
        for (const auto& [string, text] : handedOut)
            EXPECT_EQ(textOf(string), text) << "seed " << seed;
    }
}

} // namespace
