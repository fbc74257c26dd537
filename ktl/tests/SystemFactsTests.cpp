#include "ktl/core/SystemFacts.h"

#include "ktl/tests/ScopedEnvironmentVariable.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using KTL::parseUnsignedInteger;
using KTL::SurroundingWhiteSpace;
using KTL::TrailingCharacters;

namespace {

TEST(SystemFactsParseUnsignedInteger, Grammar)
{
    constexpr auto noTrailing = TrailingCharacters::Disallowed;
    constexpr auto trailing = TrailingCharacters::Allowed;
    constexpr auto noSpace = SurroundingWhiteSpace::Disallowed;
    constexpr auto space = SurroundingWhiteSpace::Allowed;
    struct Case {
        const char* text;
        unsigned base;
        TrailingCharacters trailing;
        SurroundingWhiteSpace whiteSpace;
        std::optional<uint32_t> expected;
    } cases[] = {
        { "8", 10, noTrailing, space, 8 },
        { " \t\n\v\f\r8 \t\n\v\f\r", 10, noTrailing, space, 8 },
        { "+8", 10, noTrailing, space, 8 },
        { " +8 ", 10, noTrailing, space, 8 },
        { "007", 10, noTrailing, noSpace, 7 },
        { "0", 10, noTrailing, noSpace, 0 },
        { "4294967295", 10, noTrailing, noSpace, UINT32_MAX },
        // Overflow in the addition, then in the multiplication.
        { "4294967296", 10, noTrailing, noSpace, std::nullopt },
        { "42949672950", 10, noTrailing, noSpace, std::nullopt },
        { "99999999999999999999", 10, trailing, space, std::nullopt },
        { "", 10, noTrailing, space, std::nullopt },
        { "   ", 10, noTrailing, space, std::nullopt },
        { "+", 10, noTrailing, space, std::nullopt },
        { "++8", 10, noTrailing, space, std::nullopt },
        { "-8", 10, noTrailing, space, std::nullopt },
        { "+ 8", 10, noTrailing, space, std::nullopt },
        { "8a", 10, noTrailing, space, std::nullopt },
        { "8a", 10, trailing, space, 8 },
        { "8 a", 10, noTrailing, space, std::nullopt },
        { "8 a", 10, trailing, noSpace, 8 },
        { "1 2", 10, noTrailing, space, std::nullopt },
        { " 8", 10, noTrailing, noSpace, std::nullopt },
        { "8 ", 10, noTrailing, noSpace, std::nullopt },
        { "8 ", 10, trailing, noSpace, 8 },
        { "0x10", 10, noTrailing, space, std::nullopt },
        // Letters for the digits above 9, in either case.
        { "ff", 16, noTrailing, noSpace, 255 },
        { "FfFfFfFf", 16, noTrailing, noSpace, UINT32_MAX },
        { "100000000", 16, noTrailing, noSpace, std::nullopt },
        { "fg", 16, noTrailing, noSpace, std::nullopt },
        { "fg", 16, trailing, noSpace, 15 },
        { "g", 16, trailing, noSpace, std::nullopt },
        { "zZ", 36, noTrailing, noSpace, 35 * 36 + 35 },
        { "1z", 35, trailing, noSpace, 1 },
        { "9", 9, trailing, noSpace, std::nullopt },
        { "a", 10, trailing, noSpace, std::nullopt },
        { "11111111111111111111111111111111", 2, noTrailing, noSpace, UINT32_MAX },
        { "100000000000000000000000000000000", 2, noTrailing, noSpace, std::nullopt },
        { "12", 2, trailing, noSpace, 1 },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(std::string("\"") + test.text + "\" base " + std::to_string(test.base));
        EXPECT_EQ(parseUnsignedInteger(test.text, strlen(test.text), test.base, test.trailing, test.whiteSpace), test.expected);
    }
}

TEST(SystemFactsParseUnsignedInteger, ReadsOnlyTheGivenLength)
{
    EXPECT_EQ(parseUnsignedInteger("123x", 2, 10, TrailingCharacters::Disallowed, SurroundingWhiteSpace::Disallowed), 12u);
    EXPECT_EQ(parseUnsignedInteger("123", 0, 10, TrailingCharacters::Allowed, SurroundingWhiteSpace::Allowed), std::nullopt);
    EXPECT_EQ(parseUnsignedInteger(" 5", 1, 10, TrailingCharacters::Allowed, SurroundingWhiteSpace::Allowed), std::nullopt);
    EXPECT_EQ(parseUnsignedInteger(nullptr, 0, 10, TrailingCharacters::Allowed, SurroundingWhiteSpace::Allowed), std::nullopt);
}

int32_t systemProcessorCount()
{
    return static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
}

// Restores KTL_numberOfProcessorCores and lets the next caller decide the
// count afresh.
class SystemFactsProcessorCores : public testing::Test {
protected:
    void SetUp() override { KTL::forgetNumberOfProcessorCoresForTesting(); }
    void TearDown() override { KTL::forgetNumberOfProcessorCoresForTesting(); }

