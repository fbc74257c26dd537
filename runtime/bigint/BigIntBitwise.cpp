// BigInt &, |, ^ and ~, which act on two's complement of unbounded width,
// over cells that hold sign and magnitude; and the reductions of asIntN and
// asUintN. Every sign case is turned into operations on magnitudes by the
// identities -x = ~(x - 1) and ~x = -x - 1.

#include "runtime/bigint/JSBigInt.h"

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <cstring>

namespace ZVN {

using Digit = JSBigInt::Digit;
// Work space: operands of up to 16 digits stay in the frame.
using WorkVector = Vector<Digit, 16>;

namespace {

JSBigInt* throwTooBig(JSGlobalObject* globalObject)
{
    if (globalObject) {
        ThrowScope scope(globalObject->vm());
        throwException(globalObject, scope, createOutOfMemoryError(globalObject, "BigInt generated from this operation is too big"_s));
    }
    return nullptr;
}

size_t significantLength(const Digit* digits, size_t count)
{
    while (count && !digits[count - 1])
        --count;
    return count;
}

// A cell of the significant digits with the sign; the shared zero for none.
// Too many digits give the "too big" RangeError of the creation.
JSBigInt* finish(JSGlobalObject* globalObject, VM& vm, const Digit* digits, size_t count, bool negative)
{
    count = significantLength(digits, count);
    if (!count)
        return vm.heapBigIntConstantZero;
    unsigned length = count > JSBigInt::maxDigitCount ? JSBigInt::maxDigitCount + 1 : static_cast<unsigned>(count);
    JSBigInt* result = JSBigInt::createWithDigitCount(vm, globalObject, length);
    if (!result)
        return nullptr;
    memcpy(result->dataStorage(), digits, sizeof(Digit) * count);
    result->setSign(negative);
    return result;
}

// |x| - 1 for a non-zero x, trimmed.
void magnitudeMinusOne(const JSBigInt* x, WorkVector& out)
{
    unsigned length = x->length();
    out.grow(length);
    const Digit* digits = x->dataStorage();
    bool borrow = true;
    for (unsigned i = 0; i < length; ++i) {
        out[i] = digits[i] - borrow;
        borrow = borrow && !digits[i];
    }
    out.shrink(significantLength(out.data(), length));
}

// The significant digits of value plus one: one digit longer when the carry
// comes out of the top, the single digit 1 for zero.
void plusOne(const Digit* value, size_t count, WorkVector& out)
{
    count = significantLength(value, count);
    out.grow(count + 1);
    bool carry = true;
    for (size_t i = 0; i < count; ++i) {
        Digit sum = value[i] + carry;
        carry = carry && !sum;
        out[i] = sum;
    }
    out[count] = carry;
}

enum class Operation { And,
    Or,
    Xor };

template<Operation operation>
ALWAYS_INLINE Digit apply(Digit a, Digit b)
{
    if constexpr (operation == Operation::And)
        return a & b;
    else if constexpr (operation == Operation::Or)
        return a | b;
    else
        return a ^ b;
}

// a op b for non-negative magnitudes: AND over the shorter, OR and XOR over
// the longer. One plain loop per operation.
template<Operation operation>
void combine(const Digit* a, size_t aLength, const Digit* b, size_t bLength, WorkVector& out)
{
    size_t common = std::min(aLength, bLength);
    size_t resultLength = operation == Operation::And ? common : std::max(aLength, bLength);
    out.grow(resultLength);
    Digit* z = out.data();
    for (size_t i = 0; i < common; ++i)
        z[i] = apply<operation>(a[i], b[i]);
    if (resultLength > common) {
        const Digit* longer = aLength > bLength ? a : b;
        memcpy(z + common, longer + common, sizeof(Digit) * (resultLength - common));
    }
}

} // namespace

JSBigInt* JSBigInt::bitwiseAndMixedSign(JSGlobalObject* globalObject, VM& vm, JSBigInt* x, JSBigInt* y)
{
    // x & y = x & ~(|y| - 1).
    WorkVector m;
    magnitudeMinusOne(y, m);
    unsigned xLength = x->length();
    const Digit* xDigits = x->dataStorage();
    size_t common = std::min<size_t>(m.size(), xLength);
    WorkVector result;
    result.grow(xLength);
    for (size_t i = 0; i < common; ++i)
        result[i] = xDigits[i] & ~m[i];
    for (size_t i = common; i < xLength; ++i)
        result[i] = xDigits[i];
    return finish(globalObject, vm, result.data(), result.size(), false);
}

JSBigInt* JSBigInt::bitwiseOrMixedSign(JSGlobalObject* globalObject, VM& vm, JSBigInt* x, JSBigInt* y)
{
    // x | y = -(((|y| - 1) & ~x) + 1); x's digits above those of |y| - 1
    // cannot matter.
    WorkVector m;
    magnitudeMinusOne(y, m);
    unsigned xLength = x->length();
    const Digit* xDigits = x->dataStorage();
    size_t common = std::min<size_t>(m.size(), xLength);
    WorkVector masked;
    masked.grow(m.size());
    for (size_t i = 0; i < common; ++i)
        masked[i] = m[i] & ~xDigits[i];
    for (size_t i = common; i < m.size(); ++i)
        masked[i] = m[i];
    WorkVector result;
    plusOne(masked.data(), masked.size(), result);
    return finish(globalObject, vm, result.data(), result.size(), true);
}

JSBigInt* JSBigInt::bitwiseXorMixedSign(JSGlobalObject* globalObject, VM& vm, JSBigInt* x, JSBigInt* y)
{
    // x ^ y = -((x ^ (|y| - 1)) + 1).
    WorkVector m;
    magnitudeMinusOne(y, m);
    WorkVector combined;
    combine<Operation::Xor>(x->dataStorage(), x->length(), m.data(), m.size(), combined);
    WorkVector result;
    plusOne(combined.data(), combined.size(), result);
    return finish(globalObject, vm, result.data(), result.size(), true);
}

JSBigInt* JSBigInt::bitwiseAnd(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y)
{
    VM& vm = globalObject->vm();
    bool xNegative = x->sign();
    bool yNegative = y->sign();
    if (!xNegative && !yNegative) {
        WorkVector result;
        combine<Operation::And>(x->dataStorage(), x->length(), y->dataStorage(), y->length(), result);
        return finish(globalObject, vm, result.data(), result.size(), false);
    }
    if (xNegative && yNegative) {
        // -(((|x| - 1) | (|y| - 1)) + 1).
        WorkVector xMinusOne;
        WorkVector yMinusOne;
        magnitudeMinusOne(x, xMinusOne);
        magnitudeMinusOne(y, yMinusOne);
        WorkVector combined;
        combine<Operation::Or>(xMinusOne.data(), xMinusOne.size(), yMinusOne.data(), yMinusOne.size(), combined);
        WorkVector result;
        plusOne(combined.data(), combined.size(), result);
        return finish(globalObject, vm, result.data(), result.size(), true);
    }
    return xNegative ? bitwiseAndMixedSign(globalObject, vm, y, x) : bitwiseAndMixedSign(globalObject, vm, x, y);
}

JSBigInt* JSBigInt::bitwiseOr(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y)
{
    VM& vm = globalObject->vm();
    bool xNegative = x->sign();
    bool yNegative = y->sign();
    if (!xNegative && !yNegative) {
        WorkVector result;
        combine<Operation::Or>(x->dataStorage(), x->length(), y->dataStorage(), y->length(), result);
        return finish(globalObject, vm, result.data(), result.size(), false);
    }
    if (xNegative && yNegative) {
        // -(((|x| - 1) & (|y| - 1)) + 1).
        WorkVector xMinusOne;
        WorkVector yMinusOne;
        magnitudeMinusOne(x, xMinusOne);
        magnitudeMinusOne(y, yMinusOne);
        WorkVector combined;
        combine<Operation::And>(xMinusOne.data(), xMinusOne.size(), yMinusOne.data(), yMinusOne.size(), combined);
        WorkVector result;
        plusOne(combined.data(), combined.size(), result);
        return finish(globalObject, vm, result.data(), result.size(), true);
    }
    return xNegative ? bitwiseOrMixedSign(globalObject, vm, y, x) : bitwiseOrMixedSign(globalObject, vm, x, y);
}

JSBigInt* JSBigInt::bitwiseXor(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y)
{
    VM& vm = globalObject->vm();
    bool xNegative = x->sign();
    bool yNegative = y->sign();
    if (!xNegative && !yNegative) {
        WorkVector result;
        combine<Operation::Xor>(x->dataStorage(), x->length(), y->dataStorage(), y->length(), result);
        return finish(globalObject, vm, result.data(), result.size(), false);
    }
    if (xNegative && yNegative) {
        // (|x| - 1) ^ (|y| - 1).
        WorkVector xMinusOne;
        WorkVector yMinusOne;
        magnitudeMinusOne(x, xMinusOne);
        magnitudeMinusOne(y, yMinusOne);
        WorkVector result;
        combine<Operation::Xor>(xMinusOne.data(), xMinusOne.size(), yMinusOne.data(), yMinusOne.size(), result);
        return finish(globalObject, vm, result.data(), result.size(), false);
    }
    return xNegative ? bitwiseXorMixedSign(globalObject, vm, y, x) : bitwiseXorMixedSign(globalObject, vm, x, y);
}

JSBigInt* JSBigInt::bitwiseNot(JSGlobalObject* globalObject, JSBigInt* x)
{
    VM& vm = x->vm();
    WorkVector digits;
    bool negative;
    if (x->sign()) {
        // ~x = |x| - 1.
        magnitudeMinusOne(x, digits);
        negative = false;
    } else {
        // ~x = -(|x| + 1).
        plusOne(x->dataStorage(), x->length(), digits);
        negative = true;
    }
    size_t count = significantLength(digits.data(), digits.size());
    if (!count)
        return vm.heapBigIntConstantZero;
    if (count > maxDigitCount)
        return throwTooBig(globalObject);
    JSBigInt* result = createWithDigitCount(vm, globalObject, static_cast<unsigned>(count));
    if (!result)
        return nullptr;
    memcpy(result->dataStorage(), digits.data(), sizeof(Digit) * count);
    result->setSign(negative);
    return result;
}

JSBigInt* JSBigInt::truncateToBitWidth(JSGlobalObject* globalObject, unsigned bits, JSBigInt* x)
{
    VM& vm = globalObject->vm();
    size_t count = (static_cast<size_t>(bits) + 63) / 64;
    RELEASE_ASSERT(bits && x->length() >= count);
    WorkVector digits;
    digits.grow(count);
    const Digit* xDigits = x->dataStorage();
    memcpy(digits.data(), xDigits, sizeof(Digit) * (count - 1));
    digits[count - 1] = xDigits[count - 1] & (~Digit(0) >> ((64 - bits % 64) % 64));
    return finish(globalObject, vm, digits.data(), count, x->sign());
}

JSBigInt* JSBigInt::complementToBitWidth(JSGlobalObject* globalObject, unsigned bits, JSBigInt* x, bool resultSign)
{
    VM& vm = globalObject->vm();
    RELEASE_ASSERT(bits && bits <= (1u << 30) && !x->isZero());
    size_t count = (static_cast<size_t>(bits) + 63) / 64;
    WorkVector digits;
    digits.grow(count);
    const Digit* xDigits = x->dataStorage();
    size_t xLength = x->length();
    // 0 - |x| with a running borrow, within the window.
    size_t last = count - 1;
    size_t common = std::min(last, xLength);
    Digit borrow = 0;
    for (size_t i = 0; i < common; ++i) {
        Digit difference = 0 - xDigits[i] - borrow;
        borrow = (xDigits[i] | borrow) ? 1 : 0;
        digits[i] = difference;
    }
    for (size_t i = common; i < last; ++i)
        digits[i] = 0 - borrow;
    Digit top = last < xLength ? xDigits[last] : 0;
    unsigned topBits = bits % 64;
    if (!topBits)
        digits[last] = 0 - borrow - top;
    else {
        Digit mask = (Digit(1) << topBits) - 1;
        digits[last] = ((Digit(1) << topBits) - borrow - (top & mask)) & mask;
    }
    return finish(globalObject, vm, digits.data(), count, resultSign);
}

JSBigInt* JSBigInt::asIntN(JSGlobalObject* globalObject, uint64_t bits, JSBigInt* x)
{
    VM& vm = globalObject->vm();
    if (x->isZero())
        return x;
    if (!bits)
        return vm.heapBigIntConstantZero;
    uint64_t count = (bits + 63) / 64;
    unsigned length = x->length();
    if (length < count)
        return x;
    // The window's sign bit inside its top digit.
    Digit signBit = Digit(1) << ((bits - 1) % 64);
    const Digit* xDigits = x->dataStorage();
    Digit top = xDigits[count - 1];
    if (length == count && top < signBit)
        return x;
    // From here count <= length <= maxDigitCount, so bits fits 32 bits.
    unsigned width = static_cast<unsigned>(bits);
    if (!(top & signBit))
        return truncateToBitWidth(globalObject, width, x);
    if (!x->sign())
        return complementToBitWidth(globalObject, width, x, true);
    bool exactlyHalf = !(top & (signBit - 1));
    for (uint64_t i = 0; exactlyHalf && i + 1 < count; ++i)
        exactlyHalf = !xDigits[i];
    if (exactlyHalf) {
        // -2^(bits - 1), the most negative value of the window.
        if (length == count && top == signBit)
            return x;
        return truncateToBitWidth(globalObject, width, x);
    }
    return complementToBitWidth(globalObject, width, x, false);
}

JSBigInt* JSBigInt::asUintN(JSGlobalObject* globalObject, uint64_t bits, JSBigInt* x)
{
    VM& vm = globalObject->vm();
    if (x->isZero())
        return x;
    if (!bits)
        return vm.heapBigIntConstantZero;
    constexpr uint64_t maxBits = uint64_t(1) << 30;
    if (x->sign()) {
        if (bits > maxBits)
            return throwTooBig(globalObject);
        return complementToBitWidth(globalObject, static_cast<unsigned>(bits), x, false);
    }
    if (bits >= maxBits)
        return x;
    uint64_t count = (bits + 63) / 64;
    unsigned length = x->length();
    if (length < count)
        return x;
    if (length > count)
        return truncateToBitWidth(globalObject, static_cast<unsigned>(bits), x);
    unsigned topBits = bits % 64;
    if (topBits && (x->dataStorage()[count - 1] >> topBits))
        return truncateToBitWidth(globalObject, static_cast<unsigned>(bits), x);
    return x;
}

} // namespace ZVN
