#include "runtime/bigint/JSBigInt.h"

#include "heap/LocalAllocator.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace ZVN {

struct JSBigIntLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSBigInt, m_length) == JSBigInt::offsetOfLength());
    static_assert(ZVN_FIELD_OFFSET(JSBigInt, m_hash) == JSBigInt::offsetOfHash());
    static_assert(sizeof(JSBigInt) == JSBigInt::offsetOfData());
};

const ClassInfo JSBigInt::s_info = ZVN_CLASS_INFO("BigInt", nullptr, nullptr, cellTypeRange(HeapBigIntType, HeapBigIntType), JSBigInt);

Structure* JSBigInt::createStructure(VM& vm)
{
    return Structure::create(vm, nullptr, jsNull(), TypeInfo(HeapBigIntType), info());
}

JSBigInt::JSBigInt(VM& vm, unsigned length)
    : JSCell(vm, vm.bigIntStructure)
    , m_length(length)
{
}

void* JSBigInt::allocateCell(VM& vm, size_t byteSize)
{
    byteSize = (byteSize + 15) & ~static_cast<size_t>(15);
    CompleteSubspace& space = vm.bigIntSpace;
    void* memory;
    LocalAllocator* allocator = byteSize <= MarkedSpace::largeCutoff ? space.allocatorForSizeStep(CompleteSubspace::sizeStep(byteSize)) : nullptr;
    if (LIKELY(allocator))
        memory = allocator->allocate(vm.heap, allocator->cellSize(), nullptr, AllocationFailureMode::ReturnNull);
    else
        memory = space.tryAllocateSlow(byteSize, nullptr);
    if (LIKELY(memory))
        *static_cast<uint32_t*>(memory) = 0;
    return memory;
}

static void throwTooBigError(JSGlobalObject* globalObject)
{
    ThrowScope scope(globalObject->vm());
    throwException(globalObject, scope, createOutOfMemoryError(globalObject, "BigInt generated from this operation is too big"_s));
}

static void throwOutOfMemory(JSGlobalObject* globalObject)
{
    ThrowScope scope(globalObject->vm());
    throwOutOfMemoryError(globalObject, scope);
}

JSBigInt* JSBigInt::createWithDigitCount(VM& vm, JSGlobalObject* globalObject, unsigned count)
{
    if (UNLIKELY(count > maxDigitCount)) {
        if (globalObject)
            throwTooBigError(globalObject);
        return nullptr;
    }
    void* memory = allocateCell(vm, allocationSize(count));
    if (UNLIKELY(!memory)) {
        if (globalObject)
            throwOutOfMemory(globalObject);
        return nullptr;
    }
    return new (memory) JSBigInt(vm, count);
}

JSBigInt* JSBigInt::createWithDigitCount(JSGlobalObject* globalObject, unsigned count)
{
    return createWithDigitCount(globalObject->vm(), globalObject, count);
}

// One- and two-digit cells share the 32-byte size class.
ALWAYS_INLINE JSBigInt* JSBigInt::createOneOrTwoDigits(JSGlobalObject* globalObject, VM& vm, unsigned length)
{
    constexpr size_t cellSize = 32;
    static_assert(allocationSize(2) == cellSize);
    void* memory;
    if (LocalAllocator* allocator = vm.bigIntSpace.allocatorForSizeStep(CompleteSubspace::sizeStep(cellSize)); LIKELY(allocator))
        memory = allocator->allocate(vm.heap, cellSize, nullptr, AllocationFailureMode::ReturnNull);
    else
        memory = vm.bigIntSpace.tryAllocateSlow(cellSize, nullptr);
    if (UNLIKELY(!memory)) {
        if (globalObject)
            throwOutOfMemory(globalObject);
        return nullptr;
    }
    *static_cast<uint32_t*>(memory) = 0;
    return new (memory) JSBigInt(vm, length);
}

JSBigInt* JSBigInt::createFromInt32(JSGlobalObject* globalObject, VM& vm, int32_t value)
{
    if (!value)
        return vm.heapBigIntConstantZero;
    JSBigInt* result = createOneOrTwoDigits(globalObject, vm, 1);
    if (UNLIKELY(!result))
        return nullptr;
    // In 64 bits, so that -2^31 gives the digit 2^31.
    result->digits()[0] = value < 0 ? 0 - static_cast<Digit>(static_cast<int64_t>(value)) : static_cast<Digit>(value);
    result->setSign(value < 0);
    return result;
}