    ScopedEnvironmentVariable m_variable { "KTL_numberOfProcessorCores", nullptr };
};

TEST_F(SystemFactsProcessorCores, OverrideOrSystemCount)
{
    ASSERT_GE(systemProcessorCount(), 1);
    struct Case {
        const char* text; // null: unset
        int32_t count; // -2: the system's count after the warning, -3: without it
    } cases[] = {
        { nullptr, -3 },
        { "8", 8 },
        { " 8\t", 8 },
        { "+8", 8 },
        { "8a", -2 },
        { "-8", -2 },
        { "", -2 },
        { "4294967296", -2 },
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.text ? test.text : "(unset)");
        KTL::forgetNumberOfProcessorCoresForTesting();
        m_variable.set(test.text);
        testing::internal::CaptureStderr();
        int32_t count = numberOfProcessorCores();
        std::string warnings = testing::internal::GetCapturedStderr();
        if (test.count == -2) {
            EXPECT_EQ(count, systemProcessorCount());
            EXPECT_EQ(warnings, std::string("WARNING: failed to parse KTL_numberOfProcessorCores=") + test.text + "\n");
        } else {
            EXPECT_EQ(count, test.count == -3 ? systemProcessorCount() : test.count);
            EXPECT_EQ(warnings, "");
        }
    }
}

TEST_F(SystemFactsProcessorCores, PositiveCountIsKeptZeroIsAskedAgain)
{
    m_variable.set("0");
    EXPECT_EQ(numberOfProcessorCores(), 0);
    EXPECT_EQ(numberOfProcessorCores(), 0);
    // Past INT32_MAX the count reads as negative and is not kept either.
    m_variable.set("4294967295");
    EXPECT_EQ(numberOfProcessorCores(), -1);
    m_variable.set("3");
    EXPECT_EQ(numberOfProcessorCores(), 3);
    m_variable.set("5");
    EXPECT_EQ(numberOfProcessorCores(), 3);
    // A malformed value is no longer read, so it no longer warns.
    m_variable.set("x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(numberOfProcessorCores(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SystemFactsProcessorCores, SystemCountIsKept)
{
    EXPECT_EQ(numberOfProcessorCores(), systemProcessorCount());
    m_variable.set("77");
    EXPECT_EQ(numberOfProcessorCores(), systemProcessorCount());
}

TEST(SystemFacts, RamSizeIsThePhysicalMemory)
{
    uint64_t expected = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(ramSize(), expected);
    EXPECT_GT(ramSize(), 0u);
    EXPECT_EQ(ramSize(), ramSize());
}

TEST(SystemFacts, SystemRandomBytesFillTheWholeBuffer)
{
    // Each byte position is non-zero in at least one of 16 draws unless the
    // buffer is left unfilled (a chance of 2^-128 per position).
    uint8_t seen[300] = {};
    for (unsigned draw = 0; draw < 16; ++draw) {
        uint8_t buffer[300];
        memset(buffer, 0, sizeof(buffer));
        KTL::fillWithSystemRandomBytes(std::span<uint8_t>(buffer, sizeof(buffer)));
        for (size_t i = 0; i < sizeof(buffer); ++i)
            seen[i] |= buffer[i];
    }
    for (size_t i = 0; i < sizeof(seen); ++i)
        EXPECT_NE(seen[i], 0) << i;

    uint8_t untouched = 0xa5;
    KTL::fillWithSystemRandomBytes(std::span<uint8_t>(&untouched, 0));
    EXPECT_EQ(untouched, 0xa5);
}

} // namespace
