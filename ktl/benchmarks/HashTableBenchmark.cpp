#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<void*> pointerKeys(size_t count)
{
    std::vector<void*> keys;
    for (size_t i = 1; i <= count; ++i)
        keys.push_back(reinterpret_cast<void*>(i * 48));
    return keys;
}

void pointerSetAdd(benchmark::State& state)
{
    auto keys = pointerKeys(state.range(0));
    for (auto _ : state) {
        HashSet<void*> set;
        for (void* key : keys)
            set.add(key);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(pointerSetAdd)->Arg(16)->Arg(1024)->Arg(65536);

void pointerSetContainsHit(benchmark::State& state)
{
    auto keys = pointerKeys(state.range(0));
    HashSet<void*> set;
    for (void* key : keys)
        set.add(key);
    for (auto _ : state) {
        for (void* key : keys)
            benchmark::DoNotOptimize(set.contains(key));
    }
    state.SetItemsProcessed(state.iterations() * keys.size());
}
BENCHMARK(pointerSetContainsHit)->Arg(16)->Arg(1024)->Arg(65536);

void integerMapAddRemoveChurn(benchmark::State& state)
{
    HashMap<uint64_t, uint64_t> map;
    uint64_t next = 1;
    for (; next <= 1000; ++next)
        map.add(next, next);
    for (auto _ : state) {
        map.remove(next - 1000);
        map.add(next, next);
        ++next;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(integerMapAddRemoveChurn);

} // namespace
