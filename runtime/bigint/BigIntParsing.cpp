// StringToBigInt and the digit parser under it, which BigInt literals use
// too.

#include "runtime/bigint/BigIntDigitChunks.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace ZVN {

using Digit = JSBigInt::Digit;
using DoubleDigit = unsigned __int128;

namespace {

// ceil(32 x log2(radix)): an upper bound of the bits a character adds, in
// 32nds of a bit.
constexpr uint8_t bitsPerCharTimes32[37] = {
    0, 0, 32, 51, 64, 75, 83, 90, 96, 102, 107, 111, 115, 119, 122, 126, 128, 131, 134,
    136, 139, 141, 143, 145, 147, 149, 151, 153, 154, 156, 158, 159, 160, 162, 163, 165, 166
};

// Characters per step of the multiply-add loop: the most whose value
// always fits 32 bits for the radixes of literals, one for the others.
constexpr uint8_t charsPerChunk[37] = {
    0, 0, 30, 1, 1, 1, 1, 1, 10, 1, 9, 1, 1, 1, 1, 1, 7, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1
};

// The largest count t of characters with radix^t below 2^64, and radix^t.
struct CharsPerDigit {
    uint8_t count;
    uint64_t power;
};
constexpr std::array<CharsPerDigit, 37> charsPerDigit = [] {
    std::array<CharsPerDigit, 37> table {};
    for (unsigned radix = 2; radix <= 36; ++radix) {
        DoubleDigit power = 1;
        uint8_t count = 0;
        while (power * radix < (static_cast<DoubleDigit>(1) << 64)) {
            power *= radix;
            ++count;
        }
        table[radix] = { count, static_cast<uint64_t>(power) };
    }
    return table;
}();
static_assert(charsPerDigit[2].count == 63 && charsPerDigit[2].power == 1ull << 63);
static_assert(charsPerDigit[10].count == 19 && charsPerDigit[10].power == 10000000000000000000ull);
static_assert(charsPerDigit[16].count == 15 && charsPerDigit[36].count == 12);

// Above this many bits x 32 the value could pass the 2^30 bits of the
// largest BigInt.
constexpr uint64_t maxBitsTimes32 = uint64_t(1) << 35;

template<typename CharType>
ALWAYS_INLINE bool isBigIntWhiteSpace(CharType character)
{
    if constexpr (sizeof(CharType) == 1) {
        return character == ' ' || (character >= 0x09 && character <= 0x0d) || character == 0xa0;
    } else
        return isStrWhiteSpace(character);
}

// The value of a character in radixes up to 36; 255 for anything else,
// every character from 0x80 up included.
template<typename CharType>
ALWAYS_INLINE unsigned characterValue(CharType character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character > 127)
        return 255;
    unsigned lower = character | 0x20;
    if (lower >= 'a' && lower <= 'z')
        return lower - 'a' + 10;
    return 255;
}

size_t digitCountForBits(uint64_t bitsTimes32)
{
    uint64_t bits = (bitsTimes32 + 31) / 32;
    return static_cast<size_t>((bits + 63) / 64);
}

JSBigInt* syntaxFailure(JSGlobalObject* globalObject, BigIntParseFailure failure)
{
    if (failure == BigIntParseFailure::ThrowSyntaxError && globalObject) {
        ThrowScope scope(globalObject->vm());
        throwSyntaxError(globalObject, scope, "Failed to parse String to BigInt"_s);
    }
    return nullptr;
}

JSBigInt* tooBig(JSGlobalObject* globalObject)
{
    if (globalObject) {
        ThrowScope scope(globalObject->vm());
        throwException(globalObject, scope, createOutOfMemoryError(globalObject, "BigInt generated from this operation is too big"_s));
    }
    return nullptr;
}

// A cell of the significant digits, the shared zero when there are none.
JSBigInt* finish(JSGlobalObject* globalObject, VM& vm, const Digit* digits, size_t count, bool negative)
{
    while (count && !digits[count - 1])
        --count;
    if (!count)
        return vm.heapBigIntConstantZero;
    JSBigInt* result = JSBigInt::createWithDigitCount(vm, globalObject, static_cast<unsigned>(count));
    if (!result)
        return nullptr;
    memcpy(result->dataStorage(), digits, sizeof(Digit) * count);
    result->setSign(negative);
    return result;
}

