#include "ktl/tests/StringTestSupport.h"
#include "ktl/text/CString.h"
#include "ktl/text/String.h"
#include "ktl/text/StringUTF8.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

using StringTestSupport::cStringText;

// The block layout: 32-bit count, 64-bit length, bytes, terminator.
void expectBufferLayout(const CString& string, int32_t count, const std::string& bytes)
{
    ASSERT_FALSE(string.isNull());
    auto* block = reinterpret_cast<const uint8_t*>(string.buffer());
    int32_t storedCount;
    uint64_t storedLength;
    memcpy(&storedCount, block, 4);
    memcpy(&storedLength, block + 8, 8);
    EXPECT_EQ(storedCount, count);
    EXPECT_EQ(storedLength, bytes.size());
    EXPECT_EQ(string.data(), reinterpret_cast<const char*>(block + 16));
    EXPECT_EQ(std::string(string.data(), string.length()), bytes);
    EXPECT_EQ(string.data()[bytes.size()], 0);
}

TEST(CString, MakingOperations)
{
    expectBufferLayout(CString(""_s), 1, "");
    expectBufferLayout(CString("text"_s), 1, "text");
    EXPECT_TRUE(CString(ASCIILiteral::null()).isNull());

    expectBufferLayout(CString("up to the NUL\0not this"), 1, "up to the NUL");
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).isNull());

    EXPECT_TRUE(CString(std::span<const char>(static_cast<const char*>(nullptr), 5)).isNull());
    const char bytes[] = { 'a', 0, 'b', 0, 'c' };
    expectBufferLayout(CString(std::span<const char>(bytes, size_t(0))), 1, "");
    // Embedded NULs are kept with the full length.
    expectBufferLayout(CString(std::span<const char>(bytes, 5)), 1, std::string(bytes, 5));

    CString null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.data(), nullptr);
    EXPECT_EQ(null.length(), 0u);
    EXPECT_FALSE(null == CString(""_s));
    EXPECT_TRUE(null == CString());
}

TEST(CString, NewUninitializedWritesTheTerminator)
{
    std::span<char> bytes;
    CString string = CString::newUninitialized(3, bytes);
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes.data(), string.data());
    memcpy(bytes.data(), "xyz", 3);
    expectBufferLayout(string, 1, "xyz");

    CString empty = CString::newUninitialized(0, bytes);
    EXPECT_EQ(bytes.size(), 0u);
    expectBufferLayout(empty, 1, "");
}

TEST(CString, CopiesShareTheBufferAndCountIt)
{
    CString original("shared"_s);
    CStringBuffer* buffer = original.buffer();
    {
        CString copy = original;
        CString another;
        another = copy;
        EXPECT_EQ(copy.buffer(), buffer);
        EXPECT_EQ(buffer->refCount(), 3);
        CString moved = std::move(another);
        EXPECT_TRUE(another.isNull());
        EXPECT_EQ(buffer->refCount(), 3);
    }
    EXPECT_EQ(buffer->refCount(), 1);

    // Self-assignment keeps the buffer alive.
    CString& alias = original;
    original = alias;
    expectBufferLayout(original, 1, "shared");

    // Assigning over a handle releases its old buffer.
    CString other("other"_s);
    CString keep = other;
    other = original;
    EXPECT_EQ(keep.buffer()->refCount(), 1);
    EXPECT_EQ(original.buffer()->refCount(), 2);
}

TEST(CString, MakeBufferExclusive)
{
    const char bytes[] = { 'a', 0, 'b' };
    CString string(std::span<const char>(bytes, 3));
    CString copy = string;
    CStringBuffer* shared = string.buffer();

    string.makeBufferExclusive();
    EXPECT_NE(string.buffer(), shared);
    expectBufferLayout(string, 1, std::string(bytes, 3));
    EXPECT_EQ(copy.buffer(), shared);
    EXPECT_EQ(shared->refCount(), 1);

    // Now writable without touching the copy.
    string.mutableData()[0] = 'z';
    EXPECT_EQ(cStringText(copy), std::string(bytes, 3));

    CStringBuffer* own = string.buffer();
    string.makeBufferExclusive();
    EXPECT_EQ(string.buffer(), own);

    CString null;
    null.makeBufferExclusive();
    EXPECT_TRUE(null.isNull());
}

