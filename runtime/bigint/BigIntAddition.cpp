// BigInt addition, subtraction and the one-steps of ++ and --. Every signed
// case becomes a sum or a difference of magnitudes, computed straight into
// a cell one digit larger than needed whose length is lowered afterwards.

#include "runtime/bigint/BigIntAddition.h"

#include "runtime/global/JSGlobalObject.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

using Digit = JSBigInt::Digit;
using DoubleDigit = unsigned __int128;

DigitSpan addOneToDigits(DigitSpan input, DigitSpan output)
{
    size_t count = input.size();
    RELEASE_ASSERT(output.size() > count);
    bool carry = true;
    for (size_t i = 0; i < count; ++i) {
        Digit sum = input[i] + carry;
        carry = carry && !sum;
        output[i] = sum;
    }
    if (!carry)
        return output.subspan(0, count);
    output[count] = 1;
    return output.subspan(0, count + 1);
}

DigitSpan addDigitSpansWithCarry(DigitSpan a, DigitSpan b, DigitSpan output)
{
    size_t count = a.size();
    RELEASE_ASSERT(count >= b.size() && output.size() > count);
    Digit carry = 0;
    size_t i = 0;
    for (; i < b.size(); ++i) {
        DoubleDigit sum = static_cast<DoubleDigit>(a[i]) + b[i] + carry;
        output[i] = static_cast<Digit>(sum);
        carry = static_cast<Digit>(sum >> 64);
    }
    for (; i < count; ++i) {
        Digit sum = a[i] + carry;
        carry = carry && !sum;
        output[i] = sum;
    }
    output[count] = carry;
    return output.subspan(0, count + 1);
}

namespace {

// Straight-line carry and borrow chains for equal lengths of 1 to 4 digits.
template<unsigned count>
ALWAYS_INLINE Digit addFixed(Digit* z, const Digit* x, const Digit* y)
{
    Digit carry = 0;
#pragma GCC unroll 4
    for (unsigned i = 0; i < count; ++i) {
        DoubleDigit sum = static_cast<DoubleDigit>(x[i]) + y[i] + carry;
        z[i] = static_cast<Digit>(sum);
        carry = static_cast<Digit>(sum >> 64);
    }
    return carry;
}

template<unsigned count>
ALWAYS_INLINE void subtractFixed(Digit* z, const Digit* x, const Digit* y)
{
    Digit borrow = 0;
#pragma GCC unroll 4
    for (unsigned i = 0; i < count; ++i) {
        DoubleDigit difference = static_cast<DoubleDigit>(x[i]) - y[i] - borrow;
        z[i] = static_cast<Digit>(difference);
        borrow = static_cast<Digit>(difference >> 64) & 1;
    }
}

// The order of |x| and |y|: negative, zero or positive.
int compareMagnitudes(const JSBigInt* x, const JSBigInt* y)
{
    if (x->length() != y->length())
        return x->length() < y->length() ? -1 : 1;
    const Digit* xDigits = x->dataStorage();
    const Digit* yDigits = y->dataStorage();
    for (unsigned i = x->length(); i--;) {
        if (xDigits[i] != yDigits[i])
            return xDigits[i] < yDigits[i] ? -1 : 1;
    }
    return 0;
}

// x with the other sign; x itself when the sign already is that one.
JSBigInt* withSign(JSGlobalObject* globalObject, JSBigInt* x, bool sign)
{
    if (x->sign() == sign)
        return x;
    JSValue negated = JSBigInt::unaryMinus(globalObject, x);
    return negated ? static_cast<JSBigInt*>(negated.asCell()) : nullptr;
}

DigitSpan digitsOf(JSBigInt* x)
{
    return DigitSpan(x->dataStorage(), x->length());
}

} // namespace

JSBigInt* JSBigInt::addMagnitudes(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y, bool resultSign)
{
    if (x->length() < y->length())
        std::swap(x, y);
    if (x->isZero())
        return x;
    if (y->isZero())
        return withSign(globalObject, x, resultSign);

    VM& vm = globalObject->vm();
    size_t count = static_cast<size_t>(x->length()) + 1;
    if (UNLIKELY(count > maxDigitCount)) {
        // Only a sum of maximal length: the result cell cannot be one digit
        // larger, so the creation decides whether the carry fits.
        Vector<Digit> digits;
        digits.grow(count);
        addDigitSpansWithCarry(digitsOf(x), digitsOf(y), DigitSpan(digits.data(), count));
        return createFromDigitVector(globalObject, vm, resultSign, digits);
    }
    JSBigInt* result = createWithDigitCount(vm, globalObject, static_cast<unsigned>(count));
    if (!result)
        return nullptr;
    Digit* z = result->dataStorage();
    const Digit* xDigits = x->dataStorage();
    const Digit* yDigits = y->dataStorage();
    unsigned xLength = x->length();
    unsigned yLength = y->length();
    Digit carry;
    if (xLength == yLength && xLength <= 4) {
        switch (xLength) {
        case 1:
            carry = addFixed<1>(z, xDigits, yDigits);
            break;
        case 2:
            carry = addFixed<2>(z, xDigits, yDigits);
            break;
        case 3:
            carry = addFixed<3>(z, xDigits, yDigits);
            break;
        default:
            carry = addFixed<4>(z, xDigits, yDigits);
            break;
        }
    } else
        carry = addDigitSpansWithCarry(digitsOf(x), digitsOf(y), DigitSpan(z, count))[xLength];
    z[xLength] = carry;
    result->setSign(resultSign);
    // x's top digit is not zero, so at most the carry digit goes.
    result->rightTrim();
    return result;
}

