#include "runtime/bigint/BigIntFixedKernels.h"
#include "runtime/bigint/BigIntMultiplication.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace ZVN {
namespace {

using Digit = JSBigInt::Digit;

std::vector<Digit> randomDigits(size_t count, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<Digit> digits(count);
    for (Digit& digit : digits)
        digit = random() | 1;
    return digits;
}

template<unsigned n>
void BM_MultiplyDigitsFixed(benchmark::State& state)
{
    std::vector<Digit> a = randomDigits(n, 1);
    std::vector<Digit> b = randomDigits(n, 2);
    Digit product[2 * n];
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(multiplyDigitsFixed<n>(a.data(), b.data(), product));
        benchmark::ClobberMemory();
    }
}

template<unsigned n>
void BM_SquareDigitsFixed(benchmark::State& state)
{
    std::vector<Digit> a = randomDigits(n, 1);
    Digit product[2 * n];
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(squareDigitsFixed<n>(a.data(), product));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_MultiplyDigitsFixed<1>);
BENCHMARK(BM_MultiplyDigitsFixed<2>);
BENCHMARK(BM_MultiplyDigitsFixed<4>);
BENCHMARK(BM_MultiplyDigitsFixed<8>);
BENCHMARK(BM_MultiplyDigitsFixed<16>);
BENCHMARK(BM_SquareDigitsFixed<1>);
BENCHMARK(BM_SquareDigitsFixed<2>);
BENCHMARK(BM_SquareDigitsFixed<4>);
BENCHMARK(BM_SquareDigitsFixed<8>);
BENCHMARK(BM_SquareDigitsFixed<16>);

// Both schoolbook forms at the same lengths, to keep the dispatcher's
// choice between them honest.
template<bool rows>
void BM_Schoolbook(benchmark::State& state)
{
    size_t m = state.range(0);
    size_t n = state.range(1);
    std::vector<Digit> x = randomDigits(m, 3);
    std::vector<Digit> y = randomDigits(n, 4);
    std::vector<Digit> z(m + n);
    for (auto _ : state) {
        DigitSpan output(z.data(), z.size());
        if constexpr (rows)
            multiplySchoolbookRows(output, DigitSpan(x.data(), m), DigitSpan(y.data(), n));
        else
            multiplySchoolbookColumns(output, DigitSpan(x.data(), m), DigitSpan(y.data(), n));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * m * n);
}

void schoolbookLengths(benchmark::internal::Benchmark* benchmark)
{
    for (auto [m, n] : { std::pair { 3, 3 }, { 7, 7 }, { 15, 2 }, { 40, 2 }, { 12, 8 }, { 43, 43 }, { 200, 20 } })
        benchmark->Args({ m, n });
}
BENCHMARK(BM_Schoolbook<false>)->Apply(schoolbookLengths);
BENCHMARK(BM_Schoolbook<true>)->Apply(schoolbookLengths);

void BM_MultiplyDigitSpans(benchmark::State& state)
{
    size_t m = state.range(0);
    size_t n = state.range(1);
    std::vector<Digit> x = randomDigits(m, 5);
    std::vector<Digit> y = randomDigits(n, 6);
    std::vector<Digit> z(m + n);
    BigIntKernelContext context(nullptr);
    for (auto _ : state) {
        multiplyDigitSpans(&context, DigitSpan(z.data(), z.size()), DigitSpan(x.data(), m), DigitSpan(y.data(), n));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * m * n);
}
BENCHMARK(BM_MultiplyDigitSpans)->Args({ 1, 1 })->Args({ 4, 4 })->Args({ 16, 16 })->Args({ 17, 16 })->Args({ 100, 1 })->Args({ 43, 43 });

} // namespace
} // namespace ZVN
