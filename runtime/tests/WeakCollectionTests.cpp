// WeakMap, WeakSet and WeakRef cells through real full collections: entries
// whose key died go, entries whose key lives stay, and a WeakMap's value
// lives only as long as its key does.

#include "heap/tests/DeadStack.h"
#include "runtime/collections/JSWeakMap.h"
#include "runtime/collections/JSWeakObjectRef.h"
#include "runtime/function/MarkedArgumentBuffer.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/object/Identifier.h"
#include "runtime/object/JSObject.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/ApiLock.h"
#include "runtime/vm/VM.h"

#include "runtime/tests/VMTestSupport.h"

#include <gtest/gtest.h>
#include <optional>

namespace ZVN {
namespace {

class WeakCollectionTest : public SharedCollectingRealmTest<WeakCollectionTest> {
protected:
    void TearDown() override
    {
        for (JSCell* cell : m_protected)
            vm().heap.unprotect(cell);
        SharedCollectingRealmTest::TearDown();
    }

    template<typename T>
    T* keep(T* cell)
    {
        vm().heap.protect(cell);
        m_protected.push_back(cell);
        return cell;
    }
    JSObject* keptObject() { return keep(JSObject::create(vm(), m_global->plainObjectStructure())); }
    JSWeakMap* keptMap() { return keep(JSWeakMap::create(vm(), JSWeakMap::createStructure(vm(), m_global, JSValue(m_global->objectPrototype())))); }
    JSWeakSet* keptSet() { return keep(JSWeakSet::create(vm(), JSWeakSet::createStructure(vm(), m_global, JSValue(m_global->objectPrototype())))); }

    void collectFully()
    {
        clearDeadStack();
        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    }

