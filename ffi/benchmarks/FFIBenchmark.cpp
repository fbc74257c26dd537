#include "assembler/ExecutableAllocator.h"
#include "ffi/FFICallLayout.h"
#include "ffi/FFIInvokeThunk.h"
#include "ffi/FFISignature.h"
#include "ffi/NativeFixtures.h"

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

void* cachedInvokeEntry(std::vector<Type> arguments, Type returnType)
{
    if (!ZVN::ExecutableAllocator::pool())
        ZVN::ExecutableAllocator::initialize();
    return Signature::tryCreate(arguments, returnType)->ensureInvokeThunk();
}

// The published entry: one acquire load, no lock.
void ensureCachedInvokeThunk(benchmark::State& state)
{
    auto signature = Signature::tryCreate(std::vector<Type> { Type::Int64, Type::Int64 }, Type::Int64);
    cachedInvokeEntry({ Type::Int64, Type::Int64 }, Type::Int64);
    for (auto _ : state)
        benchmark::DoNotOptimize(signature->ensureInvokeThunk());
}
BENCHMARK(ensureCachedInvokeThunk);

// A call through the thunk against the same call made directly.
void callThroughInvokeThunk(benchmark::State& state)
{
    auto thunk = reinterpret_cast<ZVN::FFI::InvokeThunk>(cachedInvokeEntry({ Type::Int64, Type::Int64 }, Type::Int64));
    uint64_t slots[3] = { 40, 2, 0 };
    for (auto _ : state) {
        thunk(reinterpret_cast<void*>(ffi_add_i64), slots);
        benchmark::DoNotOptimize(slots[2]);
    }
}
BENCHMARK(callThroughInvokeThunk);

void callDirectly(benchmark::State& state)
{
    auto* volatile function = ffi_add_i64;
    for (auto _ : state)
        benchmark::DoNotOptimize(function(40, 2));
}
BENCHMARK(callDirectly);

// Ten arguments, four of them on the stack.
void callThroughInvokeThunkWithStackArguments(benchmark::State& state)
{
    auto thunk = reinterpret_cast<ZVN::FFI::InvokeThunk>(cachedInvokeEntry(std::vector<Type>(10, Type::Int32), Type::Int64));
    uint64_t slots[11] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0 };
    for (auto _ : state) {
        thunk(reinterpret_cast<void*>(ffi_sum_i32_x10), slots);
        benchmark::DoNotOptimize(slots[10]);
    }
}
BENCHMARK(callThroughInvokeThunkWithStackArguments);

} // namespace
