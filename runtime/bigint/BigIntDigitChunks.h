#pragma once

// Long digit strings in a radix that is not a power of two become a
// magnitude through chunks: every run of charsPerChunk characters (the most
// that always fits 64 bits) is read as one 64-bit value, and the chunk
// values are then combined into the digits.

#include "runtime/bigint/BigIntMultiplication.h"

#include <span>

namespace ZVN {

// Reads characters (digits only: no sign, prefix or white space) in radix
// (2 to 36, not a power of two) into output, least significant digit first,
// every digit of output written (high ones zero); output must hold the
// value. False, with nothing written, at the first character that is no
// digit of the radix. chunkMultiplier is radix^charsPerChunk. A long run
// services the VM's traps through the context; when it comes back
// interrupted the digits are incomplete.
template<typename CharType>
bool parseDigitChunks(BigIntKernelContext*, DigitSpan output, std::span<const CharType> characters, unsigned radix, unsigned charsPerChunk, uint64_t chunkMultiplier);

} // namespace ZVN
