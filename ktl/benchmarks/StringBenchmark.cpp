#include "ktl/text/StringBuilder.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/text/unicode/Unicode.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_StringHash8Bit(benchmark::State& state)
{
    std::string text(static_cast<size_t>(state.range(0)), 'k');
    std::span<const LChar> bytes(reinterpret_cast<const LChar*>(text.data()), text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(StringHasher::computeHash8Bit(bytes));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StringHash8Bit)->Arg(8)->Arg(16)->Arg(48)->Arg(1024);

void BM_StringHash16BitLatin1(benchmark::State& state)
{
    std::u16string text(static_cast<size_t>(state.range(0)), u'k');
    std::span<const UChar> units(text.data(), text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(StringHasher::computeHash16Bit(units));
}
BENCHMARK(BM_StringHash16BitLatin1)->Arg(8)->Arg(48)->Arg(1024);

void BM_StringCreateAndRelease(benchmark::State& state)
{
    std::string text(static_cast<size_t>(state.range(0)), 'c');
    std::span<const LChar> bytes(reinterpret_cast<const LChar*>(text.data()), text.size());
    for (auto _ : state) {
        String string = StringImpl::create(bytes);
        benchmark::DoNotOptimize(string.impl());
    }
}
BENCHMARK(BM_StringCreateAndRelease)->Arg(8)->Arg(100);

void BM_StringBuilderAppendCharacters(benchmark::State& state)
{
    for (auto _ : state) {
        StringBuilder builder;
        for (int i = 0; i < state.range(0); ++i)
            builder.append(static_cast<LChar>('a' + i % 26));
        benchmark::DoNotOptimize(builder.toString().impl());
    }
}
BENCHMARK(BM_StringBuilderAppendCharacters)->Arg(16)->Arg(1000);

void BM_MakeString(benchmark::State& state)
{
    String name(std::span<const LChar>(reinterpret_cast<const LChar*>("someFunction"), 12));
    for (auto _ : state)
        benchmark::DoNotOptimize(makeString("function "_s, name, "() { [native code] }"_s).impl());
}
BENCHMARK(BM_MakeString);

void BM_FromUTF8(benchmark::State& state)
{
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0)))
        text += state.range(1) ? "caf\xc3\xa9 " : "plain ";
    for (auto _ : state)
        benchmark::DoNotOptimize(String::fromUTF8(text.data(), text.size()).impl());
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_FromUTF8)->Args({ 1000, 0 })->Args({ 1000, 1 })->Args({ 100000, 1 });

} // namespace
