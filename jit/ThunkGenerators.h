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

// The thunks of the cache's fixed kinds that are not inline-cache handlers
// (ThunkGenerators.cpp). Each embeds the addresses of one VM unless it takes
// none.
//
// Stand-ins among them: the polymorphic call thunks only jump to the
// interpreter's default call trampoline and the virtual call thunks to the
// interpreter's virtual call trampoline of their call kind; neither searches
// a stub or an executable itself yet.
CodeRef polymorphicCallThunkGenerator(bool isClosureCall, bool noCount);
CodeRef opRetHandlerThunkGenerator();
CodeRef handleExceptionGenerator(VM&);
CodeRef popThunkStackPreservesAndHandleExceptionGenerator(VM&);
CodeRef checkExceptionGenerator(VM&);
CodeRef throwExceptionFromCallGenerator(VM&);
CodeRef throwExceptionFromCallSlowPathGenerator(VM&);
CodeRef throwStackOverflowGenerator(VM&);
CodeRef throwOutOfMemoryErrorGenerator(VM&);
// Called by a near call from baseline code with the bytecode offset in ecx.
CodeRef slowPathCallThunkGenerator(VM&, const void* slowPathFunction);
CodeRef virtualCallThunkGenerator(VM&, unsigned callKind, unsigned specialization);

enum class NativeFunctionType : uint8_t {
    HostFunction = 0,
    InternalFunction = 1,
};
enum class NativeEntryType : uint8_t {
    ByCall = 0,
    TailWithSavedTags = 1,
    TailWithoutSavedTags = 2,
};
// Turns the JavaScript frame into a host frame, calls the native function
// (global object, frame) and returns its result, or unwinds when it threw.
CodeRef nativeCallTrampolineGenerator(VM&, NativeFunctionType, CodeSpecializationKind, NativeEntryType, bool tellDebugger);

// Where the code block keeps the address of its first bytecode instruction,
// which the slow-path call thunk reads. Fixed here until the code block's
// layout exists.
constexpr int32_t codeBlockInstructionsBaseOffset = 16;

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
