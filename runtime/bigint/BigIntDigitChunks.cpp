#include "runtime/bigint/BigIntDigitChunks.h"

#include <algorithm>
#include <cstring>

namespace ZVN {

using Digit = JSBigInt::Digit;
using DoubleDigit = unsigned __int128;

// The value of a character in any radix up to 36; 255 for anything else,
// every character from 0x80 up included.
template<typename CharType>
static ALWAYS_INLINE unsigned chunkCharacterValue(CharType character)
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

// output = output x multiplier + addend over the first used digits, which
// grow by one when a carry comes out of the top.
static size_t multiplyAdd(DigitSpan output, size_t used, Digit multiplier, Digit addend)
{
    Digit carry = addend;
    for (size_t i = 0; i < used; ++i) {
        DoubleDigit product = static_cast<DoubleDigit>(output[i]) * multiplier + carry;
        output[i] = static_cast<Digit>(product);
        carry = static_cast<Digit>(product >> 64);
    }
    if (carry) {
        RELEASE_ASSERT(used < output.size());
        output[used++] = carry;
    }
    return used;
}

template<typename CharType>
bool parseDigitChunks(BigIntKernelContext* context, DigitSpan output, std::span<const CharType> characters, unsigned radix, unsigned charsPerChunk, uint64_t chunkMultiplier)
{
    size_t length = characters.size();
    size_t chunkCount = (charsPerChunk + length - 1) / charsPerChunk;
    Vector<uint64_t> chunks;
    chunks.grow(chunkCount);
    uint64_t lastMultiplier = 1;
    for (size_t chunk = 0, position = 0; chunk < chunkCount; ++chunk) {
        size_t count = std::min<size_t>(charsPerChunk, length - position);
        uint64_t value = 0;
        uint64_t multiplier = 1;
        for (size_t i = 0; i < count; ++i) {
            unsigned characterValue = chunkCharacterValue(characters[position + i]);
            if (characterValue >= radix)
                return false;
            value = value * radix + characterValue;
            multiplier *= radix;
        }
        position += count;
        chunks[chunk] = value;
        lastMultiplier = multiplier;
    }

    // Stand-in for the divide-and-conquer combination of the radix
    // conversion work: one multiply-add of the whole value per chunk, the
    // same digits in quadratic time.
    output.clearFrom(0);
    size_t used = 0;
    for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
        Digit multiplier = chunk + 1 == chunkCount ? lastMultiplier : chunkMultiplier;
        used = multiplyAdd(output, used, multiplier, chunks[chunk]);
        context->countWork(used + 1);
        if (context->isInterrupted())
            return true;
    }
    return true;
}

template bool parseDigitChunks<LChar>(BigIntKernelContext*, DigitSpan, std::span<const LChar>, unsigned, unsigned, uint64_t);
template bool parseDigitChunks<UChar>(BigIntKernelContext*, DigitSpan, std::span<const UChar>, unsigned, unsigned, uint64_t);

} // namespace ZVN
