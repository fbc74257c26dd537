#include "runtime/global/JSGlobalObjectFunctions.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace ZVN {
namespace {

StringView view8(const std::string& text)
{
    return StringView(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

void runConversions(benchmark::State& state, const std::vector<std::string>& texts)
{
    std::vector<StringView> views;
    for (const std::string& text : texts)
        views.push_back(view8(text));
    for (auto _ : state) {
        for (StringView view : views)
            benchmark::DoNotOptimize(jsToNumber(view));
    }
    state.SetItemsProcessed(state.iterations() * views.size());
}

// Lengths 0 to 2: answered before any scanning.
void BM_StringToNumberShort(benchmark::State& state)
{
    runConversions(state, { "", "7", " ", "x", "-0", "-5", "42" });
}
BENCHMARK(BM_StringToNumberShort);

void BM_StringToNumberDecimal(benchmark::State& state)
{
    runConversions(state, { "  12.5  ", "1e3", "-0.000123", "3.141592653589793", "12px" });
}
BENCHMARK(BM_StringToNumberDecimal);

// Non-decimal prefixes below 2^53, and long ones that are read again exactly.
void BM_StringToNumberNonDecimal(benchmark::State& state)
{
    runConversions(state, { "0x1F", "0b101", "0o17", "0x1fffffffffffff" });
}
BENCHMARK(BM_StringToNumberNonDecimal);

void BM_StringToNumberLongHexadecimal(benchmark::State& state)
{
    runConversions(state, { "0x1f322c755ea8c2b", "0x" + std::string(64, 'f') });
}
BENCHMARK(BM_StringToNumberLongHexadecimal);

} // namespace
} // namespace ZVN
