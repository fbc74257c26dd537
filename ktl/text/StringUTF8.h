#pragma once

// Turning the characters of a string into bytes: UTF-8 (failing softly with
// an error, or crashing) and lossy printable ASCII. The soft forms never end
// the process on bad or oversized input; they answer a Utf8ConversionError
// and leave the reaction to the caller.
//
// This header does not include String.h, so that the string headers may
// include it.

#include "ktl/text/CString.h"

#include <cstdint>
#include <span>

namespace KTL {

class String;
template<typename T, size_t inlineCapacity>
class Vector;

enum class Utf8ConversionError : uint8_t {
    // The input is too long for the conversion's size limits.
    OutOfMemory = 0,
    // Strict mode met an unpaired surrogate.
    InvalidSource = 1,
};

// What becomes of unpaired surrogates in 16-bit text.
enum class Utf8ConversionMode : uint8_t {
    // Each one becomes U+FFFD (EF BF BD).
    Default = 0,
    // The conversion fails with InvalidSource.
    Strict = 1,
    // As Default.
    Replacing = 2,
};

using UTF8ConversionResult = Expected<CString, Utf8ConversionError>;

// Latin-1 characters as UTF-8: bytes below 0x80 are copied, the others take
// two bytes. 2^30 characters or more give OutOfMemory.
[[nodiscard]] UTF8ConversionResult tryGetUTF8FromLatin1(std::span<const LChar>);
// UTF-16 code units as UTF-8. Text whose UTF-8 form would reach 2^31 bytes
// gives OutOfMemory.
[[nodiscard]] UTF8ConversionResult tryGetUTF8FromUTF16(std::span<const UChar>, Utf8ConversionMode = Utf8ConversionMode::Default);

// The text of a String as UTF-8; the null String gives the empty CString.
// A failed conversion ends the process.
CString utf8(const String&, Utf8ConversionMode = Utf8ConversionMode::Default);

// One byte per code unit: NUL and 0x20-0x7F are kept, every other unit
// becomes '?', in 8-bit and 16-bit text alike. The null String counts as
// empty text.
CString toLossyASCII(const String&);
CString toLossyASCII(std::span<const LChar>);
CString toLossyASCII(std::span<const UChar>);

namespace UTF8ConversionDetail {

// The conversions' working buffer: short conversions stay in its inline
// storage; longer ones use one heap block of exactly the needed size.
constexpr size_t workingBufferInlineCapacity = 1024;
using WorkingBuffer = Vector<char, workingBufferInlineCapacity>;

// The conversions above over a buffer the caller provides, so that tests can
// see where the bytes were converted.
UTF8ConversionResult convertLatin1(std::span<const LChar>, WorkingBuffer&);
UTF8ConversionResult convertUTF16(std::span<const UChar>, Utf8ConversionMode, WorkingBuffer&);

} // namespace UTF8ConversionDetail

} // namespace KTL

using KTL::tryGetUTF8FromLatin1;
using KTL::tryGetUTF8FromUTF16;
using KTL::Utf8ConversionError;
using KTL::Utf8ConversionMode;