TEST(CStringDeathTest, LengthWhoseBlockWouldWrapCrashes)
{
    EXPECT_EXIT(CStringBuffer::createUninitialized(SIZE_MAX), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(CStringBuffer::createUninitialized(SIZE_MAX - CStringBuffer::headerSize), ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST(CString, UTF8OfStrings)
{
    CString null = KTL::utf8(String());
    EXPECT_FALSE(null.isNull());
    EXPECT_EQ(null.length(), 0u);

    const LChar latin1[] = { 'c', 'a', 'f', 0xE9 };
    EXPECT_EQ(cStringText(KTL::utf8(String(std::span<const LChar>(latin1)), Utf8ConversionMode::Strict)), "caf\xC3\xA9");

    const UChar lone[] = { 0xD800 };
    String loneSurrogate { std::span<const UChar>(lone) };
    EXPECT_EQ(cStringText(KTL::utf8(loneSurrogate)), "\xEF\xBF\xBD");
    EXPECT_EQ(cStringText(KTL::utf8(loneSurrogate, Utf8ConversionMode::Replacing)), "\xEF\xBF\xBD");
}

TEST(CStringDeathTest, StrictUTF8OfUnpairedSurrogateCrashes)
{
    const UChar lone[] = { 'a', 0xD800 };
    String loneSurrogate { std::span<const UChar>(lone) };
    EXPECT_EXIT(KTL::utf8(loneSurrogate, Utf8ConversionMode::Strict), ::testing::KilledBySignal(SIGABRT), "^$");
}

// The rule of one unit: NUL and 0x20-0x7F are kept, the rest become '?'.
char expectedLossy(unsigned unit)
{
    return (!unit || (unit >= 0x20 && unit <= 0x7F)) ? static_cast<char>(unit) : '?';
}

TEST(CString, LossyASCII)
{
    const UChar units[] = { 0x41, 0x09, 0x7F, 0xE9, 0x0100, 0x00 };
    EXPECT_EQ(cStringText(KTL::toLossyASCII(String(std::span<const UChar>(units)))), std::string("\x41\x3F\x7F\x3F\x3F\x00", 6));
    const LChar bytes[] = { 0x41, 0x09, 0x7F, 0xE9, 0x80, 0x00 };
    EXPECT_EQ(cStringText(KTL::toLossyASCII(String(std::span<const LChar>(bytes)))), std::string("\x41\x3F\x7F\x3F\x3F\x00", 6));

    CString fromNull = KTL::toLossyASCII(String());
    EXPECT_FALSE(fromNull.isNull());
    EXPECT_EQ(fromNull.length(), 0u);
}

// The vector steps (32 bytes, 16 units) and the one-by-one tail must agree on
// every unit value at every position.
TEST(CString, LossyASCIIEveryUnitAtEveryPosition)
{
    std::vector<LChar> bytes;
    for (unsigned i = 0; i < 256 * 3 + 7; ++i)
        bytes.push_back(static_cast<LChar>((i * 7) & 0xFF));
    std::vector<UChar> units;
    const unsigned interesting[] = { 0, 1, 0x1F, 0x20, 0x3F, 0x7E, 0x7F, 0x80, 0xFF, 0x100, 0x120, 0x7FFF, 0x8000, 0x8020, 0xD800, 0xFFFF };
    for (unsigned i = 0; i < 16 * 17 + 5; ++i)
        units.push_back(static_cast<UChar>(interesting[(i * 5) % 16]));
    for (UChar unit = 0; unit < 0x200; ++unit)
        units.push_back(unit);

    for (size_t start : { 0, 1, 3 }) {
        for (size_t length : { size_t(0), size_t(15), size_t(16), size_t(31), size_t(32), size_t(33), size_t(100), bytes.size() - start }) {
            auto span = std::span<const LChar>(bytes).subspan(start, length);
            std::string expected;
            for (LChar byte : span)
                expected += expectedLossy(byte);
            EXPECT_EQ(cStringText(KTL::toLossyASCII(span)), expected) << start << " " << length;
        }
        for (size_t length : { size_t(0), size_t(15), size_t(16), size_t(17), size_t(48), units.size() - start }) {
            auto span = std::span<const UChar>(units).subspan(start, length);
            std::string expected;
            for (UChar unit : span)
                expected += expectedLossy(unit);
            EXPECT_EQ(cStringText(KTL::toLossyASCII(span)), expected) << start << " " << length;
        }
    }
}

TEST(Expected, HoldsValueOrError)
{
    Expected<CString, Utf8ConversionError> value = CString("x"_s);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(cStringText(*value), "x");
    Expected<CString, Utf8ConversionError> error = makeUnexpected(Utf8ConversionError::InvalidSource);
    ASSERT_FALSE(error.has_value());
    EXPECT_EQ(error.error(), Utf8ConversionError::InvalidSource);
    // The error code sits in the first byte of the value slot, the flag after it.
    EXPECT_EQ(sizeof(error), 16u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&error)[0], 1);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&error)[8], 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&value)[8], 1);

    // Assignment across states releases what was held.
    CString held("held"_s);
    Expected<CString, Utf8ConversionError> holder = held;
    EXPECT_EQ(held.buffer()->refCount(), 2);
    holder = makeUnexpected(Utf8ConversionError::OutOfMemory);
    EXPECT_EQ(held.buffer()->refCount(), 1);
}

TEST(Expected, VoidResultReleasesItsMessageOnce)
{
    const LChar text[] = { 'b', 'a', 'd' };
    String message { std::span<const LChar>(text) };
    ASSERT_EQ(message.impl()->refCount(), 2u);
    {
        Expected<void, String> failed = makeUnexpected(message);
        EXPECT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().impl(), message.impl());
        EXPECT_EQ(message.impl()->refCount(), 4u);
        Expected<void, String> copy = failed;
        EXPECT_EQ(message.impl()->refCount(), 6u);
    }
    EXPECT_EQ(message.impl()->refCount(), 2u);

    {
        Expected<void, String> done;
        EXPECT_TRUE(done.has_value());
        done = makeUnexpected(message);
        EXPECT_EQ(message.impl()->refCount(), 4u);
        done = Expected<void, String>();
        EXPECT_EQ(message.impl()->refCount(), 2u);
    }
    EXPECT_EQ(message.impl()->refCount(), 2u);
    // String, then the flag.
    EXPECT_EQ(sizeof(Expected<void, String>), 16u);
}

} // namespace
