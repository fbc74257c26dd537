#include "IndexedStorageTestSupport.h"

#include "RecordingSlotVisitor.h"

#include "heap/MarkedBlock.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/tests/CollectionsOffForTesting.h"

#include <atomic>
#include <set>
#include <thread>
#include <unordered_set>

namespace ZVN {
namespace {

using ButterflyConcurrency = IndexedStorageTest;

// Whether the address starts a cell of its block (or is a precise cell).
static bool isCellStart(const void* address)
{
    if (CompleteSubspace::isPreciseAllocation(address))
        return true;
    MarkedBlock::Handle& handle = MarkedBlock::blockFor(address)->handle();
    unsigned atom = MarkedBlock::atomNumber(address);
    unsigned atomsPerCell = static_cast<unsigned>(handle.cellSize() / MarkedBlock::atomSize);
    return atom >= handle.startAtom() && !((atom - handle.startAtom()) % atomsPerCell) && !(reinterpret_cast<uintptr_t>(address) % MarkedBlock::atomSize);
}

struct ReaderCounts {
    std::atomic<unsigned> consistent { 0 };
    std::atomic<unsigned> retried { 0 };
    std::atomic<unsigned> mismatches { 0 };
};

// One read by the protocol: the ID, the structure's facts, the butterfly,
// the ID again. A layout that disagrees with the structure is a mismatch.
static void readOnce(JSObject* object, ReaderCounts& counts)
{
    StructureID before = object->structureIDConcurrently();
    if (before.isNuked()) {
        counts.retried.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    Structure* structure = before.decode();
    unsigned capacity = structure->outOfLineCapacity();
    unsigned size = structure->outOfLineSize();
    IndexingType shape = structure->indexingModeIncludingHistory() & IndexingShapeMask;
    Butterfly* butterfly = object->butterflyConcurrently();
    if (object->structureIDConcurrently() != before) {
        counts.retried.fetch_add(1, std::memory_order_relaxed);
        return;
    }

    bool good = true;
    if (!butterfly)
        good = !capacity && shape == NoIndexingShape;
    else {
        for (unsigned k = 0; k < size; ++k)
            good &= *butterfly->outOfLineSlot(k) == jsNumber(static_cast<int32_t>(k));
        size_t bias = 0;
        size_t payload = 0;
        if (shape == ArrayStorageShape || shape == SlowPutArrayStorageShape) {
            bias = butterfly->arrayStorage()->indexBias();
            payload = ArrayStorage::sizeFor(butterfly->vectorLengthConcurrently());
        } else if (shape != NoIndexingShape)
            payload = 8 * static_cast<size_t>(butterfly->vectorLengthConcurrently());
        void* base = butterfly->base(bias, capacity);
        good &= isCellStart(base) && CompleteSubspace::cellSize(base) >= 8 * (bias + capacity + 1) + payload;
    }
    (good ? counts.consistent : counts.mismatches).fetch_add(1, std::memory_order_relaxed);
}

TEST_F(ButterflyConcurrency, AReaderNeverSeesAMismatchedButterfly)
{
    // The reader thread is not one the collector knows of: a collection
    // would free and reuse the storage it is reading.
    CollectionsOffForTesting collectionsOff;
    std::vector<Identifier> names;
    for (int k = 0; k < 10; ++k)
        names.push_back(name(("c" + std::to_string(k)).c_str()));

    std::atomic<JSObject*> current { nullptr };
    std::atomic<bool> done { false };
    ReaderCounts counts;
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire)) {
            if (JSObject* object = current.load(std::memory_order_acquire))
                readOnce(object, counts);
        }
    });

    auto put = [&](JSObject* object, uint32_t index, JSValue value) {
        object->methodTable()->putIndex(object, globalObject(), index, value, true);
    };
    constexpr unsigned objects = 3000;
    for (unsigned i = 0; i < objects; ++i) {
        JSObject* object = finalObject();
        current.store(object, std::memory_order_release);
        unsigned property = 0;
        auto addProperty = [&] {
            object->putDirect(vm(), names[property], jsNumber(static_cast<int32_t>(property)));
            ++property;
        };
        put(object, 0, jsNumber(1));
        addProperty();
        put(object, 1, jsDoubleNumber(1.5));
        addProperty();
        put(object, 2, string("s"));
        for (int k = 0; k < 4; ++k)
            addProperty();
        put(object, 40, jsNumber(2));
        if (i % 2)
            put(object, 5000 + i, jsNumber(3));
        else
            object->putDirectIndex(globalObject(), 3, jsNumber(4), PropertyAttribute::ReadOnly);
        addProperty();
        addProperty();
        put(object, 60, jsNumber(5));
        addProperty();
    }
    while (counts.consistent.load(std::memory_order_relaxed) < 1000)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(counts.mismatches.load(), 0u);
    EXPECT_GT(counts.consistent.load(), 0u);
}

// A marker thread visits objects while this thread adds named and indexed
// properties to them. Every cell a visit hands over must be one the objects
// really held under some structure: a butterfly read under the wrong
// structure would hand over stale or foreign words.
TEST_F(ButterflyConcurrency, AMarkerNeverVisitsAButterflyUnderTheWrongStructure)
{
    CollectionsOffForTesting collectionsOff;
    std::vector<Identifier> names;
    std::vector<JSString*> values;
    std::unordered_set<const void*> known;
    for (int k = 0; k < 12; ++k) {
        names.push_back(name(("m" + std::to_string(k)).c_str()));
        values.push_back(string(("v" + std::to_string(k)).c_str()));
        known.insert(values.back());
    }

    std::atomic<JSObject*> current { nullptr };
    std::atomic<bool> done { false };
    std::atomic<unsigned> visits { 0 };
    std::unordered_set<const void*> seen;
    std::thread marker([&] {
        while (!done.load(std::memory_order_acquire)) {
            JSObject* object = current.load(std::memory_order_acquire);
            if (!object)
                continue;
            // As a collector does: the class comes from the structure ID read
            // once, nuked or not, never from a plain read of the header.
            Structure* structure = object->structureIDConcurrently().decontaminate().decode();
            RecordingSlotVisitor visitor;
            structure->classInfoForCells()->methodTable.markChildrenAbstract(object, visitor);
            seen.insert(visitor.cells.begin(), visitor.cells.end());
            visits.fetch_add(1, std::memory_order_relaxed);
        }
    });

    std::set<const void*> structures;
    constexpr unsigned objects = 2000;
    for (unsigned i = 0; i < objects; ++i) {
        JSObject* object = finalObject();
        structures.insert(object->structure());
        current.store(object, std::memory_order_release);
        for (unsigned k = 0; k < names.size(); ++k) {
            object->putDirect(vm(), names[k], JSValue(values[k]));
            structures.insert(object->structure());
            if (k % 3 == 0) {
                object->methodTable()->putIndex(object, globalObject(), k, JSValue(values[(k + 1) % values.size()]), true);
                structures.insert(object->structure());
            }
        }
        if (i % 4 == 0) {
            object->convertToCacheableDictionary(vm());
            structures.insert(object->structure());
            object->putDirect(vm(), name("late"), JSValue(values[0]));
            structures.insert(object->structure());
        }
    }
    while (visits.load(std::memory_order_relaxed) < 1000)
        std::this_thread::yield();
    done.store(true, std::memory_order_release);
    marker.join();

    unsigned foreign = 0;
    for (const void* cell : seen) {
        if (!known.count(cell) && !structures.count(cell))
            ++foreign;
    }
    EXPECT_EQ(foreign, 0u);
    EXPECT_GT(seen.size(), known.size());
}

} // namespace
} // namespace ZVN
