#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Butterfly.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/StringJoiner.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace ZVN {
namespace {

struct Engine {
    Engine()
        : vm(VM::create())
        , realm(JSGlobalObject::create(*vm))
    {
    }
    std::unique_ptr<VM> vm;
    JSGlobalObject* realm;
};

Engine& engine()
{
    static Engine* instance = new Engine;
    return *instance;
}

void BM_JSNumberOfDoubles(benchmark::State& state)
{
    double values[] = { 0.0, -0.0, 1.5, 42.0, -2147483648.0, 2147483648.0 };
    uint64_t sum = 0;
    for (auto _ : state) {
        for (double value : values) {
            benchmark::DoNotOptimize(value);
            sum += jsNumber(value).bits();
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_JSNumberOfDoubles);

void BM_StrictEqualOfNumbers(benchmark::State& state)
{
    JSValue a = jsNumber(1);
    JSValue b = jsDoubleNumber(1.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        benchmark::DoNotOptimize(JSValue::strictEqual(engine().realm, a, b));
    }
}
BENCHMARK(BM_StrictEqualOfNumbers);

void BM_UncontendedCellLock(benchmark::State& state)
{
    JSObject* object = JSObject::create(*engine().vm, engine().realm->plainObjectStructure());
    JSCellLock& lock = object->cellLock();
    for (auto _ : state) {
        lock.lock();
        lock.unlock();
    }
}
BENCHMARK(BM_UncontendedCellLock);

// An absent name through three plain objects: the seen-properties filter
// answers at each step without any table.
void BM_GetMissThroughPrototypeChain(benchmark::State& state)
{
    VM& vm = *engine().vm;
    JSGlobalObject* realm = engine().realm;
    JSObject* top = JSObject::create(vm, JSObject::createStructure(vm, realm, jsNull()));
    JSObject* middle = JSObject::create(vm, JSObject::createStructure(vm, realm, top));
    JSObject* object = JSObject::create(vm, JSObject::createStructure(vm, realm, middle));
    Identifier name = Identifier::fromString(vm, "absent");
    for (auto _ : state) {
        PropertySlot slot(object, PropertySlot::InternalMethodType::Get);
        benchmark::DoNotOptimize(object->getPropertySlot(realm, name, slot));
    }
}
BENCHMARK(BM_GetMissThroughPrototypeChain);

void BM_StringIndexGet(benchmark::State& state)
{
    VM& vm = *engine().vm;
    JSValue string = JSString::create(vm, String("abcdef"));
    Identifier name = Identifier::fromString(vm, "3");
    for (auto _ : state)
        benchmark::DoNotOptimize(string.get(engine().realm, name));
}
BENCHMARK(BM_StringIndexGet);

// Cells are never freed by the stand-in heap, so the allocating benchmarks
// run a fixed number of iterations.

// Flattening a left-deep rope of 1000 one-character fibers.
void BM_ResolveRope(benchmark::State& state)
{
    VM& vm = *engine().vm;
    for (auto _ : state) {
        JSString* rope = jsSingleCharacterString(vm, 'a');
        for (unsigned i = 0; i < 999; ++i)
            rope = JSRopeString::create(vm, rope, jsSingleCharacterString(vm, 'b'));
        benchmark::DoNotOptimize(static_cast<JSRopeString*>(rope)->resolveRope(engine().realm));
    }
}
BENCHMARK(BM_ResolveRope)->Iterations(2000);

// Array join of 1000 int32 values, straight from the element words.
void BM_JoinInt32Values(benchmark::State& state)
{
    std::vector<JSValue> elements;
    for (int32_t i = 0; i < 1000; ++i)
        elements.push_back(jsNumber(i * 37 - 5000));
    static const LChar comma = ',';
    for (auto _ : state) {
        DirectJoinState joinState(StringView(std::span<const LChar>(&comma, 1)));
        for (JSValue element : elements)
            joinState.accumulatedLength.add(decimalLength(element.asInt32()));
        benchmark::DoNotOptimize(joinInt32Values(joinState, engine().realm, elements.data(), elements.size()));
    }
}
BENCHMARK(BM_JoinInt32Values)->Iterations(5000);

// Appending through the indexed put: first storage, in-place stores and the
// growth of the vector by half.
void BM_PutIndexAppendInt32(benchmark::State& state)
{
    Engine& engine = ZVN::engine();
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
    Engine& engine = ZVN::engine();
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
// Ten keys on fresh objects of one structure: the transitions are cached
// after the first object, so this measures the walk, one storage growth and
// one publication, against defining the same keys one at a time.
void BM_PutDirectPropertiesBatch(benchmark::State& state)
{
    VM& vm = *engine().vm;
    static std::vector<Identifier>* names = nullptr;
    if (!names) {
        names = new std::vector<Identifier>;
        for (char digit = '0'; digit <= '9'; ++digit) {
            const char text[] = { 'k', digit, 0 };
            names->push_back(Identifier::fromString(vm, text));
        }
    }
    std::vector<PropertyName> keys(names->begin(), names->end());
    std::vector<JSValue> values(keys.size(), jsNumber(1));
    Structure* structure = JSObject::createStructure(vm, engine().realm, jsNull(), 4);
    bool batched = state.range(0);
    for (auto _ : state) {
        JSObject* object = JSObject::create(vm, structure);
        if (batched)
            object->putDirectPropertiesBatch(vm, keys.data(), values.data(), keys.size());
        else {
            for (size_t i = 0; i < keys.size(); ++i)
                object->putDirectPropertiesBatch(vm, &keys[i], &values[i], 1);
        }
        benchmark::DoNotOptimize(object);
    }
}
BENCHMARK(BM_PutDirectPropertiesBatch)->Arg(1)->Arg(0)->Iterations(20000);

} // namespace
} // namespace ZVN
