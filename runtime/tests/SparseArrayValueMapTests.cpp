#include "IndexedStorageTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/TransitionKind.h"

namespace ZVN {
namespace {

using SparseMaps = IndexedStorageTest;

JSValue g_sparseSetterThis;
JSValue g_sparseSetterValue;

EncodedJSValue sparseRecordsSet(JSGlobalObject*, CallFrame* callFrame)
{
    g_sparseSetterThis = callFrame->thisValue();
    g_sparseSetterValue = callFrame->argument(0);
    return JSValue::encode(jsUndefined());
}

EncodedJSValue answersNothing(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsUndefined()); }

TEST_F(SparseMaps, AddFindRemoveAndIndexOrder)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    EXPECT_EQ(map->flags(), 0u);
    for (uint32_t index : { 4294967294u, 7u, 0u, 1000u }) {
        auto result = map->add(owner, index);
        EXPECT_TRUE(result.isNewEntry);
        EXPECT_EQ(result.entry->value, jsUndefined());
        EXPECT_EQ(result.entry->attributes, 0u);
        result.entry->forceSet(vm(), map, jsNumber(static_cast<int32_t>(index & 0xffff)), 0);
    }
    auto again = map->add(owner, 7);
    EXPECT_FALSE(again.isNewEntry);
    EXPECT_EQ(again.entry->value, jsNumber(7));
    EXPECT_EQ(map->size(), 4u);

    Vector<SparseMapEntry> entries = map->entriesInIndexOrder();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].index, 0u);
    EXPECT_EQ(entries[1].index, 7u);
    EXPECT_EQ(entries[2].index, 1000u);
    EXPECT_EQ(entries[3].index, 4294967294u);

    map->remove(map->find(7));
    map->remove(12345u);
    EXPECT_EQ(map->find(7), nullptr);
    EXPECT_EQ(map->size(), 3u);
    EXPECT_FALSE(map->cellLock().isLocked());
}

TEST_F(SparseMaps, FlagsAndAttributes)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    map->setSparseMode();
    map->setLengthIsReadOnly();
    EXPECT_TRUE(map->sparseMode() && map->lengthIsReadOnly());
    EXPECT_FALSE(map->hasAccessorEntries());
    map->add(owner, 1).entry->setAttributes(map, PropertyAttribute::Accessor);
    EXPECT_TRUE(map->hasAccessorEntries());
    EXPECT_EQ(map->flags(), 7u);
}

