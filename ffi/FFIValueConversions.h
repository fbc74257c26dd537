#pragma once

// Conversions between script values and the 64-bit slots of FFI calls, and
// the runtime operations that generated FFI code calls for what it does not
// convert inline. Every way the engine calls native code (the generic call
// of a native function object, its inline-cache stub, the optimizing tiers,
// the callback entry) goes through these, so they fix which values each FFI
// type accepts, how numbers are truncated and rounded, and every message.

#include "ffi/FFIType.h"
#include "ktl/core/Compiler.h"
#include "runtime/object/JSValue.h"

#include <cstdint>
#include <emmintrin.h>

namespace ZVN {

class FFIContext;
class FFIScratch;
class JSGlobalObject;
class JSString;

namespace FFI {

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

// The integer the narrow integer types take the low bits of: a double's
// truncation toward zero when it fits in 64 bits, otherwise the mantissa
// field shifted by the exponent when that still reaches the low 32 bits, else
// 0 (NaN and the infinities included). Every double gives its truncation
// modulo 2^32 in the low 32 bits.
int64_t doubleToNarrowIntegerBits(double);
// The four 64-bit integer types: trunc(x) modulo 2^64 as two's complement, 0
// for |x| < 1 and for magnitudes of 2^116 and up (NaN and the infinities).
uint64_t doubleToInt64Bits(double);

} // namespace FFI

// One script value into one argument slot for the type. False when an
// exception is pending (the slot is then undefined). The scratch area holds
// the bytes of cstring strings; it is null for a callback's result, where a
// string is refused.
bool writeSlotFromJSValue(JSGlobalObject*, FFIContext&, FFI::Type, JSValue, uint64_t& slot, FFIScratch*);

// A deliberate conversion fault, so that tests can show that korvel's
// conversion checks catch one. Never set outside tests.
enum class ValueConversionFlawForTesting : uint8_t {
    None,
    // An i32 argument is zero-extended instead of sign-extended.
    Int32ZeroExtends,
};
void setValueConversionFlawForTesting(ValueConversionFlawForTesting);

// One result slot into a script value. The empty value, with the
// out-of-memory error pending, only when a big integer cannot be allocated.
JSValue jsValueFromSlot(JSGlobalObject*, FFI::Type, uint64_t slot);

// The runtime operations of generated FFI code (System V registers). Each
// records its caller's frame as the VM's top call frame and reports a pending
// exception by returning the VM's exception slot.
struct FFIValueAndException {
    EncodedJSValue value;
    EncodedJSValue exception;
};
extern "C" {
EncodedJSValue operationFFIEnter(JSGlobalObject*);
EncodedJSValue operationFFIWriteSlot(JSGlobalObject*, FFIContext*, uint32_t type, EncodedJSValue, uint64_t* slot);
FFIValueAndException operationFFISlotToJS(JSGlobalObject*, uint32_t type, uint64_t slot, uint32_t leave);
EncodedJSValue operationFFILeave(JSGlobalObject*);
}

} // namespace ZVN
