#pragma once

// The text a stack trace gives one frame of script code:
// "name@url:line:column", written in one allocation.

#include "ktl/text/String.h"
#include "ktl/text/StringView.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace ZVN {

// totalLength is the length of the whole text, which the caller measured
// (a mismatch ends the process); is8Bit only when the name and the URL are
// 8-bit. The shared empty string for a total of 0; the null string when the
// text cannot be made (too long for its width, or no memory). A null name
// writes nothing before "@".
String tryMakeString(unsigned totalLength, bool is8Bit, const String& name, StringView url, unsigned line, unsigned column);

// A name given as UTF-8 bytes, then a literal (its length counting the
// terminating zero), a number in decimal and one character: a WebAssembly
// function's "module:wasm-function[7]". Only the valid UTF-8 prefix of the
// name is used. The null string when the length overflows; a literal length
// above 2^31 ends the process.
String tryMakeString(std::span<const char> utf8Name, const char* literal, size_t literalLengthWithZero, uint64_t number, char last);

} // namespace ZVN
