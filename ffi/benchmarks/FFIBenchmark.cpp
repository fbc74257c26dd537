#include "ffi/FFICallLayout.h"
#include "ffi/FFISignature.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using ZVN::FFI::CallingConvention;
using ZVN::FFI::Signature;
using ZVN::FFI::Type;

// A registry hit: hash, one lock, one probe, no allocation.
void internExistingSignature(benchmark::State& state)
{
    std::vector<Type> arguments { Type::Int32, Type::Double, Type::Pointer, Type::Int64 };
    auto kept = Signature::tryCreate(arguments, Type::Double);
    for (auto _ : state)
        benchmark::DoNotOptimize(Signature::tryCreate(arguments, Type::Double));
}
BENCHMARK(internExistingSignature);

void computeCallLayouts(benchmark::State& state)
{
    std::vector<Type> arguments(static_cast<size_t>(state.range(0)), Type::Int32);
    auto signature = Signature::tryCreate(arguments, Type::Int64);
    for (auto _ : state) {
        for (auto cc : { CallingConvention::SysV64, CallingConvention::AAPCS64, CallingConvention::Win64 })
            benchmark::DoNotOptimize(ZVN::FFI::computeCallLayout(cc, true, *signature));
    }
}
BENCHMARK(computeCallLayouts)->Arg(2)->Arg(8)->Arg(32);

} // namespace
