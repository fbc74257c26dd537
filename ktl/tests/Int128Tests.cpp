#include "ktl/number/Int128.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

using KTL::Int128;
using KTL::UInt128;

constexpr uint64_t allOnes = ~0ull;

Int128 fromNative(__int128 value)
{
    return Int128::fromNative(value);
}

TEST(Int128, LayoutIsLowHalfFirst)
{
    UInt128 value = UInt128::fromHalves(0x1122334455667788ull, 0x99aabbccddeeff00ull);
    uint64_t words[2];
    memcpy(words, &value, sizeof(words));
    EXPECT_EQ(words[0], 0x99aabbccddeeff00ull);
    EXPECT_EQ(words[1], 0x1122334455667788ull);
    EXPECT_EQ(sizeof(Int128), 16u);
}

TEST(Int128, NegationIsTwosComplement)
{
    struct Case {
        Int128 value;
        Int128 negated;
    };
    const Case cases[] = {
        { 0, 0 },
        { 1, Int128::fromHalves(allOnes, allOnes) },
        { -1, 1 },
        // A zero low half carries into the high half.
        { Int128::fromHalves(1, 0), Int128::fromHalves(allOnes, 0) },
        { Int128::fromHalves(0, 1ull << 63), Int128::fromHalves(allOnes, 1ull << 63) },
        // The most negative value is its own negation.
        { Int128::fromHalves(1ull << 63, 0), Int128::fromHalves(1ull << 63, 0) },
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(-testCase.value, testCase.negated);
        EXPECT_EQ(-testCase.negated, testCase.value);
    }
}

TEST(Int128, InlineArithmeticAndComparisons)
{
    Int128 big = Int128::fromHalves(0, allOnes);
    EXPECT_EQ(big + 1, Int128::fromHalves(1, 0));
    EXPECT_EQ(Int128::fromHalves(1, 0) - 1, big);
    EXPECT_EQ(Int128(-3) * Int128(5), Int128(-15));
    EXPECT_EQ(big * big, Int128::fromHalves(allOnes - 1, 1));
    EXPECT_EQ(Int128(1) << 100, Int128::fromHalves(1ull << 36, 0));
    EXPECT_EQ(Int128(-256) >> 4, Int128(-16));
    EXPECT_EQ(UInt128(allOnes) << 64 >> 127, UInt128(1));
    EXPECT_LT(Int128(-1), Int128(0));
    EXPECT_LT(Int128::fromHalves(1ull << 63, 0), Int128(-1));
    EXPECT_GT(Int128::fromHalves(1, 0), Int128::fromUnsigned64(allOnes));
    EXPECT_LT(UInt128(1), UInt128::fromHalves(allOnes, 0));
    EXPECT_TRUE(Int128(-1).isNegative());
    EXPECT_FALSE(Int128(0).isNegative());
    EXPECT_EQ(static_cast<int64_t>(Int128(-42)), -42);
}

struct DivisionCase {
    Int128 dividend;
    Int128 divisor;
    Int128 quotient;
    Int128 remainder;
};

TEST(Int128, SignedDivisionTruncatesTowardZero)
{
    const DivisionCase cases[] = {
        { -7, 2, -3, -1 },
        { 7, -2, -3, 1 },
        { -7, -2, 3, -1 },
        { 7, 2, 3, 1 },
        { 7, -7, -1, 0 },
        { -7, -7, 1, 0 },
        { -6, 3, -2, 0 },
        { 5, 7, 0, 5 },
        { -5, 7, 0, -5 },
        { 0, -3, 0, 0 },
        { Int128::fromHalves(1, 0), 3, Int128::fromHalves(0, 0x5555555555555555ull), 1 },
        { Int128::fromHalves(1ull << 63, 0), -1, Int128::fromHalves(1ull << 63, 0), 0 },
        { Int128::fromHalves(1ull << 63, 0), Int128::fromHalves(1ull << 63, 0), 1, 0 },
        { Int128::fromHalves(1ull << 63, 1), 2, Int128::fromHalves(0xc000000000000000ull, 1), -1 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int64_t>(testCase.dividend) << " / " << static_cast<int64_t>(testCase.divisor));
        EXPECT_EQ(KTL::divideInt128(testCase.dividend, testCase.divisor), testCase.quotient);
        EXPECT_EQ(KTL::remainderInt128(testCase.dividend, testCase.divisor), testCase.remainder);
    }
}

