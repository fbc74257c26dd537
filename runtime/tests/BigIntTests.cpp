#include "runtime/bigint/JSBigInt.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/VM.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace ZVN {
namespace {

using Digit = JSBigInt::Digit;
using Result = JSBigInt::ComparisonResult;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

class BigIntTest : public ObjectModelTest {
protected:
    static JSBigInt* make(bool negative, std::vector<Digit> digits)
    {
        Vector<Digit> vector;
        for (Digit digit : digits)
            vector.append(digit);
        return JSBigInt::createFromDigitVector(globalObject(), vm(), negative, vector);
    }
    static std::vector<Digit> digitsOf(const JSBigInt* x)
    {
        std::vector<Digit> digits;
        for (unsigned i = 0; i < x->length(); ++i)
            digits.push_back(x->digit(i));
        return digits;
    }
    static JSBigInt* zero() { return vm().heapBigIntConstantZero; }
};

TEST_F(BigIntTest, CreationGivesExactDigitsAndTheSharedZero)
{
    struct Case {
        const char* name;
        JSBigInt* value;
        bool negative;
        std::vector<Digit> digits;
    };
    const Case cases[] = {
        { "int32 min", JSBigInt::createFromInt32(globalObject(), vm(), INT32_MIN), true, { 0x80000000ull } },
        { "int32 7", JSBigInt::createFromInt32(nullptr, vm(), 7), false, { 7 } },
        { "digit 2^64-1", JSBigInt::createFromDigit(globalObject(), ~0ull, true), true, { ~0ull } },
        { "int128 -1", JSBigInt::createFromInt128(globalObject(), ~0ull, ~0ull), true, { 1 } },
        { "int128 2^64", JSBigInt::createFromInt128(globalObject(), 0, 1), false, { 0, 1 } },
        { "int128 -2^127", JSBigInt::createFromInt128(globalObject(), 0, 0x8000000000000000ull), true, { 0, 0x8000000000000000ull } },
        { "int128 -(2^64+1)", JSBigInt::createFromInt128(globalObject(), ~0ull, ~0ull - 1), true, { 1, 1 } },
        { "double 2^53+2", JSBigInt::createFromDouble(globalObject(), 0x1p53 + 2), false, { (1ull << 53) + 2 } },
        { "double 2^64", JSBigInt::createFromDouble(globalObject(), 0x1p64), false, { 0, 1 } },
        { "double -(2^70+2^18)", JSBigInt::createFromDouble(globalObject(), -(0x1p70 + 0x1p18)), true, { 1ull << 18, 64 } },
        { "double 1", JSBigInt::createFromDouble(globalObject(), 1.0), false, { 1 } },
        { "int64 min", JSBigInt::createFrom(globalObject(), INT64_MIN), true, { 0x8000000000000000ull } },
        { "uint64 max", JSBigInt::createFromUnsigned(globalObject(), ~0ull), false, { ~0ull } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.value);
        EXPECT_NE(c.value, zero());
        EXPECT_EQ(c.value->sign(), c.negative);
        EXPECT_EQ(digitsOf(c.value), c.digits);
        EXPECT_EQ(c.value->hash(), 0u);
    }

    JSBigInt* const zeros[] = {
        JSBigInt::createFromInt32(globalObject(), vm(), 0),
        JSBigInt::createFromDigit(globalObject(), 0, true),
        JSBigInt::createFromInt128(globalObject(), 0, 0),
        JSBigInt::createFromDouble(globalObject(), 0.0),
        JSBigInt::createFromDouble(globalObject(), -0.0),
        JSBigInt::createFrom(globalObject(), int64_t { 0 }),
        JSBigInt::createFromUnsigned(globalObject(), 0),
    };
    for (JSBigInt* value : zeros) {
        EXPECT_EQ(value, zero());
        EXPECT_FALSE(value->sign());
        EXPECT_EQ(value->length(), 0u);
    }
    EXPECT_EQ(vm().heapBigIntConstantOne->length(), 1u);
    EXPECT_EQ(vm().heapBigIntConstantOne->digit(0), 1u);
    EXPECT_FALSE(vm().exception());
}

TEST_F(BigIntTest, CellsCarryTheHeaderLayoutGeneratedCodeReads)
{
    JSBigInt* value = JSBigInt::createFromInt128(globalObject(), 5, 9);
    const auto* bytes = reinterpret_cast<const uint8_t*>(value);
    EXPECT_EQ(bytes[JSCell::offsetOfTypeInfoType()], HeapBigIntType);
    EXPECT_EQ(bytes[JSCell::offsetOfTypeInfoFlags()], 0);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bytes + 8), 2u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(bytes + 12), 0u);
    EXPECT_EQ(*reinterpret_cast<const uint64_t*>(bytes + 16), 5u);
    EXPECT_EQ(*reinterpret_cast<const uint64_t*>(bytes + 24), 9u);
    EXPECT_EQ(value->structure(), vm().bigIntStructure);
    EXPECT_EQ(CompleteSubspace::subspaceFor(value), &vm().bigIntSpace);

    // The sign is bit 7 of the flags byte alone.
    uint8_t& flags = const_cast<uint8_t*>(bytes)[JSCell::offsetOfTypeInfoFlags()];
    flags = 0x15;
    value->setSign(true);
    EXPECT_EQ(flags, 0x95);
    EXPECT_TRUE(value->sign());
    value->setSign(false);
    EXPECT_EQ(flags, 0x15);
    flags = 0;
}

