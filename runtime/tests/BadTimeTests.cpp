// Having a bad time: the realm switch to slow-put array storage, its spread
// to realms that inherit from the switched one, and the objects converted.

#include "IndexedStorageTestSupport.h"

#include "runtime/array/JSArray.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Watchpoint.h"
#include "runtime/options/Options.h"

namespace ZVN {
namespace {

class BadTime : public IndexedStorageTest {
protected:
    static JSObject* contiguousArrayIn(JSGlobalObject* realm)
    {
        JSObject* object = JSObject::create(vm(), realm->arrayStructureForIndexingType(IsArray));
        Butterfly* butterfly = object->createInitialContiguous(vm(), 2);
        butterfly->contiguous()[0] = jsNumber(1);
        butterfly->contiguous()[1] = jsNumber(2);
        return object;
    }
    static JSObject* objectIn(JSGlobalObject* realm, JSValue prototype)
    {
        return JSObject::create(vm(), Structure::create(vm(), realm, prototype, TypeInfo(FinalObjectType), JSObject::info(), NonArray, 0));
    }
};

TEST_F(BadTime, AnIndexedAccessorOnAPrototypeSwitchesTheRealmAndConvertsItsArrays)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* existing = contiguousArrayIn(realm);
    ASSERT_EQ(shapeOf(existing), ContiguousShape);
    // Arrays inherit from Object.prototype until the realm has its Array
    // prototype.
    JSObject* arrayPrototype = realm->objectPrototype();
    arrayPrototype->markAsPrototype(vm());
    EXPECT_TRUE(realm->havingABadTimeWatchpointSet().isStillValid());

    arrayPrototype->noteIndexedAccessors(vm());
    EXPECT_TRUE(realm->isHavingABadTime());
    EXPECT_EQ(realm->havingABadTimeWatchpointSet().state(), IsInvalidated);
    EXPECT_EQ(shapeOf(existing), SlowPutArrayStorageShape);
    EXPECT_EQ(existing->getDirectIndex(realm, 1), jsNumber(2));
    for (IndexingType shape : { NoIndexingShape, Int32Shape, DoubleShape, ContiguousShape, ArrayStorageShape })
        EXPECT_EQ(realm->arrayStructureForIndexingType(IsArray | shape)->indexingModeIncludingHistory(), IsArray | SlowPutArrayStorageShape);
    EXPECT_EQ(realm->structureCacheWatchpointSet().state(), IsInvalidated);

    // Once is all: a second switch changes nothing.
    Structure* slowPut = realm->arrayStructureForIndexingType(IsArray);
    realm->haveABadTime(vm());
    EXPECT_EQ(realm->arrayStructureForIndexingType(IsArray), slowPut);
}

TEST_F(BadTime, DefiningAnIndexedAccessorOnArrayPrototypeSwitchesTheRealm)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* existing = contiguousArrayIn(realm);
    ASSERT_EQ(existing->getPrototypeDirect(), JSValue(realm->arrayPrototype()));
    ASSERT_FALSE(realm->isHavingABadTime());

    PropertyDescriptor accessor;
    accessor.setGetter(JSValue(JSFunction::create(vm(), realm, 0, String("get"_s), notAConstructorHostFunction)));
    accessor.setConfigurable(true);
    ASSERT_TRUE(realm->arrayPrototype()->defineOwnIndexedProperty(realm, 0, accessor, true));
    EXPECT_TRUE(realm->isHavingABadTime());
    EXPECT_EQ(shapeOf(existing), SlowPutArrayStorageShape);
    EXPECT_EQ(existing->getDirectIndex(realm, 0), jsNumber(1));
    JSArray* fresh = JSArray::tryCreate(vm(), realm->arrayStructureForIndexingType(IsArray | UndecidedShape), 2);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->structure()->indexingModeIncludingHistory(), IsArray | SlowPutArrayStorageShape);
}

TEST_F(BadTime, TheSwitchSpreadsToRealmsThatInheritFromTheSwitchedOne)
{
    JSGlobalObject* v = JSGlobalObject::create(vm());
    JSGlobalObject* w = JSGlobalObject::create(vm());
    // An object of W with a prototype from V, itself used as a prototype.
    JSObject* bridge = objectIn(w, JSValue(v->objectPrototype()));
    bridge->markAsPrototype(vm());
    JSObject* arrayOfW = contiguousArrayIn(w);

    // A bad time in W leaves V alone.
    w->haveABadTime(vm());
    EXPECT_TRUE(w->isHavingABadTime());
    EXPECT_FALSE(v->isHavingABadTime());
    EXPECT_EQ(shapeOf(arrayOfW), SlowPutArrayStorageShape);

    JSGlobalObject* v2 = JSGlobalObject::create(vm());
    JSGlobalObject* w2 = JSGlobalObject::create(vm());
    JSGlobalObject* bystander = JSGlobalObject::create(vm());
    JSObject* bridge2 = objectIn(w2, JSValue(v2->objectPrototype()));
    bridge2->markAsPrototype(vm());
    JSObject* arrayOfW2 = contiguousArrayIn(w2);
    JSObject* arrayOfBystander = contiguousArrayIn(bystander);
    v2->haveABadTime(vm());
    EXPECT_TRUE(v2->isHavingABadTime());
    EXPECT_TRUE(w2->isHavingABadTime());
    EXPECT_FALSE(bystander->isHavingABadTime());
    EXPECT_EQ(shapeOf(arrayOfW2), SlowPutArrayStorageShape);
    EXPECT_EQ(shapeOf(arrayOfBystander), ContiguousShape);
}

TEST_F(BadTime, AlwaysHavingABadTimeSwitchesEveryNewRealm)
{
    bool saved = Options::alwaysHaveABadTime();
    Options::alwaysHaveABadTime() = true;
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    Options::alwaysHaveABadTime() = saved;
    EXPECT_TRUE(realm->isHavingABadTime());
    EXPECT_EQ(realm->arrayStructureForIndexingType(IsArray | ContiguousShape)->indexingModeIncludingHistory(), IsArray | SlowPutArrayStorageShape);
}

} // namespace
} // namespace ZVN