TEST(Int128, UnsignedDivision)
{
    struct Case {
        UInt128 dividend;
        UInt128 divisor;
        UInt128 quotient;
    };
    const Case cases[] = {
        { UInt128::fromHalves(1ull << 63, 0), 3, UInt128::fromHalves(0x2AAAAAAAAAAAAAAAull, 0xAAAAAAAAAAAAAAAAull) },
        { 5, 7, 0 },
        { 7, 7, 1 },
        { UInt128::fromHalves(allOnes, allOnes), 1, UInt128::fromHalves(allOnes, allOnes) },
        { UInt128::fromHalves(allOnes, allOnes), UInt128::fromHalves(allOnes, allOnes - 1), 1 },
        { UInt128::fromHalves(allOnes, allOnes), UInt128::fromHalves(1, 0), UInt128(allOnes) },
        { UInt128::fromHalves(123, 456), UInt128::fromHalves(0, 1ull << 63), 246 },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(KTL::divideUInt128(testCase.dividend, testCase.divisor), testCase.quotient);
}

TEST(Int128, DivisionAgreesWithNativeOnRandomOperands)
{
    std::mt19937_64 random(163);
    for (int i = 0; i < 20000; ++i) {
        // Operands of random width, so that the shift distance varies.
        auto operand = [&] {
            unsigned __int128 value = (static_cast<unsigned __int128>(random()) << 64) | random();
            value >>= random() % 128;
            return value ? value : 1;
        };
        unsigned __int128 a = operand();
        unsigned __int128 b = operand();
        EXPECT_EQ(KTL::divideUInt128(UInt128::fromNative(a), UInt128::fromNative(b)).native(), a / b);

        __int128 signedA = random() & 1 ? -static_cast<__int128>(a >> 1) : static_cast<__int128>(a >> 1);
        __int128 signedB = random() & 1 ? -static_cast<__int128>(b >> 1 | 1) : static_cast<__int128>(b >> 1 | 1);
        EXPECT_EQ(KTL::divideInt128(fromNative(signedA), fromNative(signedB)).native(), signedA / signedB);
        EXPECT_EQ(KTL::remainderInt128(fromNative(signedA), fromNative(signedB)).native(), signedA % signedB);
    }
}

TEST(Int128, FromDoubleTruncatesTowardZero)
{
    struct Case {
        double value;
        Int128 expected;
    };
    const Case cases[] = {
        { -1.5, -1 },
        { 1.9, 1 },
        { -0.5, 0 },
        { -0.0, 0 },
        { 0x1p63, Int128::fromHalves(0, 1ull << 63) },
        { 0x1p64 - 2048, Int128::fromHalves(0, allOnes - 2047) },
        { 0x1p64, Int128::fromHalves(1, 0) },
        { -0x1p64, Int128::fromHalves(allOnes, 0) },
        { 0x1p100 + 0x1p52, Int128::fromHalves(1ull << 36, 1ull << 52) },
        { -(0x1p100 + 0x1p52), -Int128::fromHalves(1ull << 36, 1ull << 52) },
        { 0x1p126 * 1.5, Int128::fromHalves(3ull << 61, 0) },
        { 0x1p127 - 0x1p74, Int128::fromHalves(0x7ffffffffffffc00ull, 0) },
        { -(0x1p127 - 0x1p74), -Int128::fromHalves(0x7ffffffffffffc00ull, 0) },
        { 0x1p64 + 0x1p12, Int128::fromHalves(1, 4096) },
        { 1e30, fromNative(static_cast<__int128>(1e30)) },
        { -123456789.987, -123456789 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.value);
        EXPECT_EQ(KTL::int128FromDouble(testCase.value), testCase.expected);
    }
}

} // namespace