TEST_F(BigIntTest, LargestFiniteDoubleFillsSixteenDigits)
{
    JSBigInt* value = JSBigInt::createFromDouble(globalObject(), std::numeric_limits<double>::max());
    ASSERT_EQ(value->length(), 16u);
    EXPECT_EQ(value->digit(15), 0xfffffffffffff800ull);
    for (unsigned i = 0; i < 15; ++i)
        EXPECT_EQ(value->digit(i), 0u);
}

TEST_F(BigIntTest, DigitVectorsAreTrimmedInPlace)
{
    Vector<Digit> digits;
    digits.append(5);
    digits.append(0);
    digits.append(0);
    JSBigInt* value = JSBigInt::createFromDigitVector(globalObject(), vm(), true, digits);
    EXPECT_EQ(digits.size(), 1u);
    EXPECT_EQ(digitsOf(value), std::vector<Digit> { 5 });
    EXPECT_TRUE(value->sign());

    Vector<Digit> zeros;
    zeros.append(0);
    zeros.append(0);
    EXPECT_EQ(JSBigInt::createFromDigitVector(globalObject(), vm(), true, zeros), zero());
    EXPECT_EQ(zeros.size(), 0u);
    Vector<Digit, 16> empty;
    EXPECT_EQ(JSBigInt::createFromDigitVector(globalObject(), vm(), false, empty), zero());

    // A maker trims its own cell before handing it out.
    JSBigInt* cell = JSBigInt::createWithDigitCount(globalObject(), 3);
    cell->setDigit(0, 9);
    cell->setDigit(1, 0);
    cell->setDigit(2, 0);
    cell->setSign(true);
    cell->rightTrim();
    EXPECT_EQ(digitsOf(cell), std::vector<Digit> { 9 });
    EXPECT_TRUE(cell->sign());
}

TEST_F(BigIntTest, DigitCountLimit)
{
    JSBigInt* fresh = JSBigInt::createWithDigitCount(vm(), nullptr, 0);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh, zero());
    EXPECT_EQ(fresh->length(), 0u);

    EXPECT_EQ(JSBigInt::createWithDigitCount(vm(), nullptr, JSBigInt::maxDigitCount + 1), nullptr);
    EXPECT_FALSE(vm().exception());

    EXPECT_EQ(JSBigInt::createWithDigitCount(globalObject(), JSBigInt::maxDigitCount + 1), nullptr);
    EXPECT_EQ(exceptionMessage(), "Out of memory: BigInt generated from this operation is too big");
    auto* error = jsDynamicCast<ErrorInstance>(vm().exception()->value().asCell());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorType(), ErrorType::RangeError);
    vm().clearPendingException();

    // The largest cell: its digits are left unwritten, so only the pages
    // touched below are ever committed.
    JSBigInt* largest = JSBigInt::createWithDigitCount(globalObject(), JSBigInt::maxDigitCount);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->length(), JSBigInt::maxDigitCount);
    EXPECT_FALSE(vm().exception());

    // It negates without a size error.
    largest->setDigit(JSBigInt::maxDigitCount - 1, 3);
    JSValue negated = JSBigInt::unaryMinus(globalObject(), largest);
    ASSERT_TRUE(negated.isHeapBigInt());
    auto* negatedCell = static_cast<JSBigInt*>(negated.asCell());
    EXPECT_EQ(negatedCell->length(), JSBigInt::maxDigitCount);
    EXPECT_TRUE(negatedCell->sign());
    EXPECT_EQ(negatedCell->digit(JSBigInt::maxDigitCount - 1), 3u);
}

