#include "assembler/ExecutableAllocator.h"
#include "assembler/LinkBuffer.h"
#include "runtime/options/Options.h"

#include <benchmark/benchmark.h>

namespace ZVN {
namespace {

void ensurePool()
{
    if (ExecutableAllocator::pool())
        return;
    Options::jitMemoryReservationSize() = 64 * 1024 * 1024;
    ExecutableAllocator::initialize();
}

// One lock hold and a tree search per allocation; the page stays committed
// because another piece keeps it in use.
void allocateAndRelease(benchmark::State& state)
{
    ensurePool();
    auto keeper = ExecutableAllocator::allocate(32, JITCompilationMustSucceed);
    for (auto _ : state) {
        auto handle = ExecutableAllocator::allocate(static_cast<size_t>(state.range(0)), JITCompilationMayFail);
        benchmark::DoNotOptimize(handle.get());
    }
}
BENCHMARK(allocateAndRelease)->Arg(32)->Arg(128)->Arg(1000);

// A small thunk: assemble, place, link and finalise.
void linkSmallThunk(benchmark::State& state)
{
    ensurePool();
    auto keeper = ExecutableAllocator::allocate(32, JITCompilationMustSucceed);
    for (auto _ : state) {
        MacroAssembler masm;
        masm.move(MacroAssembler::TrustedImm32(42), X86Registers::rax);
        masm.ret();
        LinkBuffer linkBuffer(masm, nullptr, LinkBuffer::CodeKind::Thunk, JITCompilationMayFail);
        CodeRef code = linkBuffer.finalize("thunk", 6);
        benchmark::DoNotOptimize(code.code().untaggedPtr());
    }
}
BENCHMARK(linkSmallThunk);

} // namespace
} // namespace ZVN
