#include "ktl/random/WeakRandom.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(WeakRandom, SeedingAdvancesOnce)
{
    struct Case {
        uint32_t seed;
        uint64_t low;
        uint64_t high;
        uint32_t outputs[3];
    };
    // Computed independently from the xorshift128+ definition (23, 17, 26).
    const Case cases[] = {
        { 1, 0x1, 0x800040, { 0x800041, 0x801002, 0x902041 } },
        { 0x12345678, 0x12345678, 0x91a2fb115971e, { 0xc18874ae, 0xf6883310, 0xbccb7c90 } },
        { 0xffffffff, 0xffffffff, 0x7fffc0007f8000, { 0xe07f8fc0, 0xe07f9f87, 0x200f9f8e } },
    };
    for (const Case& testCase : cases) {
        WeakRandom random(testCase.seed);
        EXPECT_EQ(random.seed(), testCase.seed);
        EXPECT_EQ(random.lowStateForTesting(), testCase.low);
        EXPECT_EQ(random.highStateForTesting(), testCase.high);
        for (uint32_t expected : testCase.outputs)
            EXPECT_EQ(random.getUint32(), expected) << testCase.seed;
    }
}

TEST(WeakRandom, SeedZeroStartsAsSeedOne)
{
    WeakRandom zero(0);
    WeakRandom one(1);
    EXPECT_EQ(zero.seed(), 0u);
    EXPECT_EQ(one.seed(), 1u);
    EXPECT_EQ(zero.lowStateForTesting(), one.lowStateForTesting());
    EXPECT_EQ(zero.highStateForTesting(), one.highStateForTesting());
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(zero.getUint32(), one.getUint32());

    // Reseeding starts the sequence again.
    zero.setSeed(1);
    WeakRandom fresh(1);
    EXPECT_EQ(zero.getUint32(), fresh.getUint32());
}

TEST(WeakRandom, DoublesUseTheLow53Bits)
{
    WeakRandom random(42);
    EXPECT_EQ(random.get(), std::ldexp(static_cast<double>(0x15000aafull), -53));

    WeakRandom many(7);
    for (unsigned i = 0; i < 100000; ++i) {
        double value = many.get();
        ASSERT_GE(value, 0.0);
        ASSERT_LT(value, 1.0);
    }
}

TEST(WeakRandom, BoundedValuesAreInRangeAndCoverIt)
{
    WeakRandom random(99);
    unsigned seen[3] = {};
    for (unsigned i = 0; i < 3000; ++i) {
        uint32_t value = random.getUint32(3);
        ASSERT_LT(value, 3u);
        ++seen[value];
    }
    for (unsigned count : seen)
        EXPECT_GT(count, 800u);
    for (uint32_t bound : { 2u, 7u, 1000u, 0x80000001u, 0xffffffffu }) {
        for (unsigned i = 0; i < 100; ++i)
            ASSERT_LT(random.getUint32(bound), bound);
    }
}

TEST(WeakRandom, BoundedValuesRejectTheUnevenTail)
{
    // With a bound of 3 * 2^30, raw values at or above the bound would make the
    // low residues twice as likely, so they are drawn again.
    constexpr uint32_t bound = 0xc0000000u;
    unsigned rejections = 0;
    for (uint32_t i = 1; i < 200; ++i) {
        // Small seeds give small first values; spread them over the range.
        uint32_t seed = i * 0x9e3779b9u;
        WeakRandom bounded(seed);
        WeakRandom raw(seed);
        uint32_t first = raw.getUint32();
        uint32_t result = bounded.getUint32(bound);
        if (first < bound) {
            EXPECT_EQ(result, first);
            continue;
        }
        ++rejections;
        uint32_t next = raw.getUint32();
        while (next >= bound)
            next = raw.getUint32();
        EXPECT_EQ(result, next) << seed;
        // The generator drew as many values as the reference did.
        EXPECT_EQ(bounded.getUint32(), raw.getUint32());
    }
    EXPECT_GT(rejections, 10u);
}

TEST(WeakRandom, DefaultSeedsComeFromOneCounter)
{
    WeakRandom first;
    WeakRandom second;
    EXPECT_EQ(second.seed(), first.seed() + 1);
    WeakRandom copy(first.seed());
    EXPECT_EQ(copy.getUint32(), first.getUint32());
}

} // namespace
