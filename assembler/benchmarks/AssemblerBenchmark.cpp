#include "assembler/MacroAssembler.h"

#include <benchmark/benchmark.h>

namespace {

using namespace ZVN;
using namespace ZVN::X86Registers;
using M = MacroAssembler;

// A mix of the operations a baseline tier emits per bytecode: loads, a
// compare and branch, arithmetic with immediates, a store, a double move.
void emitMixedStream(benchmark::State& state)
{
    size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        MacroAssembler masm;
        M::Label top = masm.label();
        for (size_t i = 0; i < count; ++i) {
            masm.load64(M::Address(rbp, -8 * static_cast<int32_t>(i & 15)), rax);
            M::Jump notInt = masm.branch64(M::Below, rax, r14);
            masm.add32(M::TrustedImm32(static_cast<int32_t>(i)), rax, rcx);
            masm.or64(r14, rcx);
            masm.store64(rcx, M::Address(rbp, -16));
            notInt.link(&masm);
            masm.moveDouble(xmm0, xmm1);
        }
        masm.jump().linkTo(top, &masm);
        benchmark::DoNotOptimize(masm.codeBytes());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(emitMixedStream)->Arg(4)->Arg(256)->Arg(8192);

// Blindable constants: one random step each, an extra instruction for one in 64.
void moveBlindableConstants(benchmark::State& state)
{
    int32_t value = 0x12345678;
    for (auto _ : state) {
        MacroAssembler masm;
        for (int i = 0; i < 64; ++i)
            masm.move(M::Imm32(value++), rax);
        benchmark::DoNotOptimize(masm.codeBytes());
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(moveBlindableConstants);

} // namespace
