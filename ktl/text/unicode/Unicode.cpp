#include "ktl/text/unicode/Unicode.h"

#include "ktl/text/StringCommon.h"

namespace KTL::Unicode {

static constexpr uint64_t highBitsOfBytes = 0x8080808080808080ull;

bool isASCII(std::span<const LChar> bytes)
{
    const LChar* data = bytes.data();
    size_t length = bytes.size();
    size_t i = 0;
    // Accumulate a whole block before testing, so the common all-ASCII case
    // takes one branch per 128 bytes.
    for (; i + 128 <= length; i += 128) {
        uint64_t accumulated = 0;
        for (size_t k = 0; k < 128; k += 8)
            accumulated |= loadUnaligned<uint64_t>(data + i + k);
        if (accumulated & highBitsOfBytes)
            return false;
    }
    for (; i + 16 <= length; i += 16) {
        uint64_t accumulated = loadUnaligned<uint64_t>(data + i) | loadUnaligned<uint64_t>(data + i + 8);
        if (accumulated & highBitsOfBytes)
            return false;
    }
    for (; i < length; ++i) {
        if (data[i] & 0x80)
            return false;
    }
    return true;
}

bool isASCII(std::span<const UChar> units)
{
    const UChar* data = units.data();
    size_t length = units.size();
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        if (loadUnaligned<uint64_t>(data + i) & 0xff80ff80ff80ff80ull)
            return false;
    }
    for (; i < length; ++i) {
        if (data[i] & 0xff80)
            return false;
    }
    return true;
}

bool isLatin1(std::span<const UChar> units)
{
    return charactersAreAllLatin1(units.data(), units.size());
}

bool validateUTF16(std::span<const UChar> units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        UChar unit = units[i];
        if (!isSurrogate(unit))
            continue;
        if (!isLeadSurrogate(unit) || i + 1 == units.size() || !isTrailSurrogate(units[i + 1]))
            return false;
        ++i;
    }
    return true;
}

namespace {

// Decodes one multi-byte sequence starting at `input[i]` (a lead byte of 0x80
// or above). Returns the sequence length and the code point, or 0 when the
// sequence is ill-formed.
ALWAYS_INLINE unsigned decodeSequence(const LChar* input, size_t length, size_t i, UChar32& codePoint)
{
    LChar lead = input[i];
    size_t remaining = length - i;
    auto isContinuation = [](LChar byte) { return (byte & 0xC0) == 0x80; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (remaining < 2 || !isContinuation(input[i + 1]))
            return 0;
        codePoint = ((lead & 0x1F) << 6) | (input[i + 1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (remaining < 3)
            return 0;
        LChar second = input[i + 1];
        // E0 needs A0-BF (no overlong form), ED needs 80-9F (no surrogates).
        LChar low = lead == 0xE0 ? 0xA0 : 0x80;
        LChar high = lead == 0xED ? 0x9F : 0xBF;
        if (second < low || second > high || !isContinuation(input[i + 2]))
            return 0;
        codePoint = ((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (input[i + 2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (remaining < 4)
            return 0;
        LChar second = input[i + 1];
        // F0 needs 90-BF (no overlong form), F4 needs 80-8F (at most U+10FFFF).
        LChar low = lead == 0xF0 ? 0x90 : 0x80;
        LChar high = lead == 0xF4 ? 0x8F : 0xBF;
        if (second < low || second > high || !isContinuation(input[i + 2]) || !isContinuation(input[i + 3]))
            return 0;
        codePoint = ((lead & 0x07) << 18) | ((second & 0x3F) << 12) | ((input[i + 2] & 0x3F) << 6) | (input[i + 3] & 0x3F);
        return 4;
    }
    // Stray continuation bytes, C0, C1 and F5-FF.
    return 0;
}

} // namespace

bool validateUTF8(std::span<const LChar> bytes)
{
    const LChar* input = bytes.data();
    size_t length = bytes.size();
    size_t i = 0;
    while (i < length) {
        if (i + 8 <= length && !(loadUnaligned<uint64_t>(input + i) & highBitsOfBytes)) {
            i += 8;
            continue;
        }
        if (input[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 codePoint;
        unsigned size = decodeSequence(input, length, i, codePoint);
        if (!size)
            return false;
        i += size;
    }
    return true;
}

size_t utf16LengthFromUTF8(std::span<const LChar> bytes)
{
    // Every byte but continuation bytes starts a unit; four-byte sequences
    // give a surrogate pair.
    size_t count = 0;
    for (LChar byte : bytes) {
        if ((byte & 0xC0) != 0x80)
            ++count;
        if (byte >= 0xF0)
            ++count;
    }
    return count;
}

size_t convertUTF8ToUTF16LE(const LChar* input, size_t length, UChar* output)
{
    UChar* start = output;
    size_t i = 0;
    while (i < length) {
        if (i + 8 <= length) {
            uint64_t word = loadUnaligned<uint64_t>(input + i);
            if (!(word & highBitsOfBytes)) {
                for (size_t k = 0; k < 8; ++k)
                    output[k] = input[i + k];
                output += 8;
                i += 8;
                continue;
            }
        }
        LChar lead = input[i];
        if (lead < 0x80) {
            *output++ = lead;
            ++i;
            continue;
        }
        UChar32 codePoint;
        unsigned size = decodeSequence(input, length, i, codePoint);
        if (!size)
            return 0;
        i += size;
        if (codePoint >= 0x10000) {
            codePoint -= 0x10000;
            *output++ = static_cast<UChar>(0xD800 | (codePoint >> 10));
            *output++ = static_cast<UChar>(0xDC00 | (codePoint & 0x3FF));
        } else
            *output++ = static_cast<UChar>(codePoint);
    }
    return output - start;
}

size_t convertLatin1ToUTF16(std::span<const LChar> input, UChar* output)
{
    copyCharacters(output, input.data(), input.size());
    return input.size();
}

} // namespace KTL::Unicode
