#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/JSString.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

#include <benchmark/benchmark.h>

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

} // namespace
} // namespace ZVN
