// BigInt << and >> by the magnitude of a BigInt amount. The right shift
// rounds toward minus infinity, as on two's complement.

#include "runtime/bigint/JSBigInt.h"

#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <cstring>

namespace ZVN {

using Digit = JSBigInt::Digit;

namespace {

// Shift amounts above 2^30 bits cannot give a BigInt to the left and give
// 0 or -1 to the right.
constexpr Digit maxShiftAmount = Digit(1) << 30;

JSBigInt* throwTooBig(JSGlobalObject* globalObject)
{
    ThrowScope scope(globalObject->vm());
    throwException(globalObject, scope, createOutOfMemoryError(globalObject, "BigInt generated from this operation is too big"_s));
    return nullptr;
}

// The amount |y| when it is acceptable.
bool shiftAmount(const JSBigInt* y, Digit& amount)
{
    if (y->length() != 1 || y->digit(0) > maxShiftAmount)
        return false;
    amount = y->digit(0);
    return true;
}

// A cell of the significant digits of a work vector, with the sign.
template<size_t inlineCapacity>
JSBigInt* cellFromDigits(JSGlobalObject* globalObject, VM& vm, Vector<Digit, inlineCapacity>& digits, bool negative)
{
    size_t count = digits.size();
    while (count && !digits[count - 1])
        --count;
    if (!count)
        return vm.heapBigIntConstantZero;
    if (UNLIKELY(count > JSBigInt::maxDigitCount))
        return throwTooBig(globalObject);
    JSBigInt* result = JSBigInt::createWithDigitCount(vm, globalObject, static_cast<unsigned>(count));
    if (!result)
        return nullptr;
    memcpy(result->dataStorage(), digits.data(), sizeof(Digit) * count);
    result->setSign(negative);
    return result;
}

} // namespace

JSBigInt* JSBigInt::shiftLeftByMagnitude(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y)
{
    VM& vm = globalObject->vm();
    Digit amount;
    if (!shiftAmount(y, amount))
        return throwTooBig(globalObject);
    RELEASE_ASSERT(!x->isZero());
    size_t digitShift = amount / 64;
    unsigned bitShift = amount % 64;
    unsigned length = x->length();
    const Digit* xDigits = x->dataStorage();
    Digit top = xDigits[length - 1];
    bool grow = bitShift && (top >> (64 - bitShift));
    size_t resultLength = digitShift + length + grow;
    if (resultLength > maxDigitCount)
        return throwTooBig(globalObject);

    Vector<Digit, 16> digits;
    digits.grow(resultLength);
    Digit* z = digits.data();
    memset(z, 0, sizeof(Digit) * digitShift);
    if (!bitShift)
        memcpy(z + digitShift, xDigits, sizeof(Digit) * length);
    else {
        Digit carry = 0;
        for (unsigned i = 0; i < length; ++i) {
            z[digitShift + i] = (xDigits[i] << bitShift) | carry;
            carry = xDigits[i] >> (64 - bitShift);
        }
        if (grow)
            z[digitShift + length] = carry;
    }
    return cellFromDigits(globalObject, vm, digits, x->sign());
}

JSBigInt* JSBigInt::shiftRightByMagnitude(JSGlobalObject* globalObject, JSBigInt* x, JSBigInt* y)
{
    VM& vm = globalObject->vm();
    RELEASE_ASSERT(!x->isZero());
    bool negative = x->sign();
    Digit amount;
    unsigned length = x->length();
    if (!shiftAmount(y, amount) || amount / 64 >= length) {
        // Every bit is shifted out.
        return negative ? createFromInt32(globalObject, vm, -1) : vm.heapBigIntConstantZero;
    }
    unsigned digitShift = static_cast<unsigned>(amount / 64);
    unsigned bitShift = amount % 64;
    const Digit* xDigits = x->dataStorage();

    bool lostOneBit = false;
    if (negative) {
        if (bitShift && (xDigits[digitShift] << (64 - bitShift)))
            lostOneBit = true;
        for (unsigned i = 0; i < digitShift && !lostOneBit; ++i)
            lostOneBit = xDigits[i];
    }

    unsigned resultLength = length - digitShift;
    Vector<Digit, 16> digits;
    digits.grow(resultLength);
    Digit* z = digits.data();
    if (!bitShift)
        memcpy(z, xDigits + digitShift, sizeof(Digit) * resultLength);
    else {
        for (unsigned i = 0; i + 1 < resultLength; ++i)
            z[i] = (xDigits[digitShift + i] >> bitShift) | (xDigits[digitShift + i + 1] << (64 - bitShift));
        z[resultLength - 1] = xDigits[length - 1] >> bitShift;
    }
    if (!lostOneBit)
        return cellFromDigits(globalObject, vm, digits, negative);

    // Rounding toward minus infinity: one more in magnitude.
    size_t significant = resultLength;
    while (significant && !z[significant - 1])
        --significant;
    Vector<Digit, 16> rounded;
    rounded.grow(significant + 1);
    bool carry = true;
    for (size_t i = 0; i < significant; ++i) {
        Digit sum = z[i] + carry;
        carry = carry && !sum;
        rounded[i] = sum;
    }
    rounded[significant] = carry;
    return cellFromDigits(globalObject, vm, rounded, true);
}

} // namespace ZVN
