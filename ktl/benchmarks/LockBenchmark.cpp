#include "ktl/threading/Condition.h"
#include "ktl/threading/CountingLock.h"
#include "ktl/threading/Lock.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LockUncontended(benchmark::State& state)
{
    Lock lock;
    uint64_t counter = 0;
    for (auto _ : state) {
        lock.lock();
        benchmark::DoNotOptimize(++counter);
        lock.unlock();
    }
}
BENCHMARK(BM_LockUncontended);

void BM_CountingLockUncontended(benchmark::State& state)
{
    CountingLock lock;
    uint64_t counter = 0;
    for (auto _ : state) {
        lock.lock();
        benchmark::DoNotOptimize(++counter);
        lock.unlock();
    }
}
BENCHMARK(BM_CountingLockUncontended);

void BM_ConditionNotifyWithoutWaiters(benchmark::State& state)
{
    Condition condition;
    for (auto _ : state)
        benchmark::DoNotOptimize(condition.notifyOne());
}
BENCHMARK(BM_ConditionNotifyWithoutWaiters);

Lock s_lock;
uint64_t s_counter;

void BM_LockContended(benchmark::State& state)
{
    for (auto _ : state) {
        s_lock.lock();
        benchmark::DoNotOptimize(++s_counter);
        s_lock.unlock();
    }
}
BENCHMARK(BM_LockContended)->ThreadRange(1, 8)->UseRealTime();

} // namespace