JSBigInt* JSBigInt::createFromDigit(JSGlobalObject* globalObject, Digit magnitude, bool negative)
{
    VM& vm = globalObject->vm();
    if (!magnitude)
        return vm.heapBigIntConstantZero;
    JSBigInt* result = createOneOrTwoDigits(globalObject, vm, 1);
    if (UNLIKELY(!result) || UNLIKELY(vm.exceptionAfterServicingTraps()))
        return nullptr;
    result->digits()[0] = magnitude;
    result->setSign(negative);
    return result;
}

JSBigInt* JSBigInt::createFromInt128(JSGlobalObject* globalObject, uint64_t low, uint64_t high)
{
    VM& vm = globalObject->vm();
    if (!low && !high)
        return vm.heapBigIntConstantZero;
    bool negative = static_cast<int64_t>(high) < 0;
    if (negative) {
        high = ~high + (low ? 0 : 1);
        low = 0 - low;
    }
    if (!high)
        return createFromDigit(globalObject, low, negative);
    JSBigInt* result = createOneOrTwoDigits(globalObject, vm, 2);
    if (UNLIKELY(!result) || UNLIKELY(vm.exceptionAfterServicingTraps()))
        return nullptr;
    result->digits()[0] = low;
    result->digits()[1] = high;
    result->setSign(negative);
    return result;
}

JSBigInt* JSBigInt::createFromDouble(JSGlobalObject* globalObject, double value)
{
    VM& vm = globalObject->vm();
    if (value == 0)
        return vm.heapBigIntConstantZero;
    uint64_t bits = std::bit_cast<uint64_t>(value);
    int exponent = static_cast<int>((bits >> 52) & 0x7ff);
    RELEASE_ASSERT(exponent >= 1023 && exponent != 2047);
    uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    unsigned leadingBit = exponent - 1023;
    unsigned count = leadingBit / 64 + 1;
    Digit buffer[16] = {};
    unsigned top = count - 1;
    unsigned bitInTop = leadingBit % 64;
    if (bitInTop >= 52)
        buffer[top] = significand << (bitInTop - 52);
    else {
        unsigned shift = 52 - bitInTop;
        buffer[top] = significand >> shift;
        // The bits shifted out go to the top of the next lower digit; a
        // 53-bit significand spans at most two digits.
        if (top)
            buffer[top - 1] = significand << (64 - shift);
    }
    while (!buffer[top])
        --top;
    unsigned length = top + 1;
    void* memory = allocateCell(vm, allocationSize(length));
    if (UNLIKELY(!memory)) {
        throwOutOfMemory(globalObject);
        return nullptr;
    }
    JSBigInt* result = new (memory) JSBigInt(vm, length);
    memcpy(result->digits(), buffer, sizeof(Digit) * length);
    result->setSign(value < 0);
    return result;
}

JSBigInt* JSBigInt::createFromSignificantDigits(JSGlobalObject* globalObject, VM& vm, bool negative, const Digit* digits, size_t count)
{
    if (!count)
        return vm.heapBigIntConstantZero;
    unsigned length = count > maxDigitCount ? maxDigitCount + 1 : static_cast<unsigned>(count);
    JSBigInt* result = createWithDigitCount(vm, globalObject, length);
    if (!result)
        return nullptr;
    RELEASE_ASSERT(result->length() >= count);
    memcpy(result->digits(), digits, sizeof(Digit) * count);
    result->setSign(negative);
    return result;
}

JSBigInt* JSBigInt::createFrom(JSGlobalObject* globalObject, int64_t value)
{
    return createFromDigit(globalObject, value < 0 ? 0 - static_cast<Digit>(value) : static_cast<Digit>(value), value < 0);
}

JSBigInt* JSBigInt::createFromUnsigned(JSGlobalObject* globalObject, uint64_t value)
{
    return createFromDigit(globalObject, value, false);
}

void JSBigInt::rightTrim()
{
    unsigned length = m_length;
    while (length && !digits()[length - 1])
        --length;
    m_length = length;
    if (!length)
        setSign(false);
}

bool JSBigInt::equals(const JSBigInt* x, const JSBigInt* y)
{
    if (x->sign() != y->sign() || x->length() != y->length())
        return false;
    return !memcmp(x->digits(), y->digits(), sizeof(Digit) * x->length());
}

// The answers for a larger or smaller magnitude of x, by x's sign.
static JSBigInt::ComparisonResult largerMagnitude(bool negative)
{
    return negative ? JSBigInt::ComparisonResult::LessThan : JSBigInt::ComparisonResult::GreaterThan;
}

