#include "heap/MarkedBlock.h"
#include "runtime/bigint/BigIntAddition.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/tests/BigIntReference.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/VM.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ZVN {
namespace {

using Digit = JSBigInt::Digit;
constexpr Digit allOnes = ~Digit(0);

class BigIntArithmetic : public ObjectModelTest {
protected:
    static JSBigInt* make(bool negative, const std::vector<Digit>& digits)
    {
        Vector<Digit> vector;
        for (Digit digit : digits)
            vector.append(digit);
        return JSBigInt::createFromDigitVector(globalObject(), vm(), negative, vector);
    }
    static JSBigInt* make(const ExactInteger& value) { return make(value.negative, value.digits()); }
    static JSBigInt* make(int64_t value) { return make(ExactInteger::fromInt64(value)); }
    static std::vector<Digit> digitsOf(const JSBigInt* x)
    {
        std::vector<Digit> digits;
        for (unsigned i = 0; i < x->length(); ++i)
            digits.push_back(x->digit(i));
        return digits;
    }
    static ExactInteger exact(const JSBigInt* x) { return ExactInteger::fromDigits(x->sign(), digitsOf(x)); }
    static JSBigInt* zero() { return vm().heapBigIntConstantZero; }
    static size_t cellSize(const JSBigInt* x) { return MarkedBlock::blockFor(x)->handle().cellSize(); }
    // 2^bits + offset.
    static ExactInteger power(uint64_t bits, int64_t offset = 0) { return ExactInteger::powerOfTwo(bits) + ExactInteger::fromInt64(offset); }