    std::vector<JSCell*> m_protected;
};

// Keys that nothing else references, made in a frame of their own.
template<typename Table>
NEVER_INLINE void addUnreachableKeys(VM& vm, JSGlobalObject* global, Table* table, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        JSObject* key = JSObject::create(vm, global->plainObjectStructure());
        if constexpr (Table::isMap)
            table->addEntry(vm, key, jsNumber(static_cast<int32_t>(i)));
        else
            table->addEntry(vm, key);
    }
}

NEVER_INLINE void addFreshValue(VM& vm, JSGlobalObject* global, JSWeakMap* map, JSObject* key)
{
    map->addEntry(vm, key, JSValue(JSObject::create(vm, global->plainObjectStructure())));
}

TEST_F(WeakCollectionTest, TableGrowsAndShrinksByItsLoadRules)
{
    JSWeakSet* set = keptSet();
    EXPECT_EQ(set->capacity(), 1u);
    std::vector<JSObject*> keys;
    // Capacity after each add: 4 buckets hold one entry, 8 hold three.
    const unsigned expected[] = { 4, 8, 8, 16, 16, 16, 16, 32 };
    for (unsigned want : expected) {
        keys.push_back(keptObject());
        set->addEntry(vm(), keys.back());
        EXPECT_EQ(set->capacity(), want) << keys.size();
    }
    EXPECT_EQ(set->keyCount(), 8u);
    for (JSObject* key : keys)
        EXPECT_TRUE(set->lookupBucket(key));
    // Adding a key twice keeps one entry.
    set->addEntry(vm(), keys[0]);
    EXPECT_EQ(set->keyCount(), 8u);

    // Removing leaves deleted markers until 8 x keys fits in the table,
    // which then halves once and drops them.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(set->removeEntry(keys[i]));
    EXPECT_EQ(set->capacity(), 32u);
    EXPECT_EQ(set->deleteCount(), 3u);
    EXPECT_TRUE(set->removeEntry(keys[3]));
    EXPECT_EQ(set->capacity(), 16u);
    EXPECT_EQ(set->deleteCount(), 0u);
    EXPECT_TRUE(set->removeEntry(keys[4]));
    EXPECT_EQ(set->capacity(), 16u);
    EXPECT_EQ(set->deleteCount(), 1u);
    EXPECT_FALSE(set->removeEntry(keys[4]));
    for (size_t i = 5; i < keys.size(); ++i)
        EXPECT_TRUE(set->lookupBucket(keys[i]));
    EXPECT_FALSE(set->lookupBucket(keys[0]));
}

TEST_F(WeakCollectionTest, CollectingEntriesGivesKeysThenValuesUpToTheLimit)
{
    JSWeakMap* map = keptMap();
    JSObject* first = keptObject();
    JSObject* second = keptObject();
    map->addEntry(vm(), first, jsNumber(1));
    map->addEntry(vm(), second, jsNumber(2));
    map->removeEntry(first);
    map->addEntry(vm(), first, jsNumber(3));
    MarkedArgumentBuffer all;
    map->collectEntries(all, 0);
    ASSERT_EQ(all.size(), 4u);
    for (uint32_t i = 0; i < 4; i += 2)
        EXPECT_EQ(all.at(i + 1), all.at(i) == JSValue(first) ? jsNumber(3) : jsNumber(2));
    MarkedArgumentBuffer one;
    map->collectEntries(one, 1);
    EXPECT_EQ(one.size(), 2u);
    MarkedArgumentBuffer none;
    keptSet()->collectEntries(none, 0);
    EXPECT_EQ(none.size(), 0u);
}

TEST_F(WeakCollectionTest, ACollectionRemovesEntriesWhoseKeysDiedAndKeepsTheOthers)
{
    JSWeakMap* map = keptMap();
    JSObject* liveKey = keptObject();
    addFreshValue(vm(), m_global, map, liveKey);
    addUnreachableKeys(vm(), m_global, map, 20);
    EXPECT_EQ(map->keyCount(), 21u);
    EXPECT_EQ(map->capacity(), 64u);
    collectFully();
    EXPECT_EQ(map->keyCount(), 1u);
    EXPECT_EQ(map->capacity(), 4u);
    // The value of the live key was kept alive by the map alone.
    JSValue value = map->get(liveKey);
    ASSERT_TRUE(value.isObject());
    EXPECT_TRUE(vm().heap.isMarked(value.asCell()));
    EXPECT_EQ(value.asCell()->structure(), m_global->plainObjectStructure());
    // A map that nothing references leaves the pass without harm.
    addFreshValue(vm(), m_global, JSWeakMap::create(vm(), map->structure()), liveKey);
    collectFully();
    collectFully();
    EXPECT_EQ(map->get(liveKey), value);
}

TEST_F(WeakCollectionTest, AWeakSetOfCapacity64WithOneSurvivorShrinksToItsInlineBuckets)
{
    JSWeakSet* set = keptSet();
    JSObject* survivor = keptObject();
    set->addEntry(vm(), survivor);
    addUnreachableKeys(vm(), m_global, set, 20);
    ASSERT_EQ(set->capacity(), 64u);
    collectFully();
    EXPECT_EQ(set->keyCount(), 1u);
    EXPECT_EQ(set->deleteCount(), 0u);
    EXPECT_EQ(set->capacity(), 4u);
    EXPECT_TRUE(set->usesInlineBuffer());
    EXPECT_TRUE(set->lookupBucket(survivor));
    // It grows again from there.
    set->addEntry(vm(), keptObject());
    EXPECT_EQ(set->capacity(), 8u);
    EXPECT_TRUE(set->lookupBucket(survivor));
}

// How an otherwise unreachable key is reached from its own value.
enum class SelfReference {
    ValueIsTheKey,
    ValuePropertyHoldsTheKey,
};

NEVER_INLINE void addSelfReferencingEntry(VM& vm, JSGlobalObject* global, JSWeakMap* map, SelfReference shape)
{
    JSObject* key = JSObject::create(vm, global->plainObjectStructure());
    JSValue value(key);
    if (shape == SelfReference::ValuePropertyHoldsTheKey) {
        JSObject* holder = JSObject::create(vm, global->plainObjectStructure());
        holder->putDirect(vm, Identifier::fromString(vm, "key"), JSValue(key));
        value = JSValue(holder);
    }
    map->addEntry(vm, key, value);
}

TEST_F(WeakCollectionTest, AValueThatReachesOnlyItsOwnKeyDoesNotKeepTheEntry)
{
    for (SelfReference shape : { SelfReference::ValueIsTheKey, SelfReference::ValuePropertyHoldsTheKey }) {
        SCOPED_TRACE(static_cast<int>(shape));
        JSWeakMap* map = keptMap();
        JSObject* liveKey = keptObject();
        addFreshValue(vm(), m_global, map, liveKey);
        addSelfReferencingEntry(vm(), m_global, map, shape);
        ASSERT_EQ(map->keyCount(), 2u);
        collectFully();
        EXPECT_EQ(map->keyCount(), 1u);
        JSValue value = map->get(liveKey);
        ASSERT_TRUE(value.isObject());
        EXPECT_TRUE(vm().heap.isMarked(value.asCell()));
    }
}

// A map whose only key is unreachable, mapping it to a second key of
// another map.
NEVER_INLINE void chainUnreachableKeys(VM& vm, JSGlobalObject* global, JSWeakMap* first, JSWeakMap* second)
{
    JSObject* key = JSObject::create(vm, global->plainObjectStructure());
    JSObject* middle = JSObject::create(vm, global->plainObjectStructure());
    first->addEntry(vm, key, JSValue(middle));
    addFreshValue(vm, global, second, middle);
}

NEVER_INLINE void chainFromKey(VM& vm, JSGlobalObject* global, JSWeakMap* first, JSWeakMap* second, JSObject* key)
{
    JSObject* middle = JSObject::create(vm, global->plainObjectStructure());
    first->addEntry(vm, key, JSValue(middle));
    addFreshValue(vm, global, second, middle);
}

// The second map's key is reached only through the first map's value, so
// its value is found on a later round of marking than the first.
TEST_F(WeakCollectionTest, AKeyReachedThroughAnotherMapsValueKeepsItsValue)
{
    JSWeakMap* first = keptMap();
    JSWeakMap* second = keptMap();
    JSObject* liveKey = keptObject();
    chainFromKey(vm(), m_global, first, second, liveKey);
    chainUnreachableKeys(vm(), m_global, first, second);
    ASSERT_EQ(first->keyCount(), 2u);
    ASSERT_EQ(second->keyCount(), 2u);
    collectFully();
    EXPECT_EQ(first->keyCount(), 1u);
    EXPECT_EQ(second->keyCount(), 1u);
    JSValue middle = first->get(liveKey);
    ASSERT_TRUE(middle.isObject());
    JSValue end = second->get(middle.asCell());
    ASSERT_TRUE(end.isObject());
    EXPECT_TRUE(vm().heap.isMarked(end.asCell()));
    EXPECT_EQ(end.asCell()->structure(), m_global->plainObjectStructure());
}

// A value stored for an old key after a full collection is new: only the
// write barrier on the map and the output constraint keep it in an eden
// collection.
TEST_F(WeakCollectionTest, AnEdenCollectionKeepsANewValueOfAnOldKey)
{
    JSWeakMap* map = keptMap();
    JSObject* liveKey = keptObject();
    map->addEntry(vm(), liveKey, jsNumber(1));
    collectFully();
    addFreshValue(vm(), m_global, map, liveKey);
    clearDeadStack();
    vm().heap.collect(true, { CollectionScope::Eden, nullptr, 0 });
    JSValue value = map->get(liveKey);
    ASSERT_TRUE(value.isObject());
    EXPECT_TRUE(vm().heap.isMarked(value.asCell()));
    collectFully();
    EXPECT_EQ(map->get(liveKey), value);
    EXPECT_EQ(value.asCell()->structure(), m_global->plainObjectStructure());
}

NEVER_INLINE JSWeakObjectRef* refToUnreachableObject(VM& vm, JSGlobalObject* global, Structure* structure)
{
    return JSWeakObjectRef::create(vm, structure, JSObject::create(vm, global->plainObjectStructure()));
}

// Out of the test's frame, so that no copy of the target stays on its stack.
NEVER_INLINE bool hasMarkedTarget(VM& vm, JSWeakObjectRef* ref)
{
    return ref->target() && vm.heap.isMarked(ref->target());
}
NEVER_INLINE bool derefGivesATarget(VM& vm, JSWeakObjectRef* ref)
{
    return ref->deref(vm);
}

TEST_F(WeakCollectionTest, AWeakRefKeepsItsTargetUntilTheEpochMovesOnThenLosesIt)
{
    Structure* structure = JSWeakObjectRef::createStructure(vm(), m_global, JSValue(m_global->objectPrototype()));
    JSWeakObjectRef* ref = keep(refToUnreachableObject(vm(), m_global, structure));
    JSObject* livingTarget = keptObject();
    JSWeakObjectRef* living = keep(JSWeakObjectRef::create(vm(), structure, livingTarget));
    EXPECT_EQ(ref->keepAliveEpoch(), JSWeakObjectRef::currentEpoch(vm()));

    // Within the job that made it, the target survives.
    collectFully();
    EXPECT_TRUE(hasMarkedTarget(vm(), ref));

    // Dereferencing in a later epoch keeps it for that epoch too.
    JSWeakObjectRef::advanceEpoch(vm());
    EXPECT_TRUE(derefGivesATarget(vm(), ref));
    EXPECT_EQ(ref->keepAliveEpoch(), JSWeakObjectRef::currentEpoch(vm()));
    collectFully();
    EXPECT_TRUE(hasMarkedTarget(vm(), ref));

    // After the next move only other references could keep it.
    JSWeakObjectRef::advanceEpoch(vm());
    collectFully();
    EXPECT_FALSE(ref->target());
    EXPECT_FALSE(ref->deref(vm()));
    EXPECT_EQ(living->target(), livingTarget);
    EXPECT_EQ(living->deref(vm()), livingTarget);
}

} // namespace
} // namespace ZVN
