#pragma once

// Code unit types of string text: Latin-1 bytes and UTF-16 units.

#include <cstdint>

namespace KTL {

using LChar = uint8_t;
using UChar = char16_t;
using UChar32 = int32_t;

constexpr bool isASCII(UChar32 c) { return !(c & ~0x7F); }
constexpr bool isLatin1(UChar32 c) { return !(c & ~0xFF); }
constexpr bool isASCIIDigit(UChar32 c) { return static_cast<uint32_t>(c) - '0' < 10; }
constexpr bool isASCIIUpper(UChar32 c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isASCIILower(UChar32 c) { return c >= 'a' && c <= 'z'; }
constexpr UChar32 toASCIILower(UChar32 c) { return c | (isASCIIUpper(c) << 5); }
constexpr bool isLeadSurrogate(UChar32 c) { return (c & 0xFFFFFC00) == 0xD800; }
constexpr bool isTrailSurrogate(UChar32 c) { return (c & 0xFFFFFC00) == 0xDC00; }
constexpr bool isSurrogate(UChar32 c) { return (c & 0xFFFFF800) == 0xD800; }

} // namespace KTL

using KTL::LChar;
using KTL::UChar;
using KTL::UChar32;
