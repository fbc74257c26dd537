#pragma once

// Conversions between script values and the 64-bit slots of FFI calls. Only
// the double-to-int64 conversion exists so far; the slot writers and readers
// (writeSlotFromJSValue, jsValueFromSlot) come with the object model.

#include "ktl/core/Compiler.h"

#include <cstdint>
#include <emmintrin.h>

namespace ZVN::FFI {

// The processor's truncation toward zero (cvttsd2si). NaN, the infinities
// and every value outside [-2^63, 2^63) give 0x8000000000000000. A C++ cast
// would be undefined there, and compilers fold it differently.
ALWAYS_INLINE int64_t doubleToInt64(double value)
{
    // Keeps the compiler from folding the conversion of a constant by its
    // own rules; the empty statement emits no instruction.
    asm(""
        : "+x"(value));
    return _mm_cvttsd_si64(_mm_set_sd(value));
}

} // namespace ZVN::FFI
