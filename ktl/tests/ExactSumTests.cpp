#include "ktl/number/ExactSum.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using KTL::LargePreciseSum;
using KTL::PreciseSum;
using KTL::SmallPreciseSum;

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double maximum = std::numeric_limits<double>::max();

uint64_t bitsOf(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

double fromBits(uint64_t bits)
{
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Same bits, or both NaN.
testing::AssertionResult sameDouble(double expected, double actual)
{
    if (std::isnan(expected) ? std::isnan(actual) : bitsOf(expected) == bitsOf(actual))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << std::hexfloat << "expected " << expected << " got " << actual;
}

double smallSum(const std::vector<double>& values)
{
    SmallPreciseSum sum;
    sum.addList(values);
    return sum.result();
}

double largeSum(const std::vector<double>& values)
{
    LargePreciseSum sum;
    sum.addList(values);
    return sum.result();
}

// Independent reference: Shewchuk's exact partials with a final correction
// of half-way cases. Exact as long as no partial overflows.
double referenceSum(const std::vector<double>& values)
{
    std::vector<double> partials;
    for (double x : values) {
        size_t used = 0;
        for (double y : partials) {
            if (std::fabs(x) < std::fabs(y))
                std::swap(x, y);
            double high = x + y;
            double low = y - (high - x);
            if (low)
                partials[used++] = low;
            x = high;
        }
        partials.resize(used);
        partials.push_back(x);
    }
    size_t n = partials.size();
    if (!n)
        return 0;
    double high = partials[--n];
    double low = 0;
    while (n > 0) {
        double x = high;
        double y = partials[--n];
        high = x + y;
        low = y - (high - x);
        if (low)
            break;
    }
    if (n > 0 && ((low < 0 && partials[n - 1] < 0) || (low > 0 && partials[n - 1] > 0))) {
        double y = low * 2;
        double x = high + y;
        if (y == x - high)
            high = x;
    }
    return high;
}

struct SumCase {
    std::vector<double> values;
    double expected;
};

TEST(ExactSum, EdgeCasesInBothForms)
{
    const SumCase cases[] = {
        { {}, -0.0 },
        { { -0.0 }, -0.0 },
        { { -0.0, -0.0, -0.0 }, -0.0 },
        { { -0.0, 0.0 }, 0.0 },
        { { 0.0 }, 0.0 },
        { { 1, -1 }, 0.0 },
        { { -1, 1 }, 0.0 },
        { { 1e308, 1e308 }, infinity },
        { { -1e308, -1e308 }, -infinity },
        { { 1e308, 1e308, -1e308 }, 1e308 },
        { { maximum, maximum, -maximum }, maximum },
        // Half an ulp above the largest double ties to even, which is 2^1024.
        { { maximum, 0x1p970 }, infinity },
        { { maximum, 0x1p969 }, maximum },
        { { -maximum, -0x1p970 }, -infinity },
        { { infinity, -infinity }, nan },
        { { infinity, 1 }, infinity },
        { { -infinity, 1e308, 1e308 }, -infinity },
        { { infinity, infinity }, infinity },
        { { nan, 1 }, nan },
        { { infinity, nan, -infinity }, nan },
        { { 0.1, 0.2 }, 0.30000000000000004 },
        { { -0.1, -0.2 }, -0.30000000000000004 },
        { { -1 }, -1 },
        { { -2351.8951138421753 }, -2351.8951138421753 },
        { { 5e-324, -1.5e-323 }, -1e-323 },
        { { 5e-324, 5e-324 }, 1e-323 },
        { { 0x1p-1030, 0x1p-1060 }, 0x1p-1030 + 0x1p-1060 },
        { { -0x1p-1030, 0x1p-1060 }, -0x1p-1030 + 0x1p-1060 },
        { { 0x1p-1022, -5e-324 }, 0x1p-1022 - 5e-324 },
        { { 0x1p-1000, -0x1p-1000, 0x1p-1073 }, 0x1p-1073 },
        // Ties to even, and a tiny term that breaks the tie.
        { { 1, 0x1p-53 }, 1 },
        { { 1, 0x1p-53, 0x1p-200 }, 1 + 0x1p-52 },
        { { 1, 0x1p-53, -0x1p-200 }, 1 },
        { { 1 + 0x1p-52, 0x1p-53 }, 1 + 0x1p-51 },
        { { -1, -0x1p-53 }, -1 },
        { { -1, -0x1p-53, -0x1p-200 }, -(1 + 0x1p-52) },
        { { -1, -0x1p-53, 0x1p-200 }, -1 },
        { { -(1 + 0x1p-52), -0x1p-53 }, -(1 + 0x1p-51) },
        // Cancellation that leaves only the low chunks.
        { { 1e300, 1, -1e300 }, 1 },
        { { 1e300, -1, -1e300, 0x1p-1074 }, -1 },
        { { 0x1p1023, 0x1p1023, -0x1p1023, -0x1p1023, 0x1p-1074 }, 0x1p-1074 },
        { { 3, -0x1p-60 }, 3 },
        { { -3, 0x1p-60 }, -3 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << testCase.values.size() << " values, expected " << std::hexfloat << testCase.expected);
        EXPECT_TRUE(sameDouble(testCase.expected, smallSum(testCase.values)));
        EXPECT_TRUE(sameDouble(testCase.expected, largeSum(testCase.values)));
        // One by one through add as well.
        SmallPreciseSum small;
        LargePreciseSum large;
        for (double value : testCase.values) {
            small.add(value);
            large.add(value);
        }
        EXPECT_TRUE(sameDouble(testCase.expected, small.result()));
        EXPECT_TRUE(sameDouble(testCase.expected, large.result()));
    }
}

TEST(ExactSum, NaNWithTheLargestPayloadWins)
{
    double smallPayload = fromBits(0x7ff8000000000001ull);
    double largePayload = fromBits(0xfff8000000000abcull);
    SmallPreciseSum sum;
    sum.addList(std::vector<double> { smallPayload, largePayload, 1.0, smallPayload });
    EXPECT_EQ(bitsOf(sum.result()), 0x7ff8000000000abcull);

    LargePreciseSum large;
    large.addList(std::vector<double> { largePayload, infinity, smallPayload });
    EXPECT_EQ(bitsOf(large.result()), 0x7ff8000000000abcull);
}

TEST(ExactSum, EverySingleFiniteValueSumsToItself)
{
    std::mt19937_64 random(164);
    for (int i = 0; i < 20000; ++i) {
        double value = fromBits(random());
        if (!std::isfinite(value))
            continue;
        SmallPreciseSum small;
        small.add(value);
        ASSERT_TRUE(sameDouble(value, small.result()));
        if (i % 8)
            continue;
        LargePreciseSum large;
        large.add(value);
        ASSERT_TRUE(sameDouble(value, large.result()));
    }
}

TEST(ExactSum, ShortRandomListsMatchReference)
{
    std::mt19937_64 random(1164);
    for (int i = 0; i < 3000; ++i) {
        // Exponents from a window, so that terms overlap and cancel; some
        // windows reach into the subnormals.
        int window = static_cast<int>(random() % 2000) - 1074;
        int spread = 1 + static_cast<int>(random() % 120);
        size_t count = 1 + random() % 40;
        std::vector<double> values;
        for (size_t j = 0; j < count; ++j) {
            double significand = static_cast<double>(random() >> 11) * 0x1p-53;
            int exponent = std::min(window + static_cast<int>(random() % spread), 960);
            double value = std::ldexp(significand, exponent);
            values.push_back(random() & 1 ? -value : value);
        }
        if (random() % 4 == 0) {
            // An exact cancellation of the largest term.
            values.push_back(-values[0]);
        }
        double expected = referenceSum(values);
        if (!expected)
            expected = 0.0;
        double small = smallSum(values);
        double large = largeSum(values);
        ASSERT_EQ(small, expected) << i;
        ASSERT_EQ(large, expected) << i;
    }
}

TEST(ExactSum, LongListsMatchReferenceAndEachOther)
{
    std::mt19937_64 random(4096);
    std::vector<double> values;
    // Enough values to empty the large chunks several times and to propagate
    // carries in the small form many times; a few exponents only, so that the
    // large chunks fill up.
    for (int i = 0; i < 60000; ++i) {
        double value = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53, static_cast<int>(random() % 6) * 40 - 100);
        values.push_back(random() % 3 ? value : -value);
    }
    double expected = referenceSum(values);
    EXPECT_EQ(smallSum(values), expected);
    EXPECT_EQ(largeSum(values), expected);

    // The same values one by one, with results taken on the way.
    SmallPreciseSum small;
    LargePreciseSum large;
    for (size_t i = 0; i < values.size(); ++i) {
        small.add(values[i]);
        large.add(values[i]);
        if (i % 9999 == 0) {
            std::vector<double> prefix(values.begin(), values.begin() + i + 1);
            double partial = referenceSum(prefix);
            EXPECT_EQ(small.result(), partial);
            EXPECT_EQ(large.result(), partial);
        }
    }
    EXPECT_EQ(small.result(), expected);
    EXPECT_EQ(large.result(), expected);
    EXPECT_EQ(small.count(), values.size());
    EXPECT_EQ(large.count(), values.size());
}

TEST(ExactSum, RepeatedValueAgreesAcrossForms)
{
    std::vector<double> tenths(10000, 0.1);
    double small = smallSum(tenths);
    EXPECT_TRUE(sameDouble(small, largeSum(tenths)));
    EXPECT_EQ(small, referenceSum(tenths));
    EXPECT_EQ(small, 1000.0);

    // Negative subnormals and zeros share the sign-set chunks of the large form.
    std::vector<double> tiny(9000, -5e-324);
    tiny.resize(18000, -0.0);
    EXPECT_TRUE(sameDouble(-9000 * 5e-324, smallSum(tiny)));
    EXPECT_TRUE(sameDouble(-9000 * 5e-324, largeSum(tiny)));

    // Many largest values: the large form empties full chunks of them.
    std::vector<double> huge(5000, maximum);
    huge.resize(10000, -maximum);
    EXPECT_TRUE(sameDouble(0.0, smallSum(huge)));
    EXPECT_TRUE(sameDouble(0.0, largeSum(huge)));
    huge.push_back(-maximum);
    EXPECT_TRUE(sameDouble(-maximum, smallSum(huge)));
    EXPECT_TRUE(sameDouble(-maximum, largeSum(huge)));
}

TEST(ExactSum, ThroughTheAbstractInterface)
{
    std::unique_ptr<PreciseSum> sums[] = { std::make_unique<SmallPreciseSum>(), std::make_unique<LargePreciseSum>() };
    for (auto& sum : sums) {
        sum->add(0.5);
        sum->addList(std::vector<double> { 0.25, 0.125 });
        EXPECT_EQ(sum->result(), 0.875);
        sum->add(-0.875);
        EXPECT_TRUE(sameDouble(0.0, sum->result()));
    }
}

TEST(ExactSum, CarryPropagateNormalisesChunks)
{
    KTL::SmallAccumulator accumulator;
    EXPECT_EQ(KTL::carryPropagate(accumulator), 0u);
    EXPECT_EQ(accumulator.addsUntilPropagate, KTL::SmallAccumulator::addsAfterPropagate);

    // 2^32 + 5 in chunk 3 carries into chunk 4.
    accumulator.chunks[3] = (1ll << 32) + 5;
    EXPECT_EQ(KTL::carryPropagate(accumulator), 4u);
    EXPECT_EQ(accumulator.chunks[3], 5);
    EXPECT_EQ(accumulator.chunks[4], 1);

    // A negative chunk borrows from above; a negative top keeps its sign.
    accumulator.chunks[2] = -1;
    EXPECT_EQ(KTL::carryPropagate(accumulator), 4u);
    EXPECT_EQ(accumulator.chunks[2], 0xffffffffll);
    EXPECT_EQ(accumulator.chunks[3], 4);
    EXPECT_EQ(accumulator.chunks[4], 1);

    // A top chunk of -1 folds into the chunk below.
    KTL::SmallAccumulator negative;
    negative.chunks[10] = -1;
    negative.chunks[9] = 7;
    EXPECT_EQ(KTL::carryPropagate(negative), 9u);
    EXPECT_EQ(negative.chunks[10], 0);
    EXPECT_EQ(negative.chunks[9], 7 - (1ll << 32));
}

TEST(ExactSum, CarryOutOfTheTopChunkGivesNaN)
{
    KTL::SmallAccumulator accumulator;
    accumulator.chunks[KTL::SmallAccumulator::chunkCount - 1] = 1ll << 40;
    KTL::carryPropagate(accumulator);
    EXPECT_NE(accumulator.nan, 0u);
    SmallPreciseSum sum(accumulator, 1, true);
    EXPECT_TRUE(std::isnan(sum.result()));
}

} // namespace
