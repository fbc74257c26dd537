#include "runtime/bigint/JSBigInt.h"

#include "ktl/containers/Vector.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/object/FieldOffset.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <new>

namespace ZVN {

struct JSBigIntLayoutChecks {
    static_assert(ZVN_FIELD_OFFSET(JSBigInt, m_length) == 8);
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

void JSBigInt::setSign(bool negative)
{
    uint8_t& flags = reinterpret_cast<uint8_t*>(this)[offsetOfTypeInfoFlags()];
    flags = negative ? (flags | signBit) : (flags & ~signBit);
}

JSBigInt* JSBigInt::createZero(VM& vm)
{
    void* memory = vm.heap.cellSpace.allocate(sizeof(JSBigInt), AllocationFailureMode::Assert);
    return new (memory) JSBigInt(vm, 0);
}

JSBigInt* JSBigInt::tryCreateWithDigit(VM& vm, uint64_t digit)
{
    unsigned length = digit ? 1 : 0;
    void* memory = vm.heap.cellSpace.allocate(sizeof(JSBigInt) + 8 * length, AllocationFailureMode::ReturnNull);
    if (!memory)
        return nullptr;
    auto* bigInt = new (memory) JSBigInt(vm, length);
    if (digit)
        bigInt->setDigit(0, digit);
    return bigInt;
}

JSBigInt* JSBigInt::tryCreateWithLength(JSGlobalObject* globalObject, unsigned length)
{
    VM& vm = globalObject->vm();
    void* memory = length <= maxLength ? vm.heap.cellSpace.allocate(sizeof(JSBigInt) + 8 * static_cast<size_t>(length), AllocationFailureMode::ReturnNull) : nullptr;
    if (!memory) {
        ThrowScope scope(vm);
        throwOutOfMemoryError(globalObject, scope);
        return nullptr;
    }
    return new (memory) JSBigInt(vm, length);
}

JSBigInt* JSBigInt::createFrom(JSGlobalObject* globalObject, int64_t value)
{
    if (!value)
        return globalObject->vm().heapBigIntConstantZero;
    JSBigInt* bigInt = tryCreateWithLength(globalObject, 1);
    if (!bigInt)
        return nullptr;
    bigInt->setDigit(0, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
    bigInt->setSign(value < 0);
    return bigInt;
}

JSValue JSBigInt::parseInt(JSGlobalObject* globalObject, StringView text)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    text = trimStrWhiteSpace(text);
    unsigned start = 0;
    unsigned end = text.length();
    if (start == end)
        return vm.heapBigIntConstantZero;
    bool negative = false;
    unsigned radix = 10;
    if (end - start > 2 && text[start] == '0' && ((text[start + 1] | 0x20) == 'x' || (text[start + 1] | 0x20) == 'o' || (text[start + 1] | 0x20) == 'b')) {
        UChar prefix = text[start + 1] | 0x20;
        radix = prefix == 'x' ? 16 : prefix == 'o' ? 8
                                                   : 2;
        start += 2;
    } else if (text[start] == '+' || text[start] == '-') {
        negative = text[start] == '-';
        ++start;
    }
    auto syntaxError = [&] {
        throwException(globalObject, scope, createError(globalObject, ErrorType::SyntaxError, String("Failed to parse String to BigInt")));
        return JSValue();
    };
    if (start == end)
        return syntaxError();
    Vector<uint64_t> digits;
    for (unsigned i = start; i < end; ++i) {
        UChar c = text[i];
        unsigned value = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10
                                                                                                 : 36;
        if (value >= radix)
            return syntaxError();
        // digits = digits * radix + value
        unsigned __int128 carry = value;
        for (uint64_t& digit : digits) {
            unsigned __int128 product = static_cast<unsigned __int128>(digit) * radix + carry;
            digit = static_cast<uint64_t>(product);
            carry = product >> 64;
        }
        if (carry)
            digits.append(static_cast<uint64_t>(carry));
    }
    while (!digits.isEmpty() && !digits.last())
        digits.removeLast();
    if (digits.isEmpty())
        return vm.heapBigIntConstantZero;
    JSBigInt* result = tryCreateWithLength(globalObject, digits.size());
    RETURN_IF_EXCEPTION(scope, JSValue());
    for (unsigned i = 0; i < digits.size(); ++i)
        result->setDigit(i, digits[i]);
    result->setSign(negative);
    return result;
}

String JSBigInt::toString(JSGlobalObject*, unsigned radix) const
{
    if (radix < 2 || radix > 36)
        return String();
    if (isZero())
        return String("0");
    Vector<uint64_t> remaining;
    for (unsigned i = 0; i < m_length; ++i)
        remaining.append(digit(i));
    Vector<LChar> text;
    // Divides by the radix, one 64-bit digit at a time from the top.
    while (!remaining.isEmpty()) {
        unsigned __int128 remainder = 0;
        for (size_t i = remaining.size(); i--;) {
            unsigned __int128 current = (remainder << 64) | remaining[i];
            remaining[i] = static_cast<uint64_t>(current / radix);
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
