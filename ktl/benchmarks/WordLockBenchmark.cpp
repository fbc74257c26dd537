#include "ktl/threading/WordLock.h"

#include <benchmark/benchmark.h>

namespace {

WordLock s_lock;
uint64_t s_counter;

void BM_WordLockUncontended(benchmark::State& state)
{
    WordLock lock;
    uint64_t counter = 0;
    for (auto _ : state) {
        lock.lock();
        benchmark::DoNotOptimize(++counter);
        lock.unlock();
    }
}
BENCHMARK(BM_WordLockUncontended);

void BM_WordLockContended(benchmark::State& state)
{
    for (auto _ : state) {
        s_lock.lock();
        benchmark::DoNotOptimize(++s_counter);
        s_lock.unlock();
    }
}
BENCHMARK(BM_WordLockContended)->ThreadRange(1, 8)->UseRealTime();

} // namespace
