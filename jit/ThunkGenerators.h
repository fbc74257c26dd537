#pragma once

// Generators of the JIT's shared call thunks.
//
// Stand-in until the JIT's thunk cache exists: "DefaultCall" and
// "UnlinkedCall" only jump to the interpreter's default and unlinked call
// trampolines.

#include "assembler/MacroAssembler.h"
#include "llint/LLIntData.h"

namespace ZVN {

inline void defaultCallGenerator(MacroAssembler& jit)
{
    jit.move(MacroAssembler::TrustedImm64(reinterpret_cast<int64_t>(LLInt::getCodePtr(llint_default_call_trampoline))), X86Registers::r11);
    jit.farJump(X86Registers::r11);
}

inline void unlinkedCallGenerator(MacroAssembler& jit)
{
    jit.move(MacroAssembler::TrustedImm64(reinterpret_cast<int64_t>(LLInt::getCodePtr(llint_unlinked_call_trampoline))), X86Registers::r11);
    jit.farJump(X86Registers::r11);
}

} // namespace ZVN
