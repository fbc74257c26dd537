#include "ktl/number/ExactSum.h"
#include "ktl/number/NumberParsing.h"
#include "ktl/number/NumberToText.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <double-conversion/double-to-string.h>
#include <random>
#include <string>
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

std::vector<std::string> numberTexts()
{
    std::vector<std::string> texts;
    for (double value : randomDoubles(1024)) {
        KTL::LChar buffer[KTL::shortestNumberTextMaximumLength];
        size_t length = sizeof(buffer) - KTL::numberToShortestString(value, buffer).size();
        texts.emplace_back(reinterpret_cast<const char*>(buffer), length);
    }
    return texts;
}

void parseDouble8(benchmark::State& state)
{
    std::vector<std::string> texts = numberTexts();
    size_t index = 0;
    for (auto _ : state) {
        const std::string& text = texts[index++ & 1023];
        size_t length;
        benchmark::DoNotOptimize(KTL::parseDouble(std::span<const KTL::LChar>(reinterpret_cast<const KTL::LChar*>(text.data()), text.size()), length));
    }
}
BENCHMARK(parseDouble8);

void parseDouble16(benchmark::State& state)
{
    std::vector<std::u16string> texts;
    for (const std::string& text : numberTexts())
        texts.emplace_back(text.begin(), text.end());
    size_t index = 0;
    for (auto _ : state) {
        const std::u16string& text = texts[index++ & 1023];
        size_t length;
        benchmark::DoNotOptimize(KTL::parseDouble(std::span<const KTL::UChar>(text), length));
    }
}
BENCHMARK(parseDouble16);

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