TEST_F(SparseMaps, PutsAndDefinitionsRefuse)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    EXPECT_TRUE(map->putDirect(globalObject(), owner, 1, jsNumber(1), PropertyAttribute::ReadOnly, 0));
    EXPECT_FALSE(map->putEntry(globalObject(), owner, 1, jsNumber(2), false));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_FALSE(map->putEntry(globalObject(), owner, 1, jsNumber(2), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_FALSE(map->putDirect(globalObject(), owner, 1, jsNumber(2), 0, 2));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_EQ(map->find(1)->value, jsNumber(1));

    EXPECT_TRUE(map->putEntry(globalObject(), owner, 2, jsNumber(3), true));
    EXPECT_EQ(map->find(2)->value, jsNumber(3));

    owner->setStructure(vm(), Structure::nonPropertyTransition(vm(), owner->structure(), TransitionKind::PreventExtensions));
    EXPECT_FALSE(map->putEntry(globalObject(), owner, 5, jsNumber(5), false));
    EXPECT_EQ(map->find(5), nullptr);
    EXPECT_FALSE(map->putDirect(globalObject(), owner, 5, jsNumber(5), 0, 2));
    EXPECT_EQ(exceptionMessage(), "Attempting to define property on object that is not extensible.");
    vm().clearPendingException();
    EXPECT_EQ(map->find(5), nullptr);
    EXPECT_TRUE(map->putDirect(globalObject(), owner, 5, jsNumber(5), 0, 0));
    EXPECT_TRUE(map->putEntry(globalObject(), owner, 2, jsNumber(4), true));
}

TEST_F(SparseMaps, AnAccessorEntryStoresThroughItsSetter)
{
    // Far past any vector, so that the object's own put reaches the map.
    constexpr uint32_t withSetter = 5000;
    constexpr uint32_t getterOnly = 6000;
    JSObject* object = finalObject();
    PropertyDescriptor setterDescriptor;
    setterDescriptor.setSetter(JSFunction::create(vm(), globalObject(), 1, String("set"_s), sparseRecordsSet));
    ASSERT_TRUE(object->defineOwnIndexedProperty(globalObject(), withSetter, setterDescriptor, true));
    PropertyDescriptor getterDescriptor;
    getterDescriptor.setGetter(JSFunction::create(vm(), globalObject(), 0, String("get"_s), answersNothing));
    ASSERT_TRUE(object->defineOwnIndexedProperty(globalObject(), getterOnly, getterDescriptor, true));
    SparseArrayValueMap* map = object->butterfly()->arrayStorage()->sparseMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->hasAccessorEntries());
    JSValue pair = map->find(withSetter)->value;

    EXPECT_TRUE(object->methodTable()->putIndex(object, globalObject(), withSetter, jsNumber(8), true));
    EXPECT_EQ(g_sparseSetterThis, JSValue(object));
    EXPECT_EQ(g_sparseSetterValue, jsNumber(8));
    EXPECT_TRUE(map->putEntry(globalObject(), object, withSetter, jsNumber(9), true));
    EXPECT_EQ(g_sparseSetterValue, jsNumber(9));
    EXPECT_EQ(map->find(withSetter)->value, pair) << "the pair stays in the entry";
    EXPECT_EQ(vm().exception(), nullptr);

    // A pair without a setter refuses the store, loudly only when asked.
    for (bool shouldThrow : { false, true }) {
        EXPECT_FALSE(map->putEntry(globalObject(), object, getterOnly, jsNumber(1), shouldThrow)) << shouldThrow;
        EXPECT_EQ(exceptionMessage(), shouldThrow ? "Attempted to assign to readonly property." : "");
        vm().clearPendingException();
    }
    EXPECT_EQ(map->find(getterOnly)->value.asCell()->type(), GetterSetterType);
}

TEST_F(SparseMaps, ExtremeIndicesSurviveRemovalOfTheOther)
{
    JSObject* owner = finalObject();
    for (uint32_t removed : { 0u, 4294967294u }) {
        SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
        map->add(owner, 4294967294u).entry->forceSet(vm(), map, jsNumber(1), 0);
        map->add(owner, 0).entry->forceSet(vm(), map, jsNumber(2), 0);
        EXPECT_EQ(map->find(4294967294u)->value, jsNumber(1));
        EXPECT_EQ(map->find(0)->value, jsNumber(2));
        map->remove(removed);
        uint32_t kept = removed ? 0u : 4294967294u;
        EXPECT_EQ(map->find(removed), nullptr);
        ASSERT_NE(map->find(kept), nullptr);
        EXPECT_EQ(map->find(kept)->index, kept);
        EXPECT_EQ(map->size(), 1u);
        EXPECT_EQ(map->deletedCount(), 1u);
        // A removed index comes back as a new entry.
        EXPECT_TRUE(map->add(owner, removed).isNewEntry);
        EXPECT_EQ(map->size(), 2u);
    }
}

TEST_F(SparseMaps, GrowthShrinkingAndExtraMemory)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    EXPECT_EQ(map->capacity(), 0u);
    uint64_t extraBefore = vm().heap.extraMemorySize();
    for (uint32_t i = 0; i < 5; ++i)
        map->add(owner, i * 1000);
    EXPECT_EQ(map->capacity(), 8u);
    map->add(owner, 5000);
    EXPECT_EQ(map->capacity(), 16u);
    // 8, then 8 more, then 16 more buckets: none is worth reporting.
    for (uint32_t i = 6; i < 12; ++i)
        map->add(owner, i * 1000);
    EXPECT_EQ(map->capacity(), 32u);
    EXPECT_EQ(vm().heap.extraMemorySize(), extraBefore);
    EXPECT_EQ(map->reportedCapacity(), 32u);
    for (uint32_t i = 12; i < 24; ++i)
        map->add(owner, i * 1000);
    EXPECT_EQ(map->capacity(), 64u);
    EXPECT_EQ(vm().heap.extraMemorySize(), extraBefore + 32 * 16);

    for (uint32_t i = 0; i < 24; ++i)
        EXPECT_EQ(map->find(i * 1000)->index, i * 1000) << i;

    // Removal shrinks once fewer than a sixth of the buckets hold keys; the
    // reported capacity never shrinks.
    for (uint32_t i = 0; i < 14; ++i)
        map->remove(i * 1000);
    EXPECT_EQ(map->capacity(), 32u);
    EXPECT_EQ(map->deletedCount(), 0u);
    EXPECT_EQ(map->size(), 10u);
    for (uint32_t i = 14; i < 24; ++i)
        EXPECT_NE(map->find(i * 1000), nullptr) << i;
    EXPECT_EQ(map->reportedCapacity(), 64u);
}

