// The foundation library's hot paths beside the standard alternative doing the
// same work, registered in pairs (`.../korvel` then `.../standard`) so that a
// ratio can be read from one run. Run with repetitions and interleaving
// (--benchmark_filter=Compare --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true) and compare the medians of
// each pair; scripts/compare-benchmarks.py prints the ratios.

#include "ktl/containers/Vector.h"
#include "ktl/number/NumberParsing.h"
#include "ktl/number/NumberToText.h"
#include "ktl/text/StringBuilder.h"
#include "ktl/text/StringHasher.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <fast_float/fast_float.h>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t appendCount = 1000000;

void CompareVectorAppendOneKorvel(benchmark::State& state)
{
    for (auto _ : state) {
        KTL::Vector<int> vector;
        for (size_t i = 0; i < appendCount; ++i)
            vector.append(static_cast<int>(i));
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * appendCount);
}
BENCHMARK(CompareVectorAppendOneKorvel)->Name("CompareVectorAppendOne/korvel");

void CompareVectorAppendOneStandard(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<int> vector;
        for (size_t i = 0; i < appendCount; ++i)
            vector.push_back(static_cast<int>(i));
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * appendCount);
}
BENCHMARK(CompareVectorAppendOneStandard)->Name("CompareVectorAppendOne/standard");

// Runs of 16 elements appended to one vector until it holds 64k elements.
constexpr size_t spanLength = 16;
constexpr size_t spanCount = 4096;

