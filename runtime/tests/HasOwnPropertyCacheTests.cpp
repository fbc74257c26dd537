#include "ObjectModelTestSupport.h"

#include "runtime/vm/ApiLock.h"

#include "runtime/array/JSArray.h"
#include "runtime/object/HasOwnPropertyCache.h"

namespace ZVN {

class HasOwnPropertyCacheTest : public ObjectModelTest {
protected:
    static HasOwnPropertyCache& cache() { return ensureHasOwnPropertyCache(vm()); }
    static int cached(JSObject* object, const Identifier& key) { return cache().lookup(object->structureID().bits() & ~1u, key.impl()); }
    static JSObject* plainWith(std::initializer_list<const char*> keys)
    {
        JSObject* object = JSObject::create(vm(), globalObject()->plainObjectStructure());
        for (const char* key : keys)
            object->putDirect(vm(), name(key), jsNumber(1));
        return object;
    }
};

TEST_F(HasOwnPropertyCacheTest, TheLayoutIsTheOneGeneratedCodeReads)
{
    EXPECT_EQ(sizeof(HasOwnPropertyCache), 2048u * 16);
    EXPECT_EQ(HasOwnPropertyCache::Entry::offsetOfKey(), 0);
    EXPECT_EQ(HasOwnPropertyCache::Entry::offsetOfStructureID(), 8);
    EXPECT_EQ(HasOwnPropertyCache::Entry::offsetOfResult(), 12);
    Identifier key = name("abc");
    EXPECT_EQ(HasOwnPropertyCache::entryIndex(0x1230, key.impl()), (0x1230u + key.impl()->hash()) & 2047);
}

TEST_F(HasOwnPropertyCacheTest, IndexKeysAreNeverCachedOtherKeysAre)
{
    struct Case {
        const char* key;
        bool isOwn;
        bool cachedAfterwards;
    };
    const Case cases[] = {
        { "0", false, false },
        { "01", false, true },
        { "a", true, true },
        { "b", false, true },
        { "4294967295", false, true },
    };
    JSObject* object = plainWith({ "a" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        cache().clearAll();
        Identifier key = name(c.key);
        EXPECT_EQ(hasOwnPropertyThroughCache(globalObject(), object, key), c.isOwn);
        EXPECT_EQ(cached(object, key), c.cachedAfterwards ? int(c.isOwn) : -1);
    }
}

TEST_F(HasOwnPropertyCacheTest, ObjectsOfOneStructureShareAnEntry)
{
    cache().clearAll();
    JSObject* first = plainWith({ "x" });
    JSObject* second = plainWith({ "x" });
    ASSERT_EQ(first->structure(), second->structure());
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), first, name("x")));
    EXPECT_EQ(cached(second, name("x")), 1);
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), second, name("x")));

    // Adding a property moves the object to another structure, whose answer
    // is computed afresh.
    second->putDirect(vm(), name("y"), jsNumber(2));
    EXPECT_EQ(cached(second, name("y")), -1);
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), second, name("y")));
    EXPECT_FALSE(hasOwnPropertyThroughCache(globalObject(), first, name("y")));
}

TEST_F(HasOwnPropertyCacheTest, EmptyingReleasesEveryEntry)
{
    JSObject* object = plainWith({ "kept" });
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), object, name("kept")));
    EXPECT_EQ(cached(object, name("kept")), 1);
    cache().clearAll();
    EXPECT_EQ(cached(object, name("kept")), -1);
    for (unsigned i = 0; i < HasOwnPropertyCache::size; ++i) {
        ASSERT_EQ(cache().entryAt(i).key, nullptr);
        ASSERT_EQ(cache().entryAt(i).structureID, 0u);
    }
    // A miss recomputes and fills the entry again.
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), object, name("kept")));
    EXPECT_EQ(cached(object, name("kept")), 1);
}

TEST_F(HasOwnPropertyCacheTest, ClassesAnsweringThemselvesAreNotCached)
{
    cache().clearAll();
    JSArray* array = constructEmptyArray(globalObject());
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), array, vm().propertyNames->length));
    EXPECT_EQ(cached(array, vm().propertyNames->length), -1);
    EXPECT_FALSE(hasOwnPropertyThroughCache(globalObject(), array, name("0")));
}

// Error objects make some of their own properties only when first looked
// at, without a structure change: an answer about them is never kept, so a
// key is never answered "absent" from the cache once it exists.
TEST_F(HasOwnPropertyCacheTest, ErrorObjectsAreNeverCached)
{
    cache().clearAll();
    JSObject* error = createError(globalObject(), ErrorType::TypeError, String("boom"_s));
    ASSERT_NE(error, nullptr);
    for (const char* key : { "message", "line", "stack", "absent" }) {
        SCOPED_TRACE(key);
        bool own = hasOwnPropertyThroughCache(globalObject(), error, name(key));
        PropertySlot slot(JSValue(error), PropertySlot::InternalMethodType::GetOwnProperty);
        EXPECT_EQ(own, error->methodTable()->getOwnProperty(error, globalObject(), name(key), slot));
        EXPECT_EQ(cached(error, name(key)), -1);
    }
}

TEST_F(HasOwnPropertyCacheTest, AfterACollectionEveryLookupMissesOnce)
{
    ApiLockHolder holder(vm());
    JSObject* object = plainWith({ "kept" });
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), object, name("kept")));
    EXPECT_FALSE(hasOwnPropertyThroughCache(globalObject(), object, name("gone")));
    ASSERT_EQ(cached(object, name("kept")), 1);
    vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
    EXPECT_EQ(cached(object, name("kept")), -1);
    EXPECT_EQ(cached(object, name("gone")), -1);
    EXPECT_TRUE(hasOwnPropertyThroughCache(globalObject(), object, name("kept")));
    EXPECT_EQ(cached(object, name("kept")), 1);
}

} // namespace ZVN
