#pragma once

// UTF-16 to UTF-8 measurement and conversion, and the scalar conversions
// with explicit result codes. The measuring and converting pair is the fast
// path: it assumes well-formed input and reports failure at the first
// unpaired surrogate. The scalar conversions handle the rest: strict (stop
// at an unpaired surrogate) and replacing (write U+FFFD for it).

#include "ktl/text/CharacterTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KTL::Unicode {

// The UTF-8 length of the units: 1, 2 or 3 bytes for a unit below 0x80,
// 0x800 or 0x10000, and 2 bytes for every surrogate unit, so that a lead and
// trail pair counts its 4 bytes. Exact for well-formed input; an unpaired
// surrogate counts 2 although its replacement U+FFFD takes 3.
size_t utf8LengthFromUTF16(std::span<const UChar>);

enum class TranscodeError : uint8_t {
    None = 0,
    Surrogate = 1,
};

// On success `count` is the number of bytes written; on failure the index of
// the unpaired surrogate that stopped the conversion.
struct TranscodeResult {
    TranscodeError error;
    size_t count;
};

// Converts well-formed UTF-16 into `output`, which must hold
// utf8LengthFromUTF16(input) bytes. Stops with an error at the first unpaired
// surrogate, having written what precedes it.
TranscodeResult convertUTF16ToUTF8WithErrors(std::span<const UChar> input, char* output);

// Result codes of the scalar conversions.
enum class ConversionResultCode : uint8_t {
    Success = 0,
    SourceInvalid = 1,
    TargetExhausted = 2,
};

// `target` points just past the last unit written; `count` is the number of
// units written; `isAllASCII` is set when every converted code point was
// below 0x80.
template<typename TargetCharacter>
struct ConversionResult {
    ConversionResultCode code;
    TargetCharacter* target;
    uint64_t count;
    bool isAllASCII;
};

// UTF-16 to UTF-8. A lead and trail pair is one code point of four bytes;
// any other unit one code point of one to three bytes. The strict form stops
// at the first unpaired surrogate with SourceInvalid; when the target is at
// least utf8LengthFromUTF16 of the source it converts with the fast path
// first. The replacing form writes EF BF BD for each unpaired surrogate. Both
// stop with TargetExhausted, keeping what they wrote, when the next code
// point does not fit.
ConversionResult<char> convertUTF16ToUTF8Strict(std::span<const UChar> source, std::span<char> target);
ConversionResult<char> convertUTF16ToUTF8Replacing(std::span<const UChar> source, std::span<char> target);

// Decodes the code point whose lead byte is at `index` (the caller ensures
// index < length), moving `index` past every byte it accepts. Returns
// invalidCodePoint for ill-formed input: a lead byte of 0x80-0xC1 or above
// 0xF4, a following byte outside the range the well-formed sequences allow
// (not consumed), or bytes that end before the sequence does. Never reads at
// or past `length`.
constexpr uint32_t invalidCodePoint = 0xFFFFFFFF;
uint32_t decodeUTF8CodePoint(const LChar* bytes, size_t length, size_t& index);

// UTF-8 to UTF-16 with each ill-formed byte, and each maximal prefix of a
// sequence that breaks off, written as one U+FFFD. Code points above 0xFFFF
// become surrogate pairs. Stops with TargetExhausted, keeping what it wrote,
// when the next code point does not fit; a target of one unit per source
// byte always suffices.
ConversionResult<UChar> convertUTF8ToUTF16Replacing(std::span<const LChar> source, std::span<UChar> target);

} // namespace KTL::Unicode
