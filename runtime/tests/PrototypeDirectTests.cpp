#include "IndexedStorageTestSupport.h"

#include "runtime/object/StructureWatchpoints.h"

namespace ZVN {
namespace {

class PrototypeDirect : public IndexedStorageTest {
protected:
    static JSObject* objectIn(JSGlobalObject* realm, JSValue prototype)
    {
        return JSObject::create(vm(), JSObject::createStructure(vm(), realm, prototype, 4));
    }
};

TEST_F(PrototypeDirect, ArrayUnderIndexedAccessorPrototypeGoesSlowPut)
{
    JSObject* interceptor = plainObject(jsNull());
    interceptor->noteIndexedAccessors(vm());
    ASSERT_TRUE(interceptor->structure()->indexingModeIncludingHistory() & MayHaveIndexedAccessors);

    JSObject* object = int32Array({ 1, 2, 3 });
    ASSERT_EQ(shapeOf(object), Int32Shape);
    object->setPrototypeDirect(vm(), JSValue(interceptor));
    EXPECT_EQ(object->getPrototypeDirect(), JSValue(interceptor));
    EXPECT_TRUE(interceptor->structure()->hasFlag(StructureFlag::MayBePrototype));
    EXPECT_EQ(shapeOf(object), SlowPutArrayStorageShape);
    EXPECT_EQ(object->getDirectIndex(globalObject(), 1), jsNumber(2));
    EXPECT_FALSE(globalObject()->isHavingABadTime());

    // Without an interceptor on the chain nothing changes.
    JSObject* plain = int32Array({ 1 });
    plain->setPrototypeDirect(vm(), JSValue(plainObject(jsNull())));
    EXPECT_EQ(shapeOf(plain), Int32Shape);
}

TEST_F(PrototypeDirect, PossiblePrototypeSendsItsRealmIntoABadTime)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* interceptor = objectIn(realm, jsNull());
    interceptor->noteIndexedAccessors(vm());
    ASSERT_FALSE(realm->isHavingABadTime());

    JSObject* object = objectIn(realm, jsNull());
    object->markAsPrototype(vm());
    object->setPrototypeDirect(vm(), JSValue(interceptor));
    EXPECT_TRUE(realm->isHavingABadTime());
    EXPECT_EQ(object->getPrototypeDirect(), JSValue(interceptor));
}

TEST_F(PrototypeDirect, OnlyObjectsAndNullAreStored)
{
    JSObject* object = plainObject(jsNull());
    JSObject* prototype = plainObject(jsNull());
    object->setPrototypeDirect(vm(), JSValue(prototype));
    Structure* before = object->structure();
    object->setPrototypeDirect(vm(), jsNumber(3));
    EXPECT_EQ(object->structure(), before);
    EXPECT_EQ(object->getPrototypeDirect(), JSValue(prototype));
    object->setPrototypeDirect(vm(), jsNull());
    EXPECT_TRUE(object->getPrototypeDirect().isNull());
}

} // namespace
} // namespace ZVN