TEST_F(BigIntTest, Negation)
{
    EXPECT_EQ(JSBigInt::unaryMinus(globalObject(), zero()), JSValue(zero()));

    JSBigInt* minusFive = JSBigInt::createFromInt32(globalObject(), vm(), -5);
    JSValue five = JSBigInt::unaryMinus(globalObject(), minusFive);
    ASSERT_TRUE(five.isHeapBigInt());
    EXPECT_NE(five.asCell(), minusFive);
    EXPECT_FALSE(static_cast<JSBigInt*>(five.asCell())->sign());
    EXPECT_EQ(digitsOf(static_cast<JSBigInt*>(five.asCell())), std::vector<Digit> { 5 });
    EXPECT_TRUE(minusFive->sign());
    EXPECT_EQ(digitsOf(minusFive), std::vector<Digit> { 5 });

    JSValue minusAgain = JSBigInt::unaryMinus(globalObject(), static_cast<JSBigInt*>(five.asCell()));
    EXPECT_NE(minusAgain.asCell(), minusFive);
    EXPECT_TRUE(JSBigInt::equals(static_cast<JSBigInt*>(minusAgain.asCell()), minusFive));
}

TEST_F(BigIntTest, ConversionsToNumbersAndSixtyFourBitViews)
{
    struct NumberCase {
        const char* name;
        JSBigInt* value;
        JSValue expected;
    };
    const NumberCase numbers[] = {
        { "2^53+1 ties to even below", make(false, { (1ull << 53) + 1 }), jsDoubleNumber(0x1p53) },
        { "2^53+3 ties to even above", make(false, { (1ull << 53) + 3 }), jsDoubleNumber(0x1p53 + 4) },
        { "2^53+1+tiny rounds up", make(false, { 1, (1ull << 53) + 1 }), jsDoubleNumber(0x1p117 + 0x1p65) },
        { "2^1024-1 overflows", make(false, std::vector<Digit>(16, ~0ull)), jsDoubleNumber(infinity) },
        { "-(2^1024) has 1025 bits", make(true, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 }), jsDoubleNumber(-infinity) },
        { "-2^31 is an int32", make(true, { 0x80000000ull }), jsNumber(INT32_MIN) },
        { "2^31 is a double", make(false, { 0x80000000ull }), jsDoubleNumber(2147483648.0) },
        { "5", make(false, { 5 }), jsNumber(5) },
        { "zero", zero(), jsNumber(0) },
        { "2^64 exactly", make(false, { 0, 1 }), jsDoubleNumber(0x1p64) },
    };
    for (const NumberCase& c : numbers) {
        SCOPED_TRACE(c.name);
        JSValue result = JSBigInt::toNumber(c.value);
        EXPECT_EQ(result.isInt32(), c.expected.isInt32());
        EXPECT_EQ(result.asNumber(), c.expected.asNumber());
    }

    struct BitsCase {
        JSBigInt* value;
        int64_t signedBits;
        uint64_t unsignedBits;
    };
    const BitsCase views[] = {
        { make(false, { 5, 1 }), 5, 5 },
        { make(false, { 1ull << 63 }), INT64_MIN, 1ull << 63 },
        { make(true, { 1 }), -1, ~0ull },
        { make(true, { 7, 12345 }), -7, 0 - 7ull },
        { zero(), 0, 0 },
    };
    for (const BitsCase& c : views) {
        EXPECT_EQ(JSBigInt::toBigInt64(c.value), c.signedBits);
        EXPECT_EQ(JSBigInt::toBigUInt64(c.value), c.unsignedBits);
    }
}

