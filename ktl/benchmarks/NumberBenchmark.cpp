#include "ktl/number/ExactSum.h"
#include "ktl/number/NumberToText.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <double-conversion/double-to-string.h>
#include <random>
#include <vector>

namespace {

std::vector<double> randomDoubles(size_t count)
{
    std::mt19937_64 random(1);
    std::vector<double> values;
    while (values.size() < count) {
        uint64_t bits = random();
        double value;
        memcpy(&value, &bits, sizeof(value));
        if (value == value)
            values.push_back(value);
    }
    return values;
}

void shortestString(benchmark::State& state)
{
    std::vector<double> values = randomDoubles(4096);
    KTL::LChar buffer[KTL::shortestNumberTextMaximumLength];
    size_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KTL::numberToShortestString(values[index++ & 4095], buffer).data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(shortestString);

// The library's own shortest mode, for comparison.
void shortestStringReference(benchmark::State& state)
{
    std::vector<double> values = randomDoubles(4096);
    char buffer[32];
    const auto& converter = double_conversion::DoubleToStringConverter::EcmaScriptConverter();
    size_t index = 0;
    for (auto _ : state) {
        double_conversion::StringBuilder builder(buffer, sizeof(buffer));
        converter.ToShortest(values[index++ & 4095], &builder);
        benchmark::DoNotOptimize(builder.Finalize());
    }
}
BENCHMARK(shortestStringReference);

void smallIntegerString(benchmark::State& state)
{
    KTL::LChar buffer[KTL::shortestNumberTextMaximumLength];
    double value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KTL::numberToShortestString(value, buffer).data());
        value = value < 1000 ? value + 1 : 0;
    }
}
BENCHMARK(smallIntegerString);

template<typename Sum>
void preciseSum(benchmark::State& state)
{
    std::vector<double> values = randomDoubles(static_cast<size_t>(state.range(0)));
    for (double& value : values)
        value = value * 0x1p-900;
    for (auto _ : state) {
        Sum sum;
        sum.addList(values);
        benchmark::DoNotOptimize(sum.result());
    }
    state.SetItemsProcessed(state.iterations() * values.size());
}
BENCHMARK_TEMPLATE(preciseSum, KTL::SmallPreciseSum)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK_TEMPLATE(preciseSum, KTL::LargePreciseSum)->Arg(10)->Arg(1000)->Arg(100000);

} // namespace
