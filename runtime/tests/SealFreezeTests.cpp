#include "IndexedStorageTestSupport.h"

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
