#include "IndexedStorageTestSupport.h"

#include "runtime/array/JSArray.h"
#include "runtime/object/PropertySlot.h"

namespace ZVN {
namespace {

using namespace PropertyAttribute;

class SealFreezeTest : public IndexedStorageTest { };

TEST_F(SealFreezeTest, SealingTwiceMakesNoNewStructure)
{
    JSObject* object = finalObject(6);
    object->putDirect(vm(), name("a"), jsNumber(1));
    object->seal(vm());
    Structure* sealed = object->structure();
    EXPECT_TRUE(sealed->isSealed(vm()));
    EXPECT_FALSE(sealed->isFrozen(vm()));
    object->seal(vm());
    EXPECT_EQ(object->structure(), sealed);

    object->freeze(vm());
    EXPECT_NE(object->structure(), sealed) << "freezing a sealed object still transitions";
    EXPECT_TRUE(object->structure()->isFrozen(vm()));
    Structure* frozen = object->structure();
    object->freeze(vm());
    object->seal(vm());
    EXPECT_EQ(object->structure(), frozen);

    // A non-extensible object without properties is sealed already.
    JSObject* empty = finalObject(6);
    JSObject::preventExtensions(empty, globalObject());
    Structure* before = empty->structure();
    empty->seal(vm());
    EXPECT_EQ(empty->structure(), before);
}

TEST_F(SealFreezeTest, FrozenArraysKeepTheirElementsReadOnly)
{
    JSObject* object = int32Array({ 1, 2 });
    object->freeze(vm());
    ASSERT_TRUE(hasAnyArrayStorage(object->indexingMode()));
    SparseArrayValueMap* map = object->butterfly()->arrayStorage()->sparseMap();
    ASSERT_NE(map, nullptr);
    for (uint32_t index : { 0u, 1u }) {
        SparseMapEntry* entry = map->find(index);
        ASSERT_NE(entry, nullptr) << index;
        EXPECT_EQ(entry->value, jsNumber(index + 1));
        EXPECT_EQ(entry->attributes & (ReadOnly | DontDelete), ReadOnly | DontDelete);
    }
    EXPECT_EQ(object->getDirectIndex(globalObject(), 1), jsNumber(2));
    EXPECT_FALSE(JSObject::putIndex(object, globalObject(), 0, jsNumber(7), false));
    EXPECT_EQ(object->getDirectIndex(globalObject(), 0), jsNumber(1));
}

// Sealing or freezing an array whose extensions were prevented first still
// reaches its elements and, when freezing, its length: after
// preventExtensions then freeze, a[0] = 2 and delete a[0] fail and
// a.length = 3 changes nothing.
TEST_F(SealFreezeTest, ElementsAndLengthAreSealedOrFrozenAfterPreventExtensions)
{
    struct Case {
        const char* label;
        bool preventFirst;
        bool freeze;
    };
    const Case cases[] = {
        { "freeze", false, true },
        { "preventExtensions, freeze", true, true },
        { "seal", false, false },
        { "preventExtensions, seal", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JSValue values[] = { jsNumber(1), jsNumber(2) };
        JSArray* array = constructArray(globalObject(), globalObject()->arrayStructureForIndexingType(IsArray | UndecidedShape), values, 2);
        ASSERT_TRUE(array);
        if (c.preventFirst) {
            EXPECT_TRUE(JSObject::preventExtensions(array, globalObject()));
        }
        if (c.freeze)
            array->freeze(vm());
        else
            array->seal(vm());
        ASSERT_FALSE(vm().exception());

        // Writing an element succeeds only when sealed.
        EXPECT_EQ(JSObject::putIndex(array, globalObject(), 0, jsNumber(7), false), !c.freeze);
        EXPECT_EQ(array->getDirectIndex(globalObject(), 0), jsNumber(c.freeze ? 1 : 7));
        // No element can be deleted.
        EXPECT_FALSE(array->methodTable()->deleteIndex(array, globalObject(), 1));
        EXPECT_EQ(array->getDirectIndex(globalObject(), 1), jsNumber(2));
        // No element can be added.
        EXPECT_FALSE(JSObject::putIndex(array, globalObject(), 5, jsNumber(3), false));
        EXPECT_TRUE(array->getDirectIndex(globalObject(), 5).isEmpty());

        // A frozen array's length is read-only; a sealed one's is writable,
        // but cannot drop the non-deletable elements.
        EXPECT_EQ(array->isLengthWritable(), !c.freeze);
        PutPropertySlot slot(JSValue(array), false);
        bool grew = array->methodTable()->put(array, globalObject(), vm().propertyNames->length, jsNumber(3), slot);
        EXPECT_EQ(grew, !c.freeze);
        EXPECT_EQ(array->length(), c.freeze ? 2u : 3u);
        EXPECT_FALSE(array->setLength(globalObject(), 0, false));
        EXPECT_EQ(array->getDirectIndex(globalObject(), 1), jsNumber(2));
        EXPECT_FALSE(vm().exception());
    }
}

TEST_F(SealFreezeTest, FreezingAPrototypeStartsANewEpoch)
{
    JSObject* prototype = finalObject(6);
    prototype->markAsPrototype(vm());
    uint16_t epoch = vm().megamorphicCacheEpoch;
    prototype->freeze(vm());
    EXPECT_NE(vm().megamorphicCacheEpoch, epoch);

    JSObject* ordinary = finalObject(6);
    ordinary->putDirect(vm(), name("x"), jsNumber(1));
    epoch = vm().megamorphicCacheEpoch;
    ordinary->freeze(vm());
    EXPECT_EQ(vm().megamorphicCacheEpoch, epoch);
}

} // namespace
} // namespace ZVN