template<typename CharType>
JSBigInt* parseDigitsImpl(JSGlobalObject* globalObject, VM& vm, std::span<const CharType> text, size_t start, unsigned radix, BigIntParseFailure failure, bool negative, bool emptyAllowed)
{
    RELEASE_ASSERT(radix >= 2 && radix <= 36 && start <= text.size());
    size_t end = text.size();
    while (end > start && isBigIntWhiteSpace(text[end - 1]))
        --end;
    text = text.first(end);
    if (!emptyAllowed && end == start)
        return syntaxFailure(globalObject, failure);
    while (start < end && text[start] == '0')
        ++start;
    if (start == end)
        return vm.heapBigIntConstantZero;

    size_t length = end - start;
    uint64_t bitsTimes32 = static_cast<uint64_t>(bitsPerCharTimes32[radix]) * length;
    bool isPowerOfTwo = !(radix & (radix - 1));
    if (isPowerOfTwo ? length > charsPerChunk[radix] : length >= 31 && length > 3u * charsPerDigit[radix].count) {
        if (bitsTimes32 > maxBitsTimes32)
            return tooBig(globalObject);
        size_t count = std::max((length + charsPerDigit[radix].count - 1) / charsPerDigit[radix].count, digitCountForBits(bitsTimes32));
        Vector<Digit> scratch;
        scratch.grow(count);
        if (isPowerOfTwo) {
            // Packed from the last character up, log2(radix) bits each.
            unsigned bitsPerCharacter = std::countr_zero(radix);
            size_t index = 0;
            unsigned position = 0;
            Digit current = 0;
            for (size_t i = end; i-- > start;) {
                unsigned value = characterValue(text[i]);
                if (value >= radix)
                    return syntaxFailure(globalObject, failure);
                current |= static_cast<Digit>(value) << position;
                position += bitsPerCharacter;
                if (position >= 64) {
                    scratch[index++] = current;
                    position -= 64;
                    current = position ? static_cast<Digit>(value) >> (bitsPerCharacter - position) : 0;
                }
            }
            if (index < count)
                scratch[index++] = current;
            while (index < count)
                scratch[index++] = 0;
        } else {
            BigIntKernelContext context(globalObject ? &vm : nullptr);
            if (!parseDigitChunks<CharType>(&context, DigitSpan(scratch.data(), count), text.subspan(start), radix, charsPerDigit[radix].count, charsPerDigit[radix].power))
                return syntaxFailure(globalObject, failure);
            if (context.isInterrupted())
                return nullptr;
        }
        return finish(globalObject, vm, scratch.data(), count, negative);
    }

    // One 64-bit accumulator per chunk of characters; the digits are sized
    // once, when a second chunk shows that one does not cover the text.
    Vector<Digit, 16> digits;
    unsigned chunkLength = charsPerChunk[radix];
    size_t position = start;
    while (position < end) {
        uint64_t value = 0;
        uint64_t multiplier = 1;
        size_t chunkEnd = std::min<size_t>(end, position + chunkLength);
        for (; position < chunkEnd; ++position) {
            unsigned characterValueInRadix = characterValue(text[position]);
            if (characterValueInRadix >= radix)
                return syntaxFailure(globalObject, failure);
            value = value * radix + characterValueInRadix;
            multiplier *= radix;
        }
        if (digits.isEmpty()) {
            if (position == end) {
                // Every chunk's value fits 31 bits.
                int32_t small = static_cast<int32_t>(value);
                return JSBigInt::createFromInt32(globalObject, vm, negative ? -small : small);
            }
            if (bitsTimes32 > maxBitsTimes32)
                return tooBig(globalObject);
            digits.fill(0, digitCountForBits(bitsTimes32));
        }
        Digit carry = value;
        for (Digit& digit : digits) {
            DoubleDigit product = static_cast<DoubleDigit>(digit) * multiplier + carry;
            digit = static_cast<Digit>(product);
            carry = static_cast<Digit>(product >> 64);
        }
        RELEASE_ASSERT(!carry);
    }
    return finish(globalObject, vm, digits.data(), digits.size(), negative);
}

template<typename CharType>
JSBigInt* parseStringImpl(JSGlobalObject* globalObject, std::span<const CharType> text, BigIntParseFailure failure)
{
    VM& vm = globalObject->vm();
    size_t position = 0;
    while (position < text.size() && isBigIntWhiteSpace(text[position]))
        ++position;
    if (text.size() - position >= 2 && text[position] == '0') {
        unsigned radix = 0;
        switch (text[position + 1]) {
        case 'x':
        case 'X':
            radix = 16;
            break;
        case 'o':
        case 'O':
            radix = 8;
            break;
        case 'b':
        case 'B':
            radix = 2;
            break;
        default:
            break;
        }
        if (radix)
            return parseDigitsImpl(globalObject, vm, text, position + 2, radix, failure, false, false);
    }
    bool negative = false;
    bool hasSign = false;
    if (position < text.size() && (text[position] == '-' || text[position] == '+')) {
        negative = text[position] == '-';
        hasSign = true;
        ++position;
    }
    return parseDigitsImpl(globalObject, vm, text, position, 10, failure, negative, !hasSign);
}

} // namespace

JSBigInt* JSBigInt::parseDigits(JSGlobalObject* globalObject, VM& vm, std::span<const LChar> text, size_t start, unsigned radix, BigIntParseFailure failure, bool negative, bool emptyAllowed)
{
    return parseDigitsImpl(globalObject, vm, text, start, radix, failure, negative, emptyAllowed);
}

JSBigInt* JSBigInt::parseDigits(JSGlobalObject* globalObject, VM& vm, std::span<const UChar> text, size_t start, unsigned radix, BigIntParseFailure failure, bool negative, bool emptyAllowed)
{
    return parseDigitsImpl(globalObject, vm, text, start, radix, failure, negative, emptyAllowed);
}

JSBigInt* JSBigInt::parseString(JSGlobalObject* globalObject, std::span<const LChar> text, BigIntParseFailure failure)
{
    return parseStringImpl(globalObject, text, failure);
}

JSBigInt* JSBigInt::parseString(JSGlobalObject* globalObject, std::span<const UChar> text, BigIntParseFailure failure)
{
    return parseStringImpl(globalObject, text, failure);
}

JSBigInt* JSBigInt::parseString(JSGlobalObject* globalObject, StringView text, BigIntParseFailure failure)
{
    if (text.is8Bit())
        return parseStringImpl(globalObject, text.span8(), failure);
    return parseStringImpl(globalObject, text.span16(), failure);
}

JSBigInt* JSBigInt::parseStringOrNull(JSGlobalObject* globalObject, StringView text)
{
    return parseString(globalObject, text, BigIntParseFailure::ReturnNull);
}

} // namespace ZVN