TEST_F(BigIntTest, ComparisonTables)
{
    JSBigInt* five = make(false, { 5 });
    JSBigInt* three = make(false, { 3 });
    JSBigInt* minusFive = make(true, { 5 });
    JSBigInt* minusThree = make(true, { 3 });
    JSBigInt* two64 = make(false, { 0, 1 });
    JSBigInt* two64Plus1 = make(false, { 1, 1 });
    EXPECT_EQ(JSBigInt::compare(minusFive, three), Result::LessThan);
    EXPECT_EQ(JSBigInt::compare(minusFive, minusThree), Result::LessThan);
    EXPECT_EQ(JSBigInt::compare(minusThree, minusFive), Result::GreaterThan);
    EXPECT_EQ(JSBigInt::compare(zero(), zero()), Result::Equal);
    EXPECT_EQ(JSBigInt::compare(two64, five), Result::GreaterThan);
    EXPECT_EQ(JSBigInt::compare(make(true, { 0, 1 }), minusFive), Result::LessThan);
    EXPECT_TRUE(JSBigInt::equals(five, make(false, { 5 })));
    EXPECT_FALSE(JSBigInt::equals(five, minusFive));
    EXPECT_FALSE(JSBigInt::equals(two64, two64Plus1));

    EXPECT_EQ(JSBigInt::compareToUint64(make(true, { 1 }), 0), Result::LessThan);
    EXPECT_EQ(JSBigInt::compareToUint64(zero(), 0), Result::Equal);
    EXPECT_EQ(JSBigInt::compareToUint64(zero(), 1), Result::LessThan);
    EXPECT_EQ(JSBigInt::compareToUint64(five, 5), Result::Equal);
    EXPECT_EQ(JSBigInt::compareToUint64(five, 6), Result::LessThan);
    for (uint64_t u : { 0ull, 1ull, ~0ull })
        EXPECT_EQ(JSBigInt::compareToUint64(two64, u), Result::GreaterThan);

    struct DoubleCase {
        JSBigInt* value;
        double number;
        Result expected;
    };
    const DoubleCase doubles[] = {
        { zero(), -0.0, Result::Equal },
        { zero(), 0.5, Result::LessThan },
        { make(false, { 1 }), 0.5, Result::GreaterThan },
        { make(true, { 1 }), -0.5, Result::LessThan },
        { make(false, { 1 }), 1.5, Result::LessThan },
        { make(false, { (1ull << 53) + 1 }), 0x1p53, Result::GreaterThan },
        { two64Plus1, 0x1p64, Result::GreaterThan },
        { two64, 0x1p64, Result::Equal },
        { make(true, { 0, 1 }), -0x1p64, Result::Equal },
        { make(true, { 0, 1 }), -0x1p63, Result::LessThan },
        { make(false, std::vector<Digit>(16, ~0ull)), infinity, Result::LessThan },
        { make(true, std::vector<Digit>(20, ~0ull)), -infinity, Result::GreaterThan },
        { minusFive, 0.0, Result::LessThan },
        { five, -1.0, Result::GreaterThan },
    };
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(JSBigInt::compareToDouble(c.value, c.number), c.expected);
    }
    for (JSBigInt* value : { zero(), five, minusFive, two64 })
        EXPECT_EQ(JSBigInt::compareToDouble(value, nan), Result::Undefined);

    EXPECT_TRUE(JSBigInt::equalsToNumber(make(true, { 0x80000000ull }), jsNumber(INT32_MIN)));
    EXPECT_FALSE(JSBigInt::equalsToNumber(make(false, { 0x80000000ull }), jsNumber(INT32_MIN)));
    EXPECT_TRUE(JSBigInt::equalsToNumber(zero(), jsNumber(0)));
    EXPECT_FALSE(JSBigInt::equalsToNumber(five, jsNumber(0)));
    EXPECT_FALSE(JSBigInt::equalsToNumber(make(false, { 1 }), jsDoubleNumber(1.5)));
    EXPECT_TRUE(JSBigInt::equalsToNumber(two64, jsDoubleNumber(0x1p64)));
    EXPECT_FALSE(JSBigInt::equalsToNumber(five, jsDoubleNumber(nan)));
}

