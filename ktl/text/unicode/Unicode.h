#pragma once

// The project's own Unicode transcoding layer: validation and conversion
// between UTF-8, UTF-16 and Latin-1. Scalar code with word-at-a-time ASCII
// fast paths. Conversions write into caller buffers sized by the caller.

#include "ktl/text/CharacterTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KTL::Unicode {

// Every byte below 0x80: 128 bytes at a time while that many remain, then
// 16 at a time, then byte by byte.
bool isASCII(std::span<const LChar>);
bool isASCII(std::span<const UChar>);
// Every 16-bit unit below 0x100 (8 units at a time, then one by one).
bool isLatin1(std::span<const UChar>);

// Well-formed UTF-16: every lead surrogate followed by a trail, no trail
// without a lead.
bool validateUTF16(std::span<const UChar>);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequences.
bool validateUTF8(std::span<const LChar>);
// The number of UTF-16 units well-formed UTF-8 decodes to (input assumed
// valid).
size_t utf16LengthFromUTF8(std::span<const LChar>);

// Validating UTF-8 to UTF-16 (little-endian, the machine's order) conversion.
// Returns the number of units written, or 0 when the input is ill-formed
// (callers tell that apart from empty input themselves). `output` must have
// room for one unit per input byte.
size_t convertUTF8ToUTF16LE(const LChar* input, size_t length, UChar* output);
inline size_t convertUTF8ToUTF16LE(const char* input, size_t length, char16_t* output)
{
    return convertUTF8ToUTF16LE(reinterpret_cast<const LChar*>(input), length, output);
}

// Latin-1 to UTF-16 widening; returns the number of units written.
size_t convertLatin1ToUTF16(std::span<const LChar> input, UChar* output);

} // namespace KTL::Unicode