    // What the callers of the kernels do.
    static JSBigInt* increment(JSBigInt* x)
    {
        DigitSpan digits(x->dataStorage(), x->length());
        return x->sign() ? JSBigInt::subtractOneFromMagnitude(globalObject(), digits, true) : JSBigInt::addOneToMagnitude(globalObject(), digits, false);
    }
    static JSBigInt* decrement(JSBigInt* x)
    {
        DigitSpan digits(x->dataStorage(), x->length());
        if (x->isZero())
            return JSBigInt::createFromInt32(globalObject(), vm(), -1);
        return x->sign() ? JSBigInt::addOneToMagnitude(globalObject(), digits, true) : JSBigInt::subtractOneFromMagnitude(globalObject(), digits, false);
    }
    static JSBigInt* shiftLeft(JSBigInt* x, JSBigInt* y)
    {
        if (x->isZero() || y->isZero())
            return x;
        return y->sign() ? JSBigInt::shiftRightByMagnitude(globalObject(), x, y) : JSBigInt::shiftLeftByMagnitude(globalObject(), x, y);
    }
    static JSBigInt* shiftRight(JSBigInt* x, JSBigInt* y)
    {
        if (x->isZero() || y->isZero())
            return x;
        return y->sign() ? JSBigInt::shiftLeftByMagnitude(globalObject(), x, y) : JSBigInt::shiftRightByMagnitude(globalObject(), x, y);
    }
    static void expectTooBig(JSBigInt* result)
    {
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(exceptionMessage(), "Out of memory: BigInt generated from this operation is too big");
        vm().clearPendingException();
    }
};

using Binary = std::function<JSBigInt*(JSBigInt*, JSBigInt*)>;

TEST_F(BigIntArithmetic, AdditionAndSubtraction)
{
    auto add = [](JSBigInt* x, JSBigInt* y) { return JSBigInt::add(globalObject(), x, y); };
    auto sub = [](JSBigInt* x, JSBigInt* y) { return JSBigInt::sub(globalObject(), x, y); };
    struct Case {
        const char* name;
        Binary operation;
        ExactInteger x;
        ExactInteger y;
        ExactInteger expected;
    };
    const Case cases[] = {
        { "5 + -5", add, ExactInteger::fromInt64(5), ExactInteger::fromInt64(-5), ExactInteger() },
        { "-5 - -5", sub, ExactInteger::fromInt64(-5), ExactInteger::fromInt64(-5), ExactInteger() },
        { "3 + -5", add, ExactInteger::fromInt64(3), ExactInteger::fromInt64(-5), ExactInteger::fromInt64(-2) },
        { "-3 - 5", sub, ExactInteger::fromInt64(-3), ExactInteger::fromInt64(5), ExactInteger::fromInt64(-8) },
        { "3 - 5", sub, ExactInteger::fromInt64(3), ExactInteger::fromInt64(5), ExactInteger::fromInt64(-2) },
        { "-3 + 5", add, ExactInteger::fromInt64(-3), ExactInteger::fromInt64(5), ExactInteger::fromInt64(2) },
        { "(2^64 - 1) + 1", add, power(64, -1), ExactInteger::fromInt64(1), power(64) },
        { "2^64 - 1", sub, power(64), ExactInteger::fromInt64(1), power(64, -1) },
        { "-(2^256 - 1) - 1", sub, -power(256, -1), ExactInteger::fromInt64(1), -power(256) },
        { "2^1024 - (2^1024 - 1)", sub, power(1024), power(1024, -1), ExactInteger::fromInt64(1) },
        { "2^1088 - 1 (long borrow)", sub, power(1088), ExactInteger::fromInt64(1), power(1088, -1) },
        { "(2^1088 - 1) + 1 (long carry)", add, power(1088, -1), ExactInteger::fromInt64(1), power(1088) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSBigInt* x = make(c.x);
        JSBigInt* y = make(c.y);
        JSBigInt* result = c.operation(x, y);
        ASSERT_TRUE(result);
        EXPECT_EQ(exact(result), c.expected);
        if (c.expected.isZero()) {
            EXPECT_EQ(result, zero());
        } else {
            EXPECT_NE(result->digit(result->length() - 1), 0u);
        }
    }
    EXPECT_EQ(digitsOf(add(make(power(64, -1)), make(1))), (std::vector<Digit> { 0, 1 }));
    EXPECT_FALSE(vm().exception());
}

TEST_F(BigIntArithmetic, ResultsAreComputedInPlaceAndTrimmed)
{
    // 1 + 1: a cell with room for the carry digit, its length lowered.
    JSBigInt* two = JSBigInt::add(globalObject(), make(1), make(1));
    EXPECT_EQ(digitsOf(two), std::vector<Digit> { 2 });
    EXPECT_GE(cellSize(two), JSBigInt::allocationSize(2));
    // 2^64 - 1: one digit left in a two-digit cell.
    JSBigInt* difference = JSBigInt::sub(globalObject(), make(power(64)), make(1));
    EXPECT_EQ(digitsOf(difference), std::vector<Digit> { allOnes });
    EXPECT_GE(cellSize(difference), JSBigInt::allocationSize(2));

    // Seventeen digits that differ only in the lowest: a cell of one digit's
    // storage, not seventeen.
    std::vector<Digit> digits(17, 0x1234);
    JSBigInt* x = make(false, digits);
    digits[0] = 0x1230;
    JSBigInt* y = make(false, digits);
    JSBigInt* small = JSBigInt::sub(globalObject(), x, y);
    EXPECT_EQ(digitsOf(small), std::vector<Digit> { 4 });
    EXPECT_LT(cellSize(small), JSBigInt::allocationSize(17));

    // Zero operands give an operand itself.
    EXPECT_EQ(JSBigInt::addMagnitudes(globalObject(), zero(), zero(), false), zero());
    JSBigInt* seven = make(7);
    EXPECT_EQ(JSBigInt::addMagnitudes(globalObject(), seven, zero(), false), seven);
    EXPECT_EQ(JSBigInt::addMagnitudes(globalObject(), zero(), seven, false), seven);
    EXPECT_EQ(JSBigInt::add(globalObject(), seven, zero()), seven);
    EXPECT_EQ(JSBigInt::sub(globalObject(), seven, zero()), seven);
    JSBigInt* minusSeven = JSBigInt::addMagnitudes(globalObject(), seven, zero(), true);
    EXPECT_NE(minusSeven, seven);
    EXPECT_EQ(exact(minusSeven), ExactInteger::fromInt64(-7));
    EXPECT_EQ(exact(JSBigInt::subtractMagnitudes(globalObject(), seven, zero(), true)), ExactInteger::fromInt64(-7));
    EXPECT_FALSE(seven->sign());

    // Either order of the magnitudes.
    JSBigInt* longer = make(false, { 1, 2, 3 });
    EXPECT_EQ(exact(JSBigInt::addMagnitudes(globalObject(), longer, seven, true)), exact(JSBigInt::addMagnitudes(globalObject(), seven, longer, true)));
    EXPECT_FALSE(vm().exception());
}

TEST_F(BigIntArithmetic, IncrementAndDecrement)
{
    struct Case {
        ExactInteger x;
        ExactInteger incremented;
        ExactInteger decremented;
    };
    const Case cases[] = {
        { ExactInteger(), ExactInteger::fromInt64(1), ExactInteger::fromInt64(-1) },
        { ExactInteger::fromInt64(-1), ExactInteger(), ExactInteger::fromInt64(-2) },
        { ExactInteger::fromInt64(1), ExactInteger::fromInt64(2), ExactInteger() },
        { power(64, -1), power(64), power(64, -2) },
        { -power(64), -power(64, -1), -power(64, 1) },
        { power(64), power(64, 1), power(64, -1) },
        { power(640, -1), power(640), power(640, -2) },
        { -power(640), -power(640, -1), -power(640, 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x.toString(16));
        JSBigInt* x = make(c.x);
        JSBigInt* incremented = increment(x);
        JSBigInt* decremented = decrement(x);
        ASSERT_TRUE(incremented && decremented);
        EXPECT_EQ(exact(incremented), c.incremented);
        EXPECT_EQ(exact(decremented), c.decremented);
        if (c.incremented.isZero()) {
            EXPECT_EQ(incremented, zero());
        }
        if (c.decremented.isZero()) {
            EXPECT_EQ(decremented, zero());
        }
    }

    Digit input[] = { allOnes, allOnes };
    Digit output[3] = { 9, 9, 9 };
    DigitSpan sum = addOneToDigits(DigitSpan(input, 2), DigitSpan(output, 3));
    EXPECT_EQ(sum.size(), 3u);
    EXPECT_EQ(std::vector<Digit>(output, output + 3), (std::vector<Digit> { 0, 0, 1 }));
    Digit a[] = { allOnes, 5 };
    Digit b[] = { 1 };
    sum = addDigitSpansWithCarry(DigitSpan(a, 2), DigitSpan(b, 1), DigitSpan(output, 3));
    EXPECT_EQ(sum.size(), 3u);
    EXPECT_EQ(std::vector<Digit>(output, output + 3), (std::vector<Digit> { 0, 6, 0 }));
    EXPECT_FALSE(vm().exception());
}

// A value of the largest digit count: one more digit is too big, a sum that
// stays within it is not.
TEST_F(BigIntArithmetic, SumsAtTheDigitLimit)
{
    JSBigInt* largest = JSBigInt::createWithDigitCount(globalObject(), JSBigInt::maxDigitCount);
    ASSERT_TRUE(largest);
    Digit* digits = largest->dataStorage();
    std::fill(digits, digits + JSBigInt::maxDigitCount, allOnes);
    JSBigInt* one = make(1);
    expectTooBig(JSBigInt::add(globalObject(), largest, one));
    expectTooBig(JSBigInt::addOneToMagnitude(globalObject(), DigitSpan(digits, JSBigInt::maxDigitCount), false));
    JSValue negated = JSBigInt::unaryMinus(globalObject(), largest);
    ASSERT_TRUE(negated.isHeapBigInt());
    auto* negative = static_cast<JSBigInt*>(negated.asCell());
    expectTooBig(JSBigInt::sub(globalObject(), negative, one));

    digits[JSBigInt::maxDigitCount - 1] = allOnes - 1;
    JSBigInt* sum = JSBigInt::add(globalObject(), largest, one);
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->length(), JSBigInt::maxDigitCount);
    EXPECT_EQ(sum->digit(0), 0u);
    EXPECT_EQ(sum->digit(JSBigInt::maxDigitCount - 1), allOnes);
    JSBigInt* incremented = JSBigInt::addOneToMagnitude(globalObject(), DigitSpan(digits, JSBigInt::maxDigitCount), true);
    ASSERT_TRUE(incremented);
    EXPECT_EQ(incremented->length(), JSBigInt::maxDigitCount);
    EXPECT_TRUE(incremented->sign());
    EXPECT_FALSE(vm().exception());
}

TEST_F(BigIntArithmetic, Shifts)
{
    struct Case {
        const char* name;
        bool left;
        ExactInteger x;
        ExactInteger y;
        ExactInteger expected;
    };
    auto n = ExactInteger::fromInt64;
    const Case cases[] = {
        { "1 << 64", true, n(1), n(64), power(64) },
        { "(2^64 - 1) << 1", true, power(64, -1), n(1), power(65, -2) },
        { "-3 << 130", true, n(-3), n(130), -(n(3).shiftLeft(130)) },
        { "7 << -1", true, n(7), n(-1), n(3) },
        { "-7 << -1", true, n(-7), n(-1), n(-4) },
        { "5 >> 1", false, n(5), n(1), n(2) },
        { "-5 >> 1", false, n(-5), n(1), n(-3) },
        { "-4 >> 1", false, n(-4), n(1), n(-2) },
        { "-1 >> 1", false, n(-1), n(1), n(-1) },
        { "-(2^64) >> 64", false, -power(64), n(64), n(-1) },
        { "-(2^64 + 1) >> 64", false, -power(64, 1), n(64), n(-2) },
        { "-(2^128 + 1) >> 64", false, -power(128, 1), n(64), -power(64, 1) },
        { "-(2^128 - 1) >> 64", false, -power(128, -1), n(64), -power(64) },
        { "2^128 >> 200", false, power(128), n(200), n(0) },
        { "-(2^128) >> 200", false, -power(128), n(200), n(-1) },
        { "5 >> 2^64", false, n(5), power(64), n(0) },
        { "-5 >> 2^64", false, n(-5), power(64), n(-1) },
        { "5 >> 2^30 + 1", false, n(5), power(30, 1), n(0) },
        { "-5 >> 2^30 + 1", false, n(-5), power(30, 1), n(-1) },
        { "5 << -(2^64)", true, n(5), -power(64), n(0) },
        { "3 >> -2", false, n(3), n(-2), n(12) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSBigInt* result = c.left ? shiftLeft(make(c.x), make(c.y)) : shiftRight(make(c.x), make(c.y));
        ASSERT_TRUE(result);
        EXPECT_EQ(exact(result), c.expected);
        if (c.expected.isZero()) {
            EXPECT_EQ(result, zero());
        }
    }
    EXPECT_FALSE(vm().exception());

    // Zero operands give x itself.
    JSBigInt* x = make(9);
    EXPECT_EQ(shiftLeft(x, zero()), x);
    EXPECT_EQ(shiftRight(zero(), x), zero());

    expectTooBig(shiftLeft(make(1), make(power(30))));
    expectTooBig(shiftLeft(make(-1), make(power(30))));
    expectTooBig(shiftLeft(make(1), make(power(30, 1))));
    expectTooBig(shiftLeft(make(1), make(power(64))));
    expectTooBig(shiftRight(make(1), make(-power(30, 1))));
    // Just below the limit: the top digit moves into the last digit.
    JSBigInt* largest = shiftLeft(make(1), make(power(30, -1)));
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->length(), JSBigInt::maxDigitCount);
    EXPECT_EQ(largest->digit(JSBigInt::maxDigitCount - 1), Digit(1) << 63);
}

TEST_F(BigIntArithmetic, BitwiseOperators)
{
    auto n = ExactInteger::fromInt64;
    auto bitAnd = [](JSBigInt* x, JSBigInt* y) { return JSBigInt::bitwiseAnd(globalObject(), x, y); };
    auto bitOr = [](JSBigInt* x, JSBigInt* y) { return JSBigInt::bitwiseOr(globalObject(), x, y); };
    auto bitXor = [](JSBigInt* x, JSBigInt* y) { return JSBigInt::bitwiseXor(globalObject(), x, y); };
    struct Case {
        const char* name;
        Binary operation;
        ExactInteger x;
        ExactInteger y;
        ExactInteger expected;
    };
    const Case cases[] = {
        { "12 & -5", bitAnd, n(12), n(-5), n(8) },
        { "12 | -5", bitOr, n(12), n(-5), n(-1) },
        { "12 ^ -5", bitXor, n(12), n(-5), n(-9) },
        { "-5 & 12", bitAnd, n(-5), n(12), n(8) },
        { "-5 | 12", bitOr, n(-5), n(12), n(-1) },
        { "-5 ^ 12", bitXor, n(-5), n(12), n(-9) },
        { "12 & 10", bitAnd, n(12), n(10), n(8) },
        { "-12 & 10", bitAnd, n(-12), n(10), n(0) },
        { "-12 & -10", bitAnd, n(-12), n(-10), n(-12) },
        { "12 | -10", bitOr, n(12), n(-10), n(-2) },
        { "-12 | -10", bitOr, n(-12), n(-10), n(-10) },
        { "-12 ^ -10", bitXor, n(-12), n(-10), n(2) },
        { "12 ^ -10", bitXor, n(12), n(-10), n(-6) },
        { "0 & -7", bitAnd, n(0), n(-7), n(0) },
        { "0 | -7", bitOr, n(0), n(-7), n(-7) },
        { "0 ^ -7", bitXor, n(0), n(-7), n(-7) },
        { "(2^64 - 1) ^ -1", bitXor, power(64, -1), n(-1), -power(64) },
        { "(2^64 - 1) ^ -(2^64)", bitXor, power(64, -1), -power(64), n(-1) },
        { "2^64 & -(2^64)", bitAnd, power(64), -power(64), power(64) },
        { "2^64 | -(2^64)", bitOr, power(64), -power(64), -power(64) },
        { "3 & -(2^640)", bitAnd, n(3), -power(640), n(0) },
        { "3 | -(2^640 + 4)", bitOr, n(3), -power(640, 4), -power(640, 1) },
        { "-(2^128 - 1) & -(2^128 - 1)", bitAnd, -power(128, -1), -power(128, -1), -power(128, -1) },
        { "-(2^64) & -(2^64)", bitAnd, -power(64), -power(64), -power(64) },
        { "-(2^64) | -1", bitOr, -power(64), n(-1), n(-1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSBigInt* result = c.operation(make(c.x), make(c.y));
        ASSERT_TRUE(result);
        EXPECT_EQ(exact(result), c.expected);
        if (c.expected.isZero()) {
            EXPECT_EQ(result, zero());
        }
    }

    // x & -1 is a new cell equal to x.
    JSBigInt* x = make(power(100, 7));
    JSBigInt* masked = bitAnd(x, make(-1));
    EXPECT_NE(masked, x);
    EXPECT_EQ(exact(masked), exact(x));

    struct NotCase {
        ExactInteger x;
        ExactInteger expected;
    };
    for (const NotCase& c : { NotCase { n(0), n(-1) }, NotCase { n(-1), n(0) }, NotCase { power(64, -1), -power(64) }, NotCase { -power(64), power(64, -1) }, NotCase { n(5), n(-6) } }) {
        JSBigInt* result = JSBigInt::bitwiseNot(globalObject(), make(c.x));
        ASSERT_TRUE(result);
        EXPECT_EQ(exact(result), c.expected);
        if (c.expected.isZero()) {
            EXPECT_EQ(result, zero());
        }
    }
    EXPECT_EQ(exact(JSBigInt::bitwiseNot(nullptr, make(7))), n(-8));
    EXPECT_FALSE(vm().exception());
}

TEST_F(BigIntArithmetic, ModularTruncation)
{
    auto n = ExactInteger::fromInt64;
    struct Case {
        const char* name;
        bool isSigned;
        uint64_t bits;
        ExactInteger x;
        ExactInteger expected;
        bool sameCell;
    };
    const uint64_t maxSafe = (uint64_t(1) << 53) - 1;
    const Case cases[] = {
        { "asIntN(64, 2^63)", true, 64, power(63), -power(63), false },
        { "asIntN(64, -(2^63))", true, 64, -power(63), -power(63), true },
        { "asIntN(64, 2^63 - 1)", true, 64, power(63, -1), power(63, -1), true },
        { "asIntN(8, 255)", true, 8, n(255), n(-1), false },
        { "asIntN(8, -129)", true, 8, n(-129), n(127), false },
        { "asIntN(8, -128)", true, 8, n(-128), n(-128), true },
        { "asIntN(8, -384)", true, 8, n(-384), n(-128), false },
        { "asIntN(8, 256)", true, 8, n(256), n(0), false },
        { "asIntN(0, 5)", true, 0, n(5), n(0), false },
        { "asIntN(2^53 - 1, 5)", true, maxSafe, n(5), n(5), true },
        { "asIntN(65, 2^65 + 2^64 + 1)", true, 65, power(65) + power(64, 1), -power(64, -1), false },
        { "asIntN(64, 2^64 + 5)", true, 64, power(64, 5), n(5), false },
        { "asUintN(64, -1)", false, 64, n(-1), power(64, -1), false },
        { "asUintN(128, -1)", false, 128, n(-1), power(128, -1), false },
        { "asUintN(65, -1)", false, 65, n(-1), power(65, -1), false },
        { "asUintN(8, 256)", false, 8, n(256), n(0), false },
        { "asUintN(8, -256)", false, 8, n(-256), n(0), false },
        { "asUintN(8, -255)", false, 8, n(-255), n(1), false },
        { "asUintN(64, -(2^64))", false, 64, -power(64), n(0), false },
        { "asUintN(64, 2^64 + 5)", false, 64, power(64, 5), n(5), false },
        { "asUintN(65, 2^65 + 2^64 + 1)", false, 65, power(65) + power(64, 1), power(64, 1), false },
        { "asUintN(1, 3)", false, 1, n(3), n(1), false },
        { "asUintN(64, 2^64 - 1)", false, 64, power(64, -1), power(64, -1), true },
        { "asUintN(2^30 + 1, 5)", false, (uint64_t(1) << 30) + 1, n(5), n(5), true },
        { "asUintN(2^53 - 1, 2^200)", false, maxSafe, power(200), power(200), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JSBigInt* x = make(c.x);
        JSBigInt* result = c.isSigned ? JSBigInt::asIntN(globalObject(), c.bits, x) : JSBigInt::asUintN(globalObject(), c.bits, x);
        ASSERT_TRUE(result);
        EXPECT_EQ(exact(result), c.expected);
        if (c.sameCell) {
            EXPECT_EQ(result, x);
        }
        if (c.expected.isZero()) {
            EXPECT_EQ(result, zero());
        }
    }
    JSBigInt* zeroResult = JSBigInt::asIntN(globalObject(), 64, zero());
    EXPECT_EQ(zeroResult, zero());

    expectTooBig(JSBigInt::asUintN(globalObject(), (uint64_t(1) << 30) + 1, make(-1)));
    // The widest window: 2^(2^30) - 1, every digit all ones.
    JSBigInt* widest = JSBigInt::asUintN(globalObject(), uint64_t(1) << 30, make(-1));
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->length(), JSBigInt::maxDigitCount);
    EXPECT_EQ(widest->digit(0), allOnes);
    EXPECT_EQ(widest->digit(JSBigInt::maxDigitCount - 1), allOnes);
    EXPECT_FALSE(vm().exception());
}

// Random operands of 1 to 20 digits, both signs, shaped so that carries and
// borrows run far, against the reference.
TEST_F(BigIntArithmetic, RandomizedDifferentialAgainstAnExactReference)
{
    std::mt19937_64 random(0xadd5);
    auto randomValue = [&] {
        size_t count = 1 + random() % 20;
        std::vector<Digit> digits(count);
        unsigned shape = random() % 5;
        for (Digit& digit : digits) {
            switch (shape) {
            case 0:
                digit = allOnes;
                break;
            case 1:
                digit = 0;
                break;
            case 2:
                digit = random() % 3 ? allOnes : random();
                break;
            default:
                digit = random();
            }
        }
        digits.back() |= 1;
        if (random() % 4 == 0)
            digits.back() >>= random() % 64;
        if (!digits.back())
            digits.back() = 1;
        return ExactInteger::fromDigits(random() & 1, digits);
    };
    auto check = [&](const char* what, JSBigInt* result, const ExactInteger& expected, const ExactInteger& x, const ExactInteger& y) {
        ASSERT_TRUE(result) << what << " " << x.toString(16) << " " << y.toString(16);
        ASSERT_EQ(exact(result), expected) << what << " " << x.toString(16) << " " << y.toString(16);
        if (expected.isZero()) {
            ASSERT_EQ(result, zero());
        } else {
            ASSERT_NE(result->digit(result->length() - 1), 0u);
        }
    };
    using Op = ExactInteger::BitOperation;
    for (unsigned iteration = 0; iteration < 4000; ++iteration) {
        ExactInteger a = randomValue();
        ExactInteger b = iteration % 7 ? randomValue() : (random() & 1 ? a : -a);
        JSBigInt* x = make(a);
        JSBigInt* y = make(b);
        check("add", JSBigInt::add(globalObject(), x, y), a + b, a, b);
        check("sub", JSBigInt::sub(globalObject(), x, y), a - b, a, b);
        check("inc", increment(x), a + ExactInteger::fromInt64(1), a, b);
        check("dec", decrement(x), a - ExactInteger::fromInt64(1), a, b);
        check("and", JSBigInt::bitwiseAnd(globalObject(), x, y), ExactInteger::bitwise(a, b, Op::And), a, b);
        check("or", JSBigInt::bitwiseOr(globalObject(), x, y), ExactInteger::bitwise(a, b, Op::Or), a, b);
        check("xor", JSBigInt::bitwiseXor(globalObject(), x, y), ExactInteger::bitwise(a, b, Op::Xor), a, b);
        check("not", JSBigInt::bitwiseNot(globalObject(), x), a.bitwiseNot(), a, b);

        uint64_t amount = 1 + random() % 1400;
        JSBigInt* shift = make(ExactInteger::fromInt64(static_cast<int64_t>(amount)));
        ExactInteger amountValue = ExactInteger::fromInt64(static_cast<int64_t>(amount));
        check("<<", JSBigInt::shiftLeftByMagnitude(globalObject(), x, shift), a.shiftLeft(amount), a, amountValue);
        check(">>", JSBigInt::shiftRightByMagnitude(globalObject(), x, shift), a.shiftRight(amount), a, amountValue);

        uint64_t width = 1 + random() % 1300;
        if (random() % 3 == 0)
            width = 64 * (1 + random() % 20) - random() % 2;
        ExactInteger widthValue = ExactInteger::fromInt64(static_cast<int64_t>(width));
        check("asIntN", JSBigInt::asIntN(globalObject(), width, x), a.asIntN(width), a, widthValue);
        check("asUintN", JSBigInt::asUintN(globalObject(), width, x), a.asUintN(width), a, widthValue);
    }
    EXPECT_FALSE(vm().exception());
}

} // namespace
} // namespace ZVN