TEST_F(SparseMaps, LargeTablesGrowAtHalfFullAndDropDeletedBuckets)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    uint32_t next = 0;
    while (map->capacity() < 2048)
        map->add(owner, next++);
    EXPECT_EQ(next, 768u);

    // Churn at 682 keys: whenever keys plus deleted buckets reach half the
    // table, it is rebuilt at the same size without deleted buckets.
    uint32_t oldest = 0;
    while (map->size() > 682)
        map->remove(oldest++);
    bool rebuilt = false;
    for (unsigned round = 0; round < 2000; ++round) {
        map->remove(oldest++);
        unsigned deletedBefore = map->deletedCount();
        map->add(owner, next++);
        ASSERT_EQ(map->capacity(), 2048u);
        ASSERT_EQ(map->size(), 682u);
        ASSERT_LT((map->size() + map->deletedCount()) * 2, 2048u);
        rebuilt |= deletedBefore > 300 && !map->deletedCount();
    }
    EXPECT_TRUE(rebuilt);
    for (uint32_t index = oldest; index < next; ++index)
        ASSERT_NE(map->find(index), nullptr) << index;

    // Without deleted buckets the 1024th key doubles the table.
    SparseArrayValueMap* full = SparseArrayValueMap::create(vm());
    uint32_t key = 0;
    while (full->size() < 1023)
        full->add(owner, key++);
    EXPECT_EQ(full->capacity(), 2048u);
    full->add(owner, key++);
    EXPECT_EQ(full->capacity(), 4096u);
}

TEST_F(SparseMaps, NewIndexOnFrozenArrayIsRefused)
{
    JSObject* frozen = array();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    frozen->setStructure(vm(), Structure::nonPropertyTransition(vm(), frozen->structure(), TransitionKind::Freeze));
    EXPECT_FALSE(map->putEntry(globalObject(), frozen, 7, jsNumber(1), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_EQ(map->find(7), nullptr);
    EXPECT_EQ(map->size(), 0u);
    EXPECT_FALSE(map->putDirect(globalObject(), frozen, 7, jsNumber(1), 0, 1));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_EQ(map->find(7), nullptr);
}

TEST_F(SparseMaps, CompilerThreadSeesOnlyConstantDataEntries)
{
    JSObject* owner = finalObject();
    SparseArrayValueMap* map = SparseArrayValueMap::create(vm());
    struct Case {
        unsigned attributes;
        bool constant;
    } cases[] = {
        { 0, false },
        { PropertyAttribute::ReadOnly, false }, // writable false, configurable true
        { PropertyAttribute::DontDelete, false },
        { PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete, true },
        { PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete | PropertyAttribute::DontEnum, true },
        { PropertyAttribute::ReadOnly | PropertyAttribute::DontDelete | PropertyAttribute::Accessor, false },
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        map->add(owner, index).entry->forceSet(vm(), map, jsNumber(40 + index), c.attributes);
        JSValue seen = map->getForCompilerThread(index);
        if (c.constant)
            EXPECT_EQ(seen, jsNumber(40 + index)) << c.attributes;
        else
            EXPECT_TRUE(seen.isEmpty()) << c.attributes;
        ++index;
    }
    EXPECT_TRUE(map->getForCompilerThread(999).isEmpty());
    EXPECT_FALSE(map->cellLock().isLocked());
}

} // namespace
} // namespace ZVN