static JSBigInt::ComparisonResult smallerMagnitude(bool negative)
{
    return negative ? JSBigInt::ComparisonResult::GreaterThan : JSBigInt::ComparisonResult::LessThan;
}

JSBigInt::ComparisonResult JSBigInt::compare(const JSBigInt* x, const JSBigInt* y)
{
    bool negative = x->sign();
    if (negative != y->sign())
        return negative ? ComparisonResult::LessThan : ComparisonResult::GreaterThan;
    if (x->length() != y->length())
        return x->length() > y->length() ? largerMagnitude(negative) : smallerMagnitude(negative);
    for (unsigned i = x->length(); i--;) {
        if (x->digits()[i] != y->digits()[i])
            return x->digits()[i] > y->digits()[i] ? largerMagnitude(negative) : smallerMagnitude(negative);
    }
    return ComparisonResult::Equal;
}

JSBigInt::ComparisonResult JSBigInt::compareToUint64(const JSBigInt* x, uint64_t value)
{
    if (x->sign())
        return ComparisonResult::LessThan;
    unsigned valueLength = value ? 1 : 0;
    if (x->length() != valueLength)
        return x->length() > valueLength ? ComparisonResult::GreaterThan : ComparisonResult::LessThan;
    if (!valueLength || x->digits()[0] == value)
        return ComparisonResult::Equal;
    return x->digits()[0] > value ? ComparisonResult::GreaterThan : ComparisonResult::LessThan;
}

JSBigInt::ComparisonResult JSBigInt::compareToDouble(const JSBigInt* x, double value)
{
    if (value != value)
        return ComparisonResult::Undefined;
    if (value == std::numeric_limits<double>::infinity())
        return ComparisonResult::LessThan;
    if (value == -std::numeric_limits<double>::infinity())
        return ComparisonResult::GreaterThan;
    bool negative = x->sign();
    bool valueNegative = value < 0;
    if (negative && !valueNegative)
        return ComparisonResult::LessThan;
    if (valueNegative && !negative)
        return ComparisonResult::GreaterThan;
    if (value == 0)
        return x->isZero() ? ComparisonResult::Equal : ComparisonResult::GreaterThan;
    if (x->isZero())
        return ComparisonResult::LessThan;

    uint64_t bits = std::bit_cast<uint64_t>(value);
    int exponent = static_cast<int>((bits >> 52) & 0x7ff);
    if (exponent < 1023)
        return largerMagnitude(negative);

    unsigned length = x->length();
    Digit top = x->digits()[length - 1];
    unsigned leadingZeros = std::countl_zero(top);
    uint64_t xBits = 64 * static_cast<uint64_t>(length) - leadingZeros;
    uint64_t valueBits = exponent - 1022;
    if (xBits != valueBits)
        return xBits < valueBits ? smallerMagnitude(negative) : largerMagnitude(negative);

    // Align the 53-bit significand under the top digit's leading bit.
    uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    Digit aligned;
    Digit remainder = 0;
    if (leadingZeros <= 11)
        aligned = significand << (11 - leadingZeros);
    else {
        unsigned shift = leadingZeros - 11;
        aligned = significand >> shift;
        remainder = significand << (64 - shift);
    }
    if (top != aligned)
        return top > aligned ? largerMagnitude(negative) : smallerMagnitude(negative);
    for (unsigned i = length - 1; i--;) {
        Digit digit = x->digits()[i];
        if (digit != remainder)
            return digit > remainder ? largerMagnitude(negative) : smallerMagnitude(negative);
        remainder = 0;
    }
    if (remainder)
        return smallerMagnitude(negative);
    return ComparisonResult::Equal;
}

