#pragma once

// Generators of the JIT's shared call thunks, and the specialised thunks of
// host functions with an intrinsic together with the table that picks them.
//
// Stand-in until the JIT's thunk cache exists: "DefaultCall" and
// "UnlinkedCall" only jump to the interpreter's default and unlinked call
// trampolines, and every intrinsic's generator returns the interpreter's
// generic host call trampoline, the code a host function without an
// intrinsic gets.

#include "assembler/MacroAssembler.h"
#include "jit/JITThunks.h"
#include "llint/LLIntData.h"

#include <array>
#include <cstdint>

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

// The intrinsics that have a specialised host-call thunk: value and
// generator.
// clang-format off
#define ZVN_FOR_EACH_INTRINSIC_THUNK_GENERATOR(macro) \
    macro(1, absIntrinsicThunkGenerator) \
    macro(10, sqrtIntrinsicThunkGenerator) \
    macro(13, clz32IntrinsicThunkGenerator) \
    macro(37, charCodeAtIntrinsicThunkGenerator) \
    macro(38, charAtIntrinsicThunkGenerator) \
    macro(61, fromCharCodeIntrinsicThunkGenerator) \
    macro(62, fromCodePointIntrinsicThunkGenerator) \
    macro(63, globalIsFiniteIntrinsicThunkGenerator) \
    macro(64, globalIsNaNIntrinsicThunkGenerator) \
    macro(66, floorIntrinsicThunkGenerator) \
    macro(67, ceilIntrinsicThunkGenerator) \
    macro(68, roundIntrinsicThunkGenerator) \
    macro(69, expIntrinsicThunkGenerator) \
    macro(71, logIntrinsicThunkGenerator) \
    macro(87, objectIsIntrinsicThunkGenerator) \
    macro(92, stringConstructorIntrinsicThunkGenerator) \
    macro(94, stringPrototypeAtIntrinsicThunkGenerator) \
    macro(95, stringPrototypeCodePointAtIntrinsicThunkGenerator) \
    macro(118, numberIsFiniteIntrinsicThunkGenerator) \
    macro(119, numberIsNaNIntrinsicThunkGenerator) \
    macro(120, numberIsSafeIntegerIntrinsicThunkGenerator) \
    macro(122, numberConstructorIntrinsicThunkGenerator) \
    macro(123, iMulIntrinsicThunkGenerator) \
    macro(124, randomIntrinsicThunkGenerator) \
    macro(127, toIntegerOrInfinityIntrinsicThunkGenerator) \
    macro(128, toLengthIntrinsicThunkGenerator) \
    macro(129, truncIntrinsicThunkGenerator) \
    macro(135, boundFunctionCallIntrinsicThunkGenerator) \
    macro(136, remoteFunctionCallIntrinsicThunkGenerator) \
    macro(252, wasmFunctionIntrinsicThunkGenerator)
// clang-format on

inline CodeRef genericHostCallThunk()
{
    return CodeRef::createSelfManagedCodeRef(CodePtr(LLInt::getCodePtr(llint_native_call_trampoline)));
}

#define ZVN_DEFINE_INTRINSIC_THUNK_GENERATOR(value, name) \
    inline CodeRef name(VM&) { return genericHostCallThunk(); }
ZVN_FOR_EACH_INTRINSIC_THUNK_GENERATOR(ZVN_DEFINE_INTRINSIC_THUNK_GENERATOR)
#undef ZVN_DEFINE_INTRINSIC_THUNK_GENERATOR

// The index of an intrinsic's entry: values 128-255 come first.
constexpr uint8_t intrinsicThunkGeneratorIndex(uint8_t intrinsic) { return static_cast<uint8_t>(intrinsic - 128); }

// Each intrinsic's generator at its index, null for the intrinsics without
// one.
inline constexpr std::array<ThunkGenerator, 256> intrinsicThunkGenerators = [] {
    std::array<ThunkGenerator, 256> table {};
#define ZVN_ADD_INTRINSIC_THUNK_GENERATOR(value, name) table[intrinsicThunkGeneratorIndex(value)] = name;
    ZVN_FOR_EACH_INTRINSIC_THUNK_GENERATOR(ZVN_ADD_INTRINSIC_THUNK_GENERATOR)
#undef ZVN_ADD_INTRINSIC_THUNK_GENERATOR
    return table;
}();

inline ThunkGenerator thunkGeneratorForIntrinsic(uint8_t intrinsic) { return intrinsicThunkGenerators[intrinsicThunkGeneratorIndex(intrinsic)]; }

} // namespace ZVN
