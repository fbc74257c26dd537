#include "ktl/threading/Locker.h"
#include "runtime/bigint/BigIntFixedKernels.h"
#include "runtime/bigint/BigIntMultiplication.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/Exception.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <random>
#include <vector>

namespace ZVN {
namespace {

using Digit = JSBigInt::Digit;
using Digits = std::vector<Digit>;
constexpr Digit ones = ~static_cast<Digit>(0);
constexpr Digit guard = 0xdeadbeefcafef00dull;

// The product by 32-bit limbs, independent of the kernels under test.
Digits referenceProduct(const Digits& x, const Digits& y)
{
    std::vector<uint32_t> a, b;
    for (Digit digit : x) {
        a.push_back(static_cast<uint32_t>(digit));
        a.push_back(static_cast<uint32_t>(digit >> 32));
    }
    for (Digit digit : y) {
        b.push_back(static_cast<uint32_t>(digit));
        b.push_back(static_cast<uint32_t>(digit >> 32));
    }
    std::vector<uint32_t> limbs(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            uint64_t sum = static_cast<uint64_t>(a[i]) * b[j] + limbs[i + j] + carry;
            limbs[i + j] = static_cast<uint32_t>(sum);
            carry = sum >> 32;
        }
        limbs[i + b.size()] = static_cast<uint32_t>(carry);
    }
    Digits product(x.size() + y.size());
    for (size_t i = 0; i < product.size(); ++i)
        product[i] = limbs[2 * i] | (static_cast<Digit>(limbs[2 * i + 1]) << 32);
    return product;
}

Digits randomDigits(std::mt19937_64& random, size_t count)
{
    Digits digits(count);
    for (Digit& digit : digits) {
        switch (random() % 4) {
        case 0:
            digit = ones;
            break;
        case 1:
            digit = random() >> (random() % 64);
            break;
        default:
            digit = random();
        }
    }
    return digits;
}

DigitSpan span(Digits& digits) { return { digits.data(), digits.size() }; }

template<unsigned n>
void checkAllOnesKernels()
{
    SCOPED_TRACE(n);
    Digits operand(n, ones);
    Digits other(n, ones);
    Digits expected(2 * n, ones);
    expected[0] = 1;
    for (unsigned i = 1; i < n; ++i)
        expected[i] = 0;
    expected[n] = ones - 1;

    // Room for one more digit than the product, which must stay untouched.
    Digits product(2 * n + 1, guard);
    EXPECT_EQ(multiplyDigitsFixed<n>(operand.data(), other.data(), product.data()), product.data());
    EXPECT_EQ(product[2 * n], guard);
    product.pop_back();
    EXPECT_EQ(product, expected);

    Digits square(2 * n + 1, guard);
    EXPECT_EQ(squareDigitsFixed<n>(operand.data(), square.data()), square.data());
    EXPECT_EQ(square[2 * n], guard);
    square.pop_back();
    EXPECT_EQ(square, expected);

    Digits zeros(n, 0);
    Digits zeroProduct(2 * n, guard);
    multiplyDigitsFixed<n>(zeros.data(), operand.data(), zeroProduct.data());
    EXPECT_EQ(zeroProduct, Digits(2 * n, 0));
    Digits zeroSquare(2 * n, guard);
    squareDigitsFixed<n>(zeros.data(), zeroSquare.data());
    EXPECT_EQ(zeroSquare, Digits(2 * n, 0));

    std::mt19937_64 random(n);
    for (unsigned trial = 0; trial < 200; ++trial) {
        Digits a = randomDigits(random, n);
        Digits b = randomDigits(random, n);
        Digits result(2 * n);
        multiplyDigitsFixed<n>(a.data(), b.data(), result.data());
        ASSERT_EQ(result, referenceProduct(a, b));
        // The same buffer for both operands of a product kernel is a square.
        Digits sameBuffer(2 * n);
        multiplyDigitsFixed<n>(a.data(), a.data(), sameBuffer.data());
        Digits squared(2 * n);
        squareDigitsFixed<n>(a.data(), squared.data());
        ASSERT_EQ(squared, sameBuffer);
        ASSERT_EQ(squared, referenceProduct(a, a));
    }
}

TEST(BigIntFixedKernels, AllOnesZerosAndRandomOperandsForEverySize)
{
    checkAllOnesKernels<1>();
    checkAllOnesKernels<2>();
    checkAllOnesKernels<4>();
    checkAllOnesKernels<8>();
    checkAllOnesKernels<16>();

    Digit twoTo32 = 1ull << 32;
    Digit product[2];
    multiplyDigitsFixed<1>(&twoTo32, &twoTo32, product);
    EXPECT_EQ(product[0], 0u);
    EXPECT_EQ(product[1], 1u);
    Digit twoTo63 = 1ull << 63;
    squareDigitsFixed<1>(&twoTo63, product);
    EXPECT_EQ(product[0], 0u);
    EXPECT_EQ(product[1], 1ull << 62);
}

TEST(BigIntFixedKernels, FermatResidueNormalisation)
{
    constexpr Digit b1 = ones;
    constexpr Digit b2 = ones - 1;
    auto negative = [](int64_t value) { return static_cast<Digit>(value); };
    struct Case {
        Digits before;
        Digits after;
    };
    const Case cases[] = {
        { { 5, 0, 3 }, { 2, 0, 0 } },
        { { 1, 0, 2 }, { 0, 0, 1 } },
        { { 0, 0, negative(-1) }, { 1, 0, 0 } },
        { { 0, 0, 1 }, { 0, 0, 1 } },
        { { 0, 0, 2 }, { b1, b1, 0 } },
        { { b1, b1, 0 }, { b1, b1, 0 } },
        { { b1, b1, 1 }, { b2, b1, 0 } },
        { { b1, b1, negative(-1) }, { 0, 0, 1 } },
        { { 3, b1, negative(-1) }, { 4, b1, 0 } },
        { { 7, 9, negative(-2) }, { 9, 9, 0 } },
        // Two words: the body is one word.
        { { 0, 5 }, { ones - 3, 0 } },
        { { 2, negative(INT64_MIN) }, { (1ull << 63) + 2, 0 } },
        { { ones, negative(-1) }, { 0, 1 } },
    };
    for (const Case& c : cases) {
        Digits words = c.before;
        normalizeFermatResidue(words.data(), words.size());
        EXPECT_EQ(words, c.after) << words[0] << " " << words[1];
    }
}

TEST(BigIntMultiplication, DispatcherChoosesByLength)
{
    using Method = MultiplicationMethod;
    struct Case {
        size_t m;
        size_t n;
        Method expected;
    };
    const Case cases[] = {
        { 16, 16, Method::FixedKernel },
        { 1, 1, Method::FixedKernel },
        { 8, 8, Method::FixedKernel },
        { 3, 3, Method::SchoolbookColumns },
        { 9, 1, Method::SingleDigit },
        { 17, 16, Method::SchoolbookRows },
        { 15, 2, Method::SchoolbookColumns },
        { 16, 2, Method::SchoolbookRows },
        { 7, 7, Method::SchoolbookColumns },
        { 43, 43, Method::SchoolbookRows },
        { 44, 44, Method::Karatsuba },
        { 479, 479, Method::Karatsuba },
        { 480, 480, Method::ToomCook3 },
        { 1700, 600, Method::FFT },
        { 1699, 600, Method::ToomCook3 },
        { 100001, 1000, Method::ToomCook3 },
        { 100000, 1000, Method::FFT },
        { 200000, 1150, Method::FFT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.m << " x " << c.n);
        EXPECT_EQ(multiplicationMethodFor(c.m, c.n), c.expected);
    }
}

TEST(BigIntMultiplication, EveryPathGivesTheExactProduct)
{
    std::mt19937_64 random(46);
    const std::pair<size_t, size_t> lengths[] = {
        { 1, 1 },
        { 2, 2 },
        { 16, 16 },
        { 5, 1 },
        { 3, 3 },
        { 15, 2 },
        { 16, 2 },
        { 17, 16 },
        { 7, 7 },
        { 40, 43 },
        { 50, 44 },
        { 100, 60 },
        { 2, 30 },
        { 31, 31 },
    };
    BigIntKernelContext context(nullptr);
    for (auto [xLength, yLength] : lengths) {
        SCOPED_TRACE(testing::Message() << xLength << " x " << yLength);
        for (unsigned trial = 0; trial < 20; ++trial) {
            Digits x = randomDigits(random, xLength);
            Digits y = randomDigits(random, yLength);
            x.back() |= 1;
            y.back() |= 1;
            Digits expected = referenceProduct(x, y);
            // Room beyond the product, which must be cleared.
            Digits z(xLength + yLength + 3, guard);
            multiplyDigitSpans(&context, span(z), span(x), span(y));
            expected.resize(z.size(), 0);
            ASSERT_EQ(z, expected);

            if (xLength >= yLength) {
                Digits columns(xLength + yLength + 2, guard);
                DigitSpan columnSpan = span(columns);
                multiplySchoolbookColumns(columnSpan, span(x), span(y));
                EXPECT_EQ(columnSpan.size(), xLength + yLength);
                Digits rows(xLength + yLength + 2, guard);
                DigitSpan rowSpan = span(rows);
                multiplySchoolbookRows(rowSpan, span(x), span(y));
                EXPECT_EQ(rowSpan.size(), xLength + yLength);
                ASSERT_EQ(columns, rows);
                EXPECT_EQ(columns.back(), guard);
                for (size_t i = 0; i < xLength + yLength; ++i)
                    ASSERT_EQ(columns[i], expected[i]);
            }
        }
        // Squaring: the same span twice.
        Digits x = randomDigits(random, xLength);
        x.back() |= 1;
        Digits square(2 * xLength);
        multiplyDigitSpans(&context, span(square), span(x), span(x));
        EXPECT_EQ(square, referenceProduct(x, x));
    }
}

TEST(BigIntMultiplication, OperandsAreTrimmedAndZeroClearsTheOutput)
{
    BigIntKernelContext context(nullptr);
    Digits x = { 7, 0, 0, 0, 0 };
    Digits y = { ones, ones, 3 };
    Digits z(8, guard);
    multiplyDigitSpans(&context, span(z), span(x), span(y));
    EXPECT_EQ(z, (Digits { 7 * ones, ones * 7 + 6, 21 + 6, 0, 0, 0, 0, 0 }));
    EXPECT_EQ(z, [&] {
        Digits expected = referenceProduct({ 7 }, y);
        expected.resize(8, 0);
        return expected;
    }());
    EXPECT_EQ(context.workCount(), 3u);

    Digits zeros = { 0, 0, 0 };
    Digits cleared(6, guard);
    multiplyDigitSpans(&context, span(cleared), span(y), span(zeros));
    EXPECT_EQ(cleared, Digits(6, 0));
    Digits empty;
    std::fill(cleared.begin(), cleared.end(), guard);
    multiplyDigitSpans(&context, span(cleared), span(empty), span(y));
    EXPECT_EQ(cleared, Digits(6, 0));
}

TEST(BigIntMultiplication, UpperColumnsWithoutTheLowerCarries)
{
    std::mt19937_64 random(7);
    for (unsigned trial = 0; trial < 50; ++trial) {
        size_t m = 2 + random() % 20;
        size_t n = 1 + random() % 20;
        size_t column = random() % (m + n);
        Digits x = randomDigits(random, m);
        Digits y = randomDigits(random, n);
        Digits expected = referenceProduct(x, y);
        Digits z(m + n, guard);
        DigitSpan output = span(z);
        multiplyFromColumn(span(x), span(y), output, column);
        EXPECT_EQ(output.size(), m + n);
        for (size_t i = 0; i < column; ++i)
            ASSERT_EQ(z[i], guard);
        // Without the carry from the columns below, the upper part is low
        // by that carry: below (min(m, n) + 1) digits' worth of B.
        Digits truth(expected.begin() + column, expected.end());
        Digits upper(z.begin() + column, z.end());
        Digits difference(truth.size());
        Digit borrow = 0;
        for (size_t i = 0; i < truth.size(); ++i) {
            unsigned __int128 subtrahend = static_cast<unsigned __int128>(upper[i]) + borrow;
            difference[i] = static_cast<Digit>(truth[i] - subtrahend);
            borrow = truth[i] < subtrahend;
        }
        ASSERT_EQ(borrow, 0u);
        for (size_t i = 2; i < difference.size(); ++i)
            ASSERT_EQ(difference[i], 0u);
        if (difference.size() > 1) {
            EXPECT_LE(difference[1], std::min(m, n));
        }
        if (!column) {
            EXPECT_EQ(truth, upper);
        }
    }
}

TEST(BigIntMultiplication, SignedSubtraction)
{
    Digits a = { 5, 1, 0 };
    Digits b = { 7 };
    Digits z(4, guard);
    bool sign = false;
    subtractSignedDigitSpans(span(z), span(a), span(b), sign);
    EXPECT_FALSE(sign);
    EXPECT_EQ(z, (Digits { ones - 1, 0, 0, 0 }));

    std::fill(z.begin(), z.end(), guard);
    subtractSignedDigitSpans(span(z), span(b), span(a), sign);
    EXPECT_TRUE(sign);
    EXPECT_EQ(z, (Digits { ones - 1, 0, 0, 0 }));

    Digits c = { 9, 4 };
    Digits d = { 3, 4 };
    subtractSignedDigitSpans(span(z), span(d), span(c), sign);
    EXPECT_FALSE(sign);
    EXPECT_EQ(z, (Digits { 6, 0, 0, 0 }));

    Digits difference(3, guard);
    DigitSpan result = subtractDigitSpans(span(difference), span(a), span(b));
    EXPECT_EQ(result.size(), 3u);
    EXPECT_EQ(difference, (Digits { ones - 1, 0, 0 }));
}

class BigIntKernelInterruption : public ObjectModelTest {
protected:
    void TearDown() override
    {
        clearTerminationForNextTest();
        ObjectModelTest::TearDown();
    }
};

TEST_F(BigIntKernelInterruption, ATerminationRequestStopsALongProduct)
{
    std::mt19937_64 random(3);
    // 43 x 116280 is 5,000,040 digit products: one schoolbook product that
    // reaches the interval by itself.
    Digits x = randomDigits(random, 116280);
    Digits y = randomDigits(random, 43);
    x.back() |= 1;
    y.back() |= 1;
    Digits z(x.size() + y.size());

    BigIntKernelContext unrequested(&vm());
    multiplyDigitSpans(&unrequested, span(z), span(x), span(y));
    EXPECT_FALSE(unrequested.isInterrupted());
    EXPECT_EQ(unrequested.workCount(), 0u);
    EXPECT_FALSE(vm().exception());

    vm().traps().requestTrap(VMTraps::TerminationTrap);
    BigIntKernelContext belowInterval(&vm());
    Digits small(4);
    Digits two = { 3, 4 };
    multiplyDigitSpans(&belowInterval, span(small), span(two), span(two));
    EXPECT_FALSE(belowInterval.isInterrupted());
    EXPECT_FALSE(vm().exception());

    BigIntKernelContext context(&vm());
    multiplyDigitSpans(&context, span(z), span(x), span(y));
    EXPECT_TRUE(context.isInterrupted());
    EXPECT_EQ(vm().exception(), vm().ensureTerminationException());

    // Without a VM nothing interrupts.
    BigIntKernelContext detached(nullptr);
    multiplyDigitSpans(&detached, span(z), span(x), span(y));
    EXPECT_FALSE(detached.isInterrupted());
}

TEST_F(BigIntKernelInterruption, TheFastMethodsStopBetweenRows)
{
    std::mt19937_64 random(4);
    // Karatsuba-sized: the stand-in counts its rows and stops once the
    // interval is passed with the termination pending.
    Digits x = randomDigits(random, 60000);
    Digits y = randomDigits(random, 200);
    Digits z(x.size() + y.size());
    vm().traps().requestTrap(VMTraps::TerminationTrap);
    BigIntKernelContext context(&vm());
    multiplyDigitSpans(&context, span(z), span(x), span(y));
    EXPECT_TRUE(context.isInterrupted());
    EXPECT_TRUE(vm().exception());
}

} // namespace
} // namespace ZVN

namespace ZVN {

TEST(BigIntScratchDigits, HasTheRequestedSizeBelowTheLimit)
{
    for (size_t count : { size_t(0), size_t(1), size_t(17), size_t(5000) }) {
        ScratchDigits digits = makeScratchDigits(count);
        EXPECT_EQ(digits.size(), count);
    }
}

TEST(BigIntScratchDigitsDeathTest, TwoToThe28DigitsOrMoreEndTheProcess)
{
    EXPECT_DEATH(makeScratchDigits(maximumScratchDigits), "BigInt scratch storage of 268435456 digits");
    EXPECT_DEATH(makeScratchDigits(maximumScratchDigits * 4), "BigInt scratch storage");
}

} // namespace ZVN
