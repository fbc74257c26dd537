#pragma once

// Invoke thunks: generated code, one per signature, that calls a native
// function with its arguments taken from an array of 64-bit slots under the
// platform's calling convention and stores the result into the slot after the
// last argument, in the slot form of the return type. Every way the engine
// calls native code goes through one.

#include "assembler/ExecutableAllocator.h"
#include "assembler/MacroAssembler.h"
#include "ffi/FFIType.h"

#include <cstdint>

namespace ZVN {
class LinkBuffer;
}

namespace ZVN::FFI {

class Signature;

// Finalises linked FFI code under its plain name, or, when dumpDisassembly,
// dumpFFIDisassembly or logJIT holds, under the formatted name (format with
// the signature text), printing the disassembly with either dump option.
CodeRef finalizeFFICode(LinkBuffer&, const Signature&, const char* plainName, size_t plainNameLength, const char* format);

// A thunk's entry, called with the System V convention: the native target and
// the slot array. Slots 0 to n-1 hold the arguments, slot n receives the
// result (left as it was for void).
using InvokeThunk = void (*)(void* target, uint64_t* slots);

// Fresh code for the signature, owned by the returned reference; an empty
// reference when no executable memory could be had. Caches nothing.
CodeRef generateInvokeThunk(const Signature&);

// The slot form of an integer or Bool value in reg, as every FFI code
// generator stores it: the narrow integer types sign- or zero-extended to 64
// bits from their width, Bool as 0 or 1 from its low byte. Other types are
// left as they are.
void emitSlotFormOfInteger(MacroAssembler&, Type, RegisterID);

// System V's argument registers, in order: where invoke thunks put native
// arguments and callback thunks find them.
inline constexpr X86Registers::RegisterID sysVArgumentGPRs[] = {
    X86Registers::rdi,
    X86Registers::rsi,
    X86Registers::rdx,
    X86Registers::rcx,
    X86Registers::r8,
    X86Registers::r9,
};
inline constexpr X86Registers::XMMRegisterID sysVArgumentFPRs[] = {
    X86Registers::xmm0,
    X86Registers::xmm1,
    X86Registers::xmm2,
    X86Registers::xmm3,
    X86Registers::xmm4,
    X86Registers::xmm5,
    X86Registers::xmm6,
    X86Registers::xmm7,
};

// Deliberate generator faults, so that tests can show that the checks of
// generated thunks catch them. Never set outside tests.
enum class InvokeThunkFlawForTesting : uint8_t {
    None,
    // An i32 result is stored as its low 32 bits only.
    Int32ResultLowHalfOnly,
};
void setInvokeThunkFlawForTesting(InvokeThunkFlawForTesting);

} // namespace ZVN::FFI