void CompareVectorAppendSpanKorvel(benchmark::State& state)
{
    int source[spanLength];
    for (size_t i = 0; i < spanLength; ++i)
        source[i] = static_cast<int>(i);
    for (auto _ : state) {
        KTL::Vector<int> vector;
        for (size_t i = 0; i < spanCount; ++i) {
            vector.append(std::span<const int>(source));
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * spanCount * spanLength);
}
BENCHMARK(CompareVectorAppendSpanKorvel)->Name("CompareVectorAppendSpan/korvel");

void CompareVectorAppendSpanStandard(benchmark::State& state)
{
    int source[spanLength];
    for (size_t i = 0; i < spanLength; ++i)
        source[i] = static_cast<int>(i);
    for (auto _ : state) {
        std::vector<int> vector;
        for (size_t i = 0; i < spanCount; ++i) {
            vector.insert(vector.end(), source, source + spanLength);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * spanCount * spanLength);
}
BENCHMARK(CompareVectorAppendSpanStandard)->Name("CompareVectorAppendSpan/standard");

// The append paths alone: one vector kept across iterations, emptied but
// keeping its buffer, so that no growth takes place.
void CompareVectorAppendKeptBufferKorvel(benchmark::State& state)
{
    int source[spanLength];
    for (size_t i = 0; i < spanLength; ++i)
        source[i] = static_cast<int>(i);
    bool spans = state.range(0);
    KTL::Vector<int> vector;
    for (auto _ : state) {
        vector.shrink(0);
        if (spans) {
            for (size_t i = 0; i < spanCount; ++i) {
                vector.append(std::span<const int>(source));
                benchmark::ClobberMemory();
            }
        } else {
            for (size_t i = 0; i < spanCount * spanLength; ++i)
                vector.append(static_cast<int>(i));
        }
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * spanCount * spanLength);
}
BENCHMARK(CompareVectorAppendKeptBufferKorvel)->Name("CompareVectorAppendKeptBuffer/korvel")->ArgName("spans")->Arg(0)->Arg(1);

void CompareVectorAppendKeptBufferStandard(benchmark::State& state)
{
    int source[spanLength];
    for (size_t i = 0; i < spanLength; ++i)
        source[i] = static_cast<int>(i);
    bool spans = state.range(0);
    std::vector<int> vector;
    for (auto _ : state) {
        vector.clear();
        if (spans) {
            for (size_t i = 0; i < spanCount; ++i) {
                vector.insert(vector.end(), source, source + spanLength);
                benchmark::ClobberMemory();
            }
        } else {
            for (size_t i = 0; i < spanCount * spanLength; ++i)
                vector.push_back(static_cast<int>(i));
        }
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * spanCount * spanLength);
}
BENCHMARK(CompareVectorAppendKeptBufferStandard)->Name("CompareVectorAppendKeptBuffer/standard")->ArgName("spans")->Arg(0)->Arg(1);

// Text building; each iteration builds one finished text (the builder's
// toString included).
constexpr size_t characterCount = 1000;

void CompareBuildCharactersKorvel(benchmark::State& state)
{
    for (auto _ : state) {
        StringBuilder builder;
        for (size_t i = 0; i < characterCount; ++i)
            builder.append(static_cast<LChar>('a' + i % 26));
        benchmark::DoNotOptimize(builder.toString().impl());
    }
    state.SetItemsProcessed(state.iterations() * characterCount);
}
BENCHMARK(CompareBuildCharactersKorvel)->Name("CompareBuildCharacters/korvel");

void CompareBuildCharactersStandard(benchmark::State& state)
{
    for (auto _ : state) {
        std::string text;
        for (size_t i = 0; i < characterCount; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * characterCount);
}
BENCHMARK(CompareBuildCharactersStandard)->Name("CompareBuildCharacters/standard");

// Pieces of 3 to 12 characters.
const std::vector<std::string>& shortPieces()
{
    static const std::vector<std::string> pieces = [] {
        std::vector<std::string> result;
        std::mt19937 random(7);
        for (size_t i = 0; i < 64; ++i) {
            std::string piece;
            size_t length = 3 + random() % 10;
            for (size_t k = 0; k < length; ++k)
                piece.push_back(static_cast<char>('a' + random() % 26));
            result.push_back(piece);
        }
        return result;
    }();
    return pieces;
}

constexpr size_t pieceCount = 500;

void CompareBuildPiecesKorvel(benchmark::State& state)
{
    std::vector<std::span<const LChar>> pieces;
    for (const std::string& piece : shortPieces())
        pieces.emplace_back(reinterpret_cast<const LChar*>(piece.data()), piece.size());
    for (auto _ : state) {
        StringBuilder builder;
        for (size_t i = 0; i < pieceCount; ++i)
            builder.append(pieces[i & 63]);
        benchmark::DoNotOptimize(builder.toString().impl());
    }
    state.SetItemsProcessed(state.iterations() * pieceCount);
}
BENCHMARK(CompareBuildPiecesKorvel)->Name("CompareBuildPieces/korvel");

void CompareBuildPiecesStandard(benchmark::State& state)
{
    std::vector<std::string_view> pieces(shortPieces().begin(), shortPieces().end());
    for (auto _ : state) {
        std::string text;
        for (size_t i = 0; i < pieceCount; ++i)
            text.append(pieces[i & 63]);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * pieceCount);
}
BENCHMARK(CompareBuildPiecesStandard)->Name("CompareBuildPieces/standard");

// A literal, a piece, a character and an integer, as in messages and dumps.
constexpr size_t recordCount = 200;

void CompareBuildMixedKorvel(benchmark::State& state)
{
    std::vector<std::span<const LChar>> pieces;
    for (const std::string& piece : shortPieces())
        pieces.emplace_back(reinterpret_cast<const LChar*>(piece.data()), piece.size());
    for (auto _ : state) {
        StringBuilder builder;
        for (size_t i = 0; i < recordCount; ++i) {
            builder.append("item "_s);
            builder.append(pieces[i & 63]);
            builder.append('=');
            builder.appendInt32(static_cast<int32_t>(i * 7919));
        }
        benchmark::DoNotOptimize(builder.toString().impl());
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(CompareBuildMixedKorvel)->Name("CompareBuildMixed/korvel");

void CompareBuildMixedStandard(benchmark::State& state)
{
    std::vector<std::string_view> pieces(shortPieces().begin(), shortPieces().end());
    for (auto _ : state) {
        std::string text;
        for (size_t i = 0; i < recordCount; ++i) {
            text.append("item ");
            text.append(pieces[i & 63]);
            text.push_back('=');
            char digits[16];
            char* end = std::to_chars(digits, digits + sizeof(digits), static_cast<int32_t>(i * 7919)).ptr;
            text.append(digits, end);
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(CompareBuildMixedStandard)->Name("CompareBuildMixed/standard");

// Number texts: shortest texts of random doubles, integers, short decimals.
std::vector<std::string> makeNumberTexts(int kind)
{
    std::mt19937_64 random(3);
    std::vector<std::string> texts;
    while (texts.size() < 1024) {
        uint64_t bits = random();
        char buffer[64];
        if (kind == 0) {
            double value;
            memcpy(&value, &bits, sizeof(value));
            if (value != value || value - value != 0)
                continue;
            KTL::LChar shortest[KTL::shortestNumberTextMaximumLength];
            size_t length = sizeof(shortest) - KTL::numberToShortestString(value, shortest).size();
            texts.emplace_back(reinterpret_cast<const char*>(shortest), length);
        } else if (kind == 1) {
            char* end = std::to_chars(buffer, buffer + sizeof(buffer), bits % 10000000).ptr;
            texts.emplace_back(buffer, end);
        } else {
            char* end = std::to_chars(buffer, buffer + sizeof(buffer), bits % 100000).ptr;
            *end++ = '.';
            end = std::to_chars(end, buffer + sizeof(buffer), (bits >> 32) % 1000).ptr;
            texts.emplace_back(buffer, end);
        }
    }
    return texts;
}

void CompareParse8Korvel(benchmark::State& state)
{
    std::vector<std::string> texts = makeNumberTexts(static_cast<int>(state.range(0)));
    size_t index = 0;
    for (auto _ : state) {
        const std::string& text = texts[index++ & 1023];
        size_t length;
        benchmark::DoNotOptimize(KTL::parseDouble(std::span<const KTL::LChar>(reinterpret_cast<const KTL::LChar*>(text.data()), text.size()), length));
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(CompareParse8Korvel)->Name("CompareParse8/korvel")->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

void CompareParse8Standard(benchmark::State& state)
{
    std::vector<std::string> texts = makeNumberTexts(static_cast<int>(state.range(0)));
    size_t index = 0;
    for (auto _ : state) {
        const std::string& text = texts[index++ & 1023];
        double value = 0;
        auto result = fast_float::from_chars(text.data(), text.data() + text.size(), value);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(result.ptr);
    }
}
BENCHMARK(CompareParse8Standard)->Name("CompareParse8/standard")->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

void CompareParse16Korvel(benchmark::State& state)
{
    std::vector<std::u16string> texts;
    for (const std::string& text : makeNumberTexts(static_cast<int>(state.range(0))))
        texts.emplace_back(text.begin(), text.end());
    size_t index = 0;
    for (auto _ : state) {
        const std::u16string& text = texts[index++ & 1023];
        size_t length;
        benchmark::DoNotOptimize(KTL::parseDouble(std::span<const KTL::UChar>(text), length));
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(CompareParse16Korvel)->Name("CompareParse16/korvel")->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

// fast_float reads 8-bit text only: the same texts, narrowed in advance.
void CompareParse16Standard(benchmark::State& state)
{
    CompareParse8Standard(state);
}
BENCHMARK(CompareParse16Standard)->Name("CompareParse16/standard")->ArgName("kind")->Arg(0)->Arg(1)->Arg(2);

// 16-bit texts whose units fit in a byte, of the given length.
std::vector<std::u16string> latin1Texts(size_t length)
{
    std::mt19937 random(11);
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < 256; ++i) {
        std::u16string text;
        for (size_t k = 0; k < length; ++k)
            text.push_back(static_cast<char16_t>('a' + random() % 26));
        texts.push_back(text);
    }
    return texts;
}

void CompareHash16Korvel(benchmark::State& state)
{
    std::vector<std::u16string> texts = latin1Texts(static_cast<size_t>(state.range(0)));
    size_t index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(StringHasher::computeHash16Bit(std::span<const UChar>(texts[index++ & 255])));
}
BENCHMARK(CompareHash16Korvel)->Name("CompareHash16/korvel")->ArgName("length")->Arg(8)->Arg(4)->Arg(16);

void CompareHash16Standard(benchmark::State& state)
{
    std::vector<std::u16string> texts = latin1Texts(static_cast<size_t>(state.range(0)));
    std::hash<std::u16string_view> hash;
    size_t index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(hash(std::u16string_view(texts[index++ & 255])));
}
BENCHMARK(CompareHash16Standard)->Name("CompareHash16/standard")->ArgName("length")->Arg(8)->Arg(4)->Arg(16);

} // namespace
