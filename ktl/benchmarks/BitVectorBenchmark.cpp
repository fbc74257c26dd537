#include "ktl/containers/BitVector.h"
#include "ktl/containers/FastBitVector.h"
#include "ktl/containers/TinyPointerSet.h"

#include <benchmark/benchmark.h>

namespace {

// Sets and tests bits of a vector of range(0) bits: the inline word below 64,
// the out-of-line words above.
void bitVectorSetAndGet(benchmark::State& state)
{
    size_t bits = static_cast<size_t>(state.range(0));
    BitVector vector(bits);
    for (auto _ : state) {
        for (size_t i = 0; i < bits; i += 3)
            vector.set(i);
        size_t count = 0;
        for (size_t i = 0; i < bits; ++i)
            count += vector.get(i);
        benchmark::DoNotOptimize(count);
        vector.clearAll();
    }
    state.SetItemsProcessed(state.iterations() * bits);
}
BENCHMARK(bitVectorSetAndGet)->Arg(63)->Arg(1024);

// Sets increasing bits of a fresh vector: every 64 bits the storage grows.
void bitVectorGrowBySetting(benchmark::State& state)
{
    size_t bits = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        BitVector vector;
        for (size_t i = 0; i < bits; ++i)
            vector.set(i);
        benchmark::DoNotOptimize(vector.bitsOrPointer());
    }
    state.SetItemsProcessed(state.iterations() * bits);
}
BENCHMARK(bitVectorGrowBySetting)->Arg(1024);

void bitVectorIterate(benchmark::State& state)
{
    BitVector vector(4096);
    for (size_t i = 0; i < 4096; i += 7)
        vector.set(i);
    for (auto _ : state) {
        size_t sum = 0;
        for (size_t bit : vector)
            sum += bit;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(bitVectorIterate);

// One liveness step: merge a successor's set, then test for a change.
void fastBitVectorMerge(benchmark::State& state)
{
    size_t bits = static_cast<size_t>(state.range(0));
    FastBitVector a(bits);
    FastBitVector b(bits);
    for (size_t i = 0; i < bits; i += 5)
        b.set(i);
    for (auto _ : state) {
        a.clearAll();
        benchmark::DoNotOptimize(a.merge(b));
        benchmark::DoNotOptimize(a.merge(b));
    }
    state.SetBytesProcessed(state.iterations() * 2 * b.arrayLength() * sizeof(uint32_t));
}
BENCHMARK(fastBitVectorMerge)->Arg(256)->Arg(8192);

struct alignas(8) Thing {
    uint64_t value;
};

// Builds a set of range(0) elements and tests them all: one element stays in
// the word, more make a list.
void tinyPointerSetAddAndContains(benchmark::State& state)
{
    static Thing things[16];
    int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TinyPointerSet<const Thing*> set;
        for (int i = 0; i < count; ++i)
            set.add(&things[i]);
        int found = 0;
        for (int i = 0; i < count; ++i)
            found += set.contains(&things[i]);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(tinyPointerSetAddAndContains)->Arg(1)->Arg(4)->Arg(12);

} // namespace
