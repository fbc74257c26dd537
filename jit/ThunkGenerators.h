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
#include "runtime/function/Intrinsic.h"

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

// The intrinsics that have a specialised host-call thunk: intrinsic and
// generator.
// clang-format off
#define ZVN_FOR_EACH_INTRINSIC_THUNK_GENERATOR(macro) \
    macro(AbsIntrinsic, absIntrinsicThunkGenerator) \
    macro(SqrtIntrinsic, sqrtIntrinsicThunkGenerator) \
    macro(Clz32Intrinsic, clz32IntrinsicThunkGenerator) \
    macro(CharCodeAtIntrinsic, charCodeAtIntrinsicThunkGenerator) \
    macro(CharAtIntrinsic, charAtIntrinsicThunkGenerator) \
    macro(FromCharCodeIntrinsic, fromCharCodeIntrinsicThunkGenerator) \
    macro(FromCodePointIntrinsic, fromCodePointIntrinsicThunkGenerator) \
    macro(GlobalIsFiniteIntrinsic, globalIsFiniteIntrinsicThunkGenerator) \
    macro(GlobalIsNaNIntrinsic, globalIsNaNIntrinsicThunkGenerator) \
    macro(FloorIntrinsic, floorIntrinsicThunkGenerator) \
    macro(CeilIntrinsic, ceilIntrinsicThunkGenerator) \
    macro(RoundIntrinsic, roundIntrinsicThunkGenerator) \
    macro(ExpIntrinsic, expIntrinsicThunkGenerator) \
    macro(LogIntrinsic, logIntrinsicThunkGenerator) \
    macro(ObjectIsIntrinsic, objectIsIntrinsicThunkGenerator) \
    macro(StringConstructorIntrinsic, stringConstructorIntrinsicThunkGenerator) \
    macro(StringPrototypeAtIntrinsic, stringPrototypeAtIntrinsicThunkGenerator) \
    macro(StringPrototypeCodePointAtIntrinsic, stringPrototypeCodePointAtIntrinsicThunkGenerator) \
    macro(NumberIsFiniteIntrinsic, numberIsFiniteIntrinsicThunkGenerator) \
    macro(NumberIsNaNIntrinsic, numberIsNaNIntrinsicThunkGenerator) \
    macro(NumberIsSafeIntegerIntrinsic, numberIsSafeIntegerIntrinsicThunkGenerator) \
    macro(NumberConstructorIntrinsic, numberConstructorIntrinsicThunkGenerator) \
    macro(IMulIntrinsic, iMulIntrinsicThunkGenerator) \
    macro(RandomIntrinsic, randomIntrinsicThunkGenerator) \
    macro(ToIntegerOrInfinityIntrinsic, toIntegerOrInfinityIntrinsicThunkGenerator) \
    macro(ToLengthIntrinsic, toLengthIntrinsicThunkGenerator) \
    macro(TruncIntrinsic, truncIntrinsicThunkGenerator) \
    macro(BoundFunctionCallIntrinsic, boundFunctionCallIntrinsicThunkGenerator) \
    macro(RemoteFunctionCallIntrinsic, remoteFunctionCallIntrinsicThunkGenerator) \
    macro(WasmFunctionIntrinsic, wasmFunctionIntrinsicThunkGenerator)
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
