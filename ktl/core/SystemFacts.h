#pragma once

// Questions about the machine that the engine asks once and then reuses. Each
// answer is computed on first use and kept for the life of the process.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace KTL {

// The number of processors to plan threads for. The first call decides:
// KTL_numberOfProcessorCores when it holds an unsigned decimal number that
// fits 32 bits (an optional "+", white space around it allowed); when it is set
// but malformed, a warning on standard error and the system's count; otherwise
// the system's count. A count above 0 is kept and returned from then on; a
// count of 0 (or one above INT32_MAX, which reads as negative) is returned but
// not kept, so the next call decides again.
int32_t numberOfProcessorCores();
// Lets the next call of numberOfProcessorCores decide again.
void forgetNumberOfProcessorCoresForTesting();

enum class TrailingCharacters : bool { Disallowed,
    Allowed };
enum class SurroundingWhiteSpace : bool { Disallowed,
    Allowed };

// Reads an unsigned number in `base` (2 to 36; letters of either case stand
// for digits above 9) with one optional leading "+". White space, when
// allowed, is space, tab, line feed, vertical tab, form feed and carriage
// return; it may precede the number and, unless other trailing characters are
// allowed anyway, follow it. No value for a null text, a text without a
// leading digit, a number that does not fit 32 bits, or characters left over
// that are not allowed.
std::optional<uint32_t> parseUnsignedInteger(const char* characters, size_t length, unsigned base, TrailingCharacters, SurroundingWhiteSpace);

// Fills the buffer from the system's random source; ends the process when the
// source fails. There is no weaker fallback.
void fillWithSystemRandomBytes(std::span<uint8_t>);

// The total physical memory in bytes, asked once; 1.5 GiB when the system
// cannot say.
uint64_t ramSize();

// Executes one serializing instruction, so that this processor fetches
// instructions afresh after code another thread changed or released.
void serializeInstructionStream();

} // namespace KTL

using KTL::numberOfProcessorCores;
using KTL::ramSize;
using KTL::serializeInstructionStream;