bool JSBigInt::equalsToNumber(const JSBigInt* x, JSValue number)
{
    if (number.isInt32()) {
        int32_t value = number.asInt32();
        if (!value)
            return x->isZero();
        return x->length() == 1 && x->sign() == (value < 0)
            && x->digits()[0] == (value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
    }
    return compareToDouble(x, number.asDouble()) == ComparisonResult::Equal;
}

JSValue JSBigInt::toNumber(const JSBigInt* x)
{
    if (x->isZero())
        return jsNumber(0);
    bool negative = x->sign();
    unsigned length = x->length();
    const Digit* digits = x->digits();
    Digit top = digits[length - 1];
    unsigned leadingZeros = std::countl_zero(top);
    uint64_t bits = 64 * static_cast<uint64_t>(length) - leadingZeros;
    if (bits > 1024)
        return jsDoubleNumber(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());

    // The 64 bits from the leading one down, and whether anything below
    // them is non-zero.
    Digit window = top << leadingZeros;
    unsigned nextIndex = length - 1;
    bool sticky = false;
    if (leadingZeros && length > 1) {
        Digit next = digits[length - 2];
        window |= next >> (64 - leadingZeros);
        sticky = next << leadingZeros;
        nextIndex = length - 2;
    }
    uint64_t significand = window >> 11;
    bool roundBit = (window >> 10) & 1;
    uint64_t exponent = bits - 1;
    if (roundBit) {
        if (!sticky && !(window & 0x3ff)) {
            // The outcome is still open: any non-zero lower digit decides.
            for (unsigned i = nextIndex; i--;) {
                if (digits[i]) {
                    sticky = true;
                    break;
                }
            }
        } else
            sticky = true;
        if (sticky || (significand & 1)) {
            ++significand;
            if (significand == (uint64_t(1) << 53)) {
                significand >>= 1;
                ++exponent;
                if (exponent >= 1024)
                    return jsDoubleNumber(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
            }
        }
    }
    uint64_t doubleBits = (negative ? uint64_t(1) << 63 : 0) | ((exponent + 1023) << 52) | (significand & ((uint64_t(1) << 52) - 1));
    double result = std::bit_cast<double>(doubleBits);
    if (bits <= 32 && result >= -2147483648.0 && result <= 2147483647.0)
        return jsNumber(static_cast<int32_t>(result));
    return jsDoubleNumber(result);
}

int64_t JSBigInt::toBigInt64(const JSBigInt* x)
{
    return static_cast<int64_t>(toBigUInt64(x));
}

uint64_t JSBigInt::toBigUInt64(const JSBigInt* x)
{
    if (x->isZero())
        return 0;
    Digit low = x->digits()[0];
    return x->sign() ? 0 - low : low;
}

uint32_t JSBigInt::computeHash(JSBigInt* x)
{
    uint32_t hash = 0x9E3779B9u + (x->sign() ? 1 : 0);
    hash ^= hash << 16;
    hash += hash >> 11;
    auto addPair = [&](uint32_t a, uint32_t b) {
        hash += a;
        hash = (hash << 16) ^ (b << 11) ^ hash;
        hash += hash >> 11;
    };
    for (unsigned i = 0; i < x->length(); ++i) {
        Digit digit = x->digits()[i];
        addPair(digit & 0xffff, (digit >> 16) & 0xffff);
        addPair((digit >> 32) & 0xffff, digit >> 48);
    }
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 2;
    hash += hash >> 15;
    hash ^= hash << 10;
    if (!hash)
        hash = 0x800000;
    x->m_hash = hash;
    return hash;
}

JSValue JSBigInt::unaryMinus(JSGlobalObject* globalObject, JSBigInt* x)
{
    VM& vm = globalObject->vm();
    if (x->isZero())
        return vm.heapBigIntConstantZero;
    JSBigInt* result = createWithDigitCount(vm, globalObject, x->length());
    if (!result || vm.exceptionAfterServicingTraps())
        return JSValue();
    memcpy(result->digits(), x->digits(), sizeof(Digit) * x->length());
    result->setSign(x->sign());
    if (vm.exceptionAfterServicingTraps())
        return JSValue();
    result->setSign(!x->sign());
    return result;
}

String JSBigInt::toString(JSGlobalObject*, unsigned radix) const
{
    if (radix < 2 || radix > 36)
        return String();
    if (isZero())
        return String("0");
    Vector<Digit> remaining;
    for (unsigned i = 0; i < m_length; ++i)
        remaining.append(digit(i));
    Vector<LChar> text;
    // Divides by the radix, one 64-bit digit at a time from the top.
    while (!remaining.isEmpty()) {
        unsigned __int128 remainder = 0;
        for (size_t i = remaining.size(); i--;) {
            unsigned __int128 current = (remainder << 64) | remaining[i];
            remaining[i] = static_cast<Digit>(current / radix);
            remainder = current % radix;
        }
        text.append("0123456789abcdefghijklmnopqrstuvwxyz"[static_cast<unsigned>(remainder)]);
        while (!remaining.isEmpty() && !remaining.last())
            remaining.removeLast();
    }
    if (sign())
        text.append('-');
    std::reverse(text.begin(), text.end());
    return StringImpl::create(std::span<const LChar>(text.data(), text.size()));
}

} // namespace ZVN