JSBigInt* JSBigInt::subtractMagnitudes(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y, bool resultSign)
{
    if (y->isZero())
        return withSign(globalObject, x, resultSign);

    VM& vm = globalObject->vm();
    unsigned xLength = x->length();
    unsigned yLength = y->length();
    ASSERT(xLength >= yLength);
    if (xLength > 16) {
        // Long differences can lose many top digits: built aside, then a
        // cell of exactly the significant ones.
        Vector<Digit, 16> digits;
        digits.grow(xLength);
        subtractDigitSpans(DigitSpan(digits.data(), xLength), digitsOf(x), digitsOf(y));
        return createFromDigitVector(globalObject, vm, resultSign, digits);
    }
    JSBigInt* result = createWithDigitCount(vm, globalObject, xLength);
    if (!result)
        return nullptr;
    Digit* z = result->dataStorage();
    const Digit* xDigits = x->dataStorage();
    const Digit* yDigits = y->dataStorage();
    if (xLength == yLength && xLength <= 4) {
        switch (xLength) {
        case 1:
            subtractFixed<1>(z, xDigits, yDigits);
            break;
        case 2:
            subtractFixed<2>(z, xDigits, yDigits);
            break;
        case 3:
            subtractFixed<3>(z, xDigits, yDigits);
            break;
        default:
            subtractFixed<4>(z, xDigits, yDigits);
            break;
        }
    } else
        subtractDigitSpans(DigitSpan(z, xLength), digitsOf(x), digitsOf(y));
    result->setSign(resultSign);
    result->rightTrim();
    if (UNLIKELY(result->isZero()))
        return vm.heapBigIntConstantZero;
    return result;
}

JSBigInt* JSBigInt::add(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y)
{
    bool xSign = x->sign();
    if (xSign == y->sign())
        return addMagnitudes(globalObject, x, y, xSign);
    int order = compareMagnitudes(x, y);
    if (!order)
        return globalObject->vm().heapBigIntConstantZero;
    if (order > 0)
        return subtractMagnitudes(globalObject, x, y, xSign);
    return subtractMagnitudes(globalObject, y, x, !xSign);
}

JSBigInt* JSBigInt::sub(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y)
{
    bool xSign = x->sign();
    if (xSign != y->sign())
        return addMagnitudes(globalObject, x, y, xSign);
    int order = compareMagnitudes(x, y);
    if (!order)
        return globalObject->vm().heapBigIntConstantZero;
    if (order > 0)
        return subtractMagnitudes(globalObject, x, y, xSign);
    return subtractMagnitudes(globalObject, y, x, !xSign);
}

JSBigInt* JSBigInt::addOneToMagnitude(JSGlobalObject* globalObject, DigitSpan magnitude, bool resultSign)
{
    VM& vm = globalObject->vm();
    size_t count = magnitude.size() + 1;
    if (UNLIKELY(count > maxDigitCount)) {
        Vector<Digit> digits;
        digits.grow(count);
        DigitSpan sum = addOneToDigits(magnitude, DigitSpan(digits.data(), count));
        digits.shrink(sum.size());
        return createFromDigitVector(globalObject, vm, resultSign, digits);
    }
    JSBigInt* result = createWithDigitCount(vm, globalObject, static_cast<unsigned>(count));
    if (!result)
        return nullptr;
    DigitSpan sum = addOneToDigits(magnitude, DigitSpan(result->dataStorage(), count));
    if (sum.size() < count)
        result->dataStorage()[count - 1] = 0;
    result->setSign(resultSign);
    result->rightTrim();
    return result;
}

JSBigInt* JSBigInt::subtractOneFromMagnitude(JSGlobalObject* globalObject, DigitSpan magnitude, bool resultSign)
{
    VM& vm = globalObject->vm();
    size_t count = magnitude.size();
    RELEASE_ASSERT(count && count <= maxDigitCount);
    JSBigInt* result = createWithDigitCount(vm, globalObject, static_cast<unsigned>(count));
    if (!result)
        return nullptr;
    Digit* z = result->dataStorage();
    bool borrow = true;
    for (size_t i = 0; i < count; ++i) {
        Digit digit = magnitude[i];
        z[i] = digit - borrow;
        borrow = borrow && !digit;
    }
    result->setSign(resultSign);
    result->rightTrim();
    if (result->isZero())
        return vm.heapBigIntConstantZero;
    return result;
}

} // namespace ZVN