TEST_F(BigIntTest, HashesAreCachedSignedAndNeverZero)
{
    JSBigInt* freshZero = JSBigInt::createWithDigitCount(vm(), nullptr, 0);
    uint32_t zeroHash = JSBigInt::computeHash(freshZero);
    EXPECT_NE(zeroHash, 0u);
    EXPECT_EQ(freshZero->hash(), zeroHash);

    JSBigInt* a = make(false, { 0x123456789abcdefull, 42 });
    JSBigInt* b = make(false, { 0x123456789abcdefull, 42 });
    JSBigInt* negative = make(true, { 0x123456789abcdefull, 42 });
    EXPECT_EQ(JSBigInt::computeHash(a), JSBigInt::computeHash(b));
    EXPECT_NE(JSBigInt::computeHash(a), JSBigInt::computeHash(negative));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_NE(JSBigInt::computeHash(make(false, { 1 })), JSBigInt::computeHash(make(false, { 2 })));
}

using BigIntDeathTest = BigIntTest;

TEST_F(BigIntDeathTest, DoublesOutsideTheContractEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (double value : { 0.5, -0.25, nan, infinity }) {
        SCOPED_TRACE(value);
        EXPECT_DEATH(JSBigInt::createFromDouble(globalObject(), value), "");
    }
}

// An exact reference over 32-bit limbs, least significant first: a value is
// a sign and a magnitude without high zero limbs.
struct Reference {
    bool negative { false };
    std::vector<uint32_t> limbs;

    static Reference fromDigits(bool negative, const std::vector<Digit>& digits)
    {
        Reference value;
        for (Digit digit : digits) {
            value.limbs.push_back(static_cast<uint32_t>(digit));
            value.limbs.push_back(static_cast<uint32_t>(digit >> 32));
        }
        value.trim();
        value.negative = negative && !value.limbs.empty();
        return value;
    }
    void trim()
    {
        while (!limbs.empty() && !limbs.back())
            limbs.pop_back();
    }
    void shiftLeft(unsigned bits)
    {
        std::vector<uint32_t> shifted(bits / 32, 0);
        uint32_t carry = 0;
        unsigned bitShift = bits % 32;
        for (uint32_t limb : limbs) {
            shifted.push_back(bitShift ? (limb << bitShift) | carry : limb);
            carry = bitShift ? limb >> (32 - bitShift) : 0;
        }
        shifted.push_back(carry);
        limbs = shifted;
        trim();
    }
    static int compareMagnitudes(const Reference& a, const Reference& b)
    {
        if (a.limbs.size() != b.limbs.size())
            return a.limbs.size() < b.limbs.size() ? -1 : 1;
        for (size_t i = a.limbs.size(); i--;) {
            if (a.limbs[i] != b.limbs[i])
                return a.limbs[i] < b.limbs[i] ? -1 : 1;
        }
        return 0;
    }
    // The sign of a - b.
    static int compare(Reference a, Reference b)
    {
        if (a.negative != b.negative)
            return a.negative ? -1 : 1;
        int magnitude = compareMagnitudes(a, b);
        return a.negative ? -magnitude : magnitude;
    }
    // The sign of a - d for a finite d, exactly: both scaled to integers.
    static int compareToDouble(Reference a, double d)
    {
        int exponent;
        double fraction = std::frexp(std::fabs(d), &exponent);
        Reference b;
        b.negative = d < 0;
        if (d != 0) {
            uint64_t significand = static_cast<uint64_t>(std::ldexp(fraction, 53));
            b.limbs = { static_cast<uint32_t>(significand), static_cast<uint32_t>(significand >> 32) };
            b.trim();
            int scale = exponent - 53;
            if (scale >= 0)
                b.shiftLeft(scale);
            else
                a.shiftLeft(-scale);
        }
        if (a.limbs.empty())
            a.negative = false;
        if (b.limbs.empty())
            b.negative = false;
        return compare(a, b);
    }
    // The nearest double, through the C library's correctly rounded reading
    // of hexadecimal text.
    double toDouble() const
    {
        std::string text = negative ? "-0x" : "0x";
        if (limbs.empty())
            text += "0";
        for (size_t i = limbs.size(); i--;) {
            char buffer[9];
            snprintf(buffer, sizeof(buffer), i == limbs.size() - 1 ? "%x" : "%08x", limbs[i]);
            text += buffer;
        }
        text += "p0";
        return strtod(text.c_str(), nullptr);
    }
};

