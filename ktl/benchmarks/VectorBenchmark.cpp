#include "ktl/containers/Vector.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Appends n words to a fresh vector: the inline path plus every growth step.
void appendWords(benchmark::State& state)
{
    size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        KTL::Vector<uint64_t> vector;
        for (size_t i = 0; i < count; ++i)
            vector.append(i);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(appendWords)->Arg(16)->Arg(1000)->Arg(100000);

// The inline path alone: the buffer is reserved up front.
void appendWordsReserved(benchmark::State& state)
{
    size_t count = static_cast<size_t>(state.range(0));
    KTL::Vector<uint64_t> vector;
    vector.reserveCapacity(count);
    for (auto _ : state) {
        vector.shrink(0);
        for (size_t i = 0; i < count; ++i)
            vector.append(i);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(appendWordsReserved)->Arg(1000)->Arg(100000);

void appendBytesWithInlineStorage(benchmark::State& state)
{
    size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        KTL::Vector<uint8_t, 256> vector;
        for (size_t i = 0; i < count; ++i)
            vector.append(static_cast<uint8_t>(i));
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(appendBytesWithInlineStorage)->Arg(200)->Arg(4000);

// Elements that are moved one by one when the buffer grows.
void appendStrings(benchmark::State& state)
{
    size_t count = static_cast<size_t>(state.range(0));
    std::string text(32, 'x');
    for (auto _ : state) {
        KTL::Vector<std::string> vector;
        for (size_t i = 0; i < count; ++i)
            vector.append(text);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(appendStrings)->Arg(1000);

} // namespace
