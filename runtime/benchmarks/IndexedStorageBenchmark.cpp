#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace ZVN {
namespace {

struct IndexedEngine {
    IndexedEngine()
        : vm(VM::create())
        , realm(JSGlobalObject::create(*vm))
    {
    }
    std::unique_ptr<VM> vm;
    JSGlobalObject* realm;
};

IndexedEngine& indexedEngine()
{
    static IndexedEngine* instance = new IndexedEngine;
    return *instance;
}

// Appending through the indexed put: first storage, in-place stores and the
// growth of the vector by half.
void BM_PutIndexAppendInt32(benchmark::State& state)
{
    IndexedEngine& engine = indexedEngine();
    uint32_t count = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        JSObject* array = JSObject::create(*engine.vm, engine.realm->arrayStructureForIndexingType(IsArray));
        for (uint32_t i = 0; i < count; ++i)
            JSObject::putIndex(array, engine.realm, i, jsNumber(static_cast<int32_t>(i)), true);
        benchmark::DoNotOptimize(array->butterfly());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PutIndexAppendInt32)->Arg(16)->Arg(1024);

// Overwriting stored elements: the store within the vector.
void BM_SetIndexQuicklyContiguous(benchmark::State& state)
{
    IndexedEngine& engine = indexedEngine();
    JSObject* array = JSObject::create(*engine.vm, engine.realm->arrayStructureForIndexingType(IsArray));
    array->createInitialContiguous(*engine.vm, 64);
    uint32_t i = 0;
    for (auto _ : state) {
        array->setIndexQuickly(*engine.vm, i & 63, jsNumber(static_cast<int32_t>(i)));
        ++i;
    }
    benchmark::DoNotOptimize(array->butterfly());
}
BENCHMARK(BM_SetIndexQuicklyContiguous);

} // namespace
} // namespace ZVN