Result toResult(int order)
{
    return order < 0 ? Result::LessThan : order > 0 ? Result::GreaterThan
                                                    : Result::Equal;
}

TEST_F(BigIntTest, RandomizedDifferentialAgainstAnExactReference)
{
    std::mt19937_64 random(0x5eed46);
    auto randomDigits = [&] {
        size_t count = 1 + random() % 20;
        std::vector<Digit> digits(count);
        unsigned shape = random() % 6;
        for (Digit& digit : digits) {
            switch (shape) {
            case 0:
                digit = ~0ull;
                break;
            case 1:
                digit = 0;
                break;
            default:
                digit = random();
            }
        }
        // A random top digit width, so that every alignment under a double's
        // 53 bits occurs.
        digits.back() = (random() | 1) >> (random() % 64);
        if (shape == 2 && count > 1) {
            // A rounding tie or just past it: the bits right below the top 53.
            for (size_t i = 0; i + 1 < count; ++i)
                digits[i] = 0;
            digits[count - 2] = (random() & 1) ? (1ull << 63) : ((1ull << 63) | (random() & 1));
        }
        return digits;
    };

    // Earlier values are kept as digits and made again when compared: a
    // cell held only in a std::vector is no root, and a collection could
    // free it.
    struct Earlier {
        Reference reference;
        bool negative;
        std::vector<Digit> digits;
    };
    std::vector<Earlier> values;
    for (unsigned iteration = 0; iteration < 3000; ++iteration) {
        bool negative = random() & 1;
        std::vector<Digit> digits = randomDigits();
        Reference reference = Reference::fromDigits(negative, digits);
        JSBigInt* value = make(negative, digits);
        values.push_back({ reference, negative, digits });

        double expected = reference.toDouble();
        double actual = JSBigInt::toNumber(value).asNumber();
        ASSERT_EQ(std::bit_cast<uint64_t>(actual), std::bit_cast<uint64_t>(expected)) << "iteration " << iteration;

        std::vector<double> probes = { expected, std::nextafter(expected, infinity), std::nextafter(expected, -infinity), -expected, expected * 0.5, expected * 2, 0.5, -0.0 };
        int exponent;
        std::frexp(expected, &exponent);
        // Doubles of the same magnitude with random significands, and with
        // fractions when the magnitude is small.
        for (int k = 0; k < 4; ++k) {
            double randomSignificand = std::ldexp(static_cast<double>(random() >> 11) / 0x1p53 * 0.5 + 0.5, exponent);
            probes.push_back(negative ? -randomSignificand : randomSignificand);
        }
        if (std::isfinite(expected) && std::fabs(expected) < 0x1p60)
            probes.push_back(expected + (negative ? -0.5 : 0.5));
        for (double probe : probes) {
            if (!std::isfinite(probe))
                continue;
            ASSERT_EQ(JSBigInt::compareToDouble(value, probe), toResult(Reference::compareToDouble(reference, probe)))
                << "iteration " << iteration << " probe " << probe;
        }

        const Earlier& earlier = values[random() % values.size()];
        const Reference& otherReference = earlier.reference;
        JSBigInt* other = make(earlier.negative, earlier.digits);
        ASSERT_EQ(JSBigInt::compare(value, other), toResult(Reference::compare(reference, otherReference))) << "iteration " << iteration;
        ASSERT_EQ(JSBigInt::compare(other, value), toResult(Reference::compare(otherReference, reference))) << "iteration " << iteration;
    }
}

} // namespace
} // namespace ZVN
