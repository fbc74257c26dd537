#pragma once

// Where each argument of a signature travels under a platform calling
// convention, how large the outgoing stack argument area is, and in which
// register class the result returns. All four layouts (Win64, System V
// x86-64, AAPCS64 with 8-byte stack slots or with natural packing) are
// computed exactly, whatever the host.

#include "ffi/FFIType.h"
#include "ktl/containers/Vector.h"

#include <cstdint>

namespace ZVN::FFI {

class Signature;

enum class CallingConvention : uint8_t {
    SysV64 = 0,
    AAPCS64 = 1,
    Win64 = 2,
};

struct ArgLocation {
    enum class Kind : uint8_t {
        Gpr = 0,
        Fpr = 1,
        Stack = 2,
    };

    Kind kind;
    // Position in the convention's argument registers of that class; 0 on the stack.
    uint8_t regIndex;
    // From the stack pointer at the call instruction; 0 in a register.
    int32_t stackOffset;
    Type type;
};

struct CallLayout {
    CallingConvention cc;
    Vector<ArgLocation, 8> arguments;
    // Of the outgoing argument area, a multiple of 16.
    uint32_t stackSize;
    ArgClass returnClass;
    // Only ever set for AAPCS64.
    bool naturalPacking;
};

// Which end of a call a layout is asked for. Both ends see the same
// locations; the receiving end finds stack arguments through
// incomingStackOffset.
enum class CallSide : uint8_t {
    Calling,
    Receiving,
};

// One pass over the argument types; no allocation up to 8 arguments. A
// convention outside the enumeration ends the process.
CallLayout computeCallLayout(CallingConvention, bool naturalPacking, const Signature&, CallSide = CallSide::Calling);
// The same without packing.
inline CallLayout computeCallLayout(CallingConvention cc, const Signature& signature, CallSide side = CallSide::Calling)
{
    return computeCallLayout(cc, false, signature, side);
}

// A stack argument's offset from the callee's frame pointer once the callee
// has pushed it: past the return address and the saved frame pointer. Ends
// the process for an index out of range or an argument in a register.
uint32_t incomingStackOffset(const CallLayout&, unsigned argumentIndex);

} // namespace ZVN::FFI
