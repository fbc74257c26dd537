#include "IndexedStorageTestSupport.h"

#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/TransitionKind.h"

namespace ZVN {
namespace {

using IndexedDefinition = IndexedStorageTest;

TEST_F(IndexedDefinition, FirstDefinitionPicksTheShape)
{
    struct Case {
        JSValue value;
        IndexingType shape;
    } cases[] = { { jsNumber(3), Int32Shape }, { jsDoubleNumber(1.5), DoubleShape }, { string("s"), ContiguousShape } };
    for (const Case& c : cases) {
        JSObject* object = finalObject();
        EXPECT_TRUE(object->putDirectIndex(globalObject(), 0, c.value));
        EXPECT_EQ(shapeOf(object), c.shape);
        EXPECT_EQ(object->butterfly()->publicLength(), 1u);
        EXPECT_EQ(object->getDirectIndex(globalObject(), 0), c.value);
    }
}

TEST_F(IndexedDefinition, TheSparseThreshold)
{
    JSObject* near = finalObject();
    EXPECT_TRUE(near->putDirectIndex(globalObject(), 999, jsNumber(1)));
    EXPECT_EQ(shapeOf(near), Int32Shape);
    EXPECT_GE(near->butterfly()->vectorLength(), 1000u);

    JSObject* far = finalObject();
    EXPECT_TRUE(far->putDirectIndex(globalObject(), 1000, jsNumber(1)));
    EXPECT_EQ(shapeOf(far), ArrayStorageShape);
    ArrayStorage* storage = far->butterfly()->arrayStorage();
    ASSERT_NE(storage->sparseMap(), nullptr);
    EXPECT_FALSE(storage->inSparseMode());
    EXPECT_EQ(storage->vectorLength(), 0u);
    EXPECT_EQ(storage->length(), 1001u);
    EXPECT_EQ(far->getDirectIndex(globalObject(), 1000), jsNumber(1));
}

TEST_F(IndexedDefinition, ReadOnlyElementMakesTheArraySparse)
{
    JSObject* object = array();
    EXPECT_TRUE(object->putDirectIndex(globalObject(), 1, jsNumber(1)));
    EXPECT_TRUE(object->putDirectIndex(globalObject(), 0, jsNumber(7), PropertyAttribute::ReadOnly));
    // Its own indexed-accessors bit makes the storage slow-put.
    EXPECT_EQ(shapeOf(object), SlowPutArrayStorageShape);
    EXPECT_TRUE(object->indexingMode() & MayHaveIndexedAccessors);
    ArrayStorage* storage = object->butterfly()->arrayStorage();
    EXPECT_TRUE(storage->inSparseMode());
    EXPECT_EQ(storage->sparseMap()->find(0)->attributes, PropertyAttribute::ReadOnly);
    EXPECT_EQ(object->getDirectIndex(globalObject(), 0), jsNumber(7));
    EXPECT_EQ(object->getDirectIndex(globalObject(), 1), jsNumber(1));
    // Later plain definitions stay in the map.
    EXPECT_TRUE(object->putDirectIndex(globalObject(), 2, jsNumber(2)));
    EXPECT_TRUE(object->butterfly()->arrayStorage()->sparseMap()->contains(2));
    EXPECT_EQ(object->butterfly()->arrayStorage()->vectorLength(), 0u);
}

TEST_F(IndexedDefinition, SparseEntriesFoldBackIntoTheVector)
{
    JSObject* object = finalObject();
    EXPECT_TRUE(object->putDirectIndex(globalObject(), 2000, jsNumber(-1)));
    // 2001 / 8 = 250 stored values are needed before the map folds.
    for (uint32_t i = 0; i < 248; ++i) {
        EXPECT_TRUE(object->putDirectIndex(globalObject(), i, jsNumber(static_cast<int32_t>(i))));
        ASSERT_NE(object->butterfly()->arrayStorage()->sparseMap(), nullptr) << i;
    }
    EXPECT_TRUE(object->putDirectIndex(globalObject(), 248, jsNumber(248)));
    ASSERT_NE(object->butterfly()->arrayStorage()->sparseMap(), nullptr);
    EXPECT_TRUE(object->putDirectIndex(globalObject(), 249, jsNumber(249)));
    ArrayStorage* storage = object->butterfly()->arrayStorage();
    EXPECT_EQ(storage->sparseMap(), nullptr);
    EXPECT_EQ(storage->numValuesInVector(), 251u);
    EXPECT_GE(storage->vectorLength(), 2001u);
    EXPECT_EQ(object->getDirectIndex(globalObject(), 2000), jsNumber(-1));
    EXPECT_EQ(object->getDirectIndex(globalObject(), 123), jsNumber(123));
}

TEST_F(IndexedDefinition, ReadOnlyLengthByMode)
{
    auto sparseWithReadOnlyLength = [&] {
        JSObject* object = array();
        ArrayStorage* storage = object->ensureArrayStorageExistsAndEnterSparseMode(vm())->arrayStorage();
        storage->setLength(3);
        storage->sparseMap()->setLengthIsReadOnly();
        return object;
    };
    JSObject* throwing = sparseWithReadOnlyLength();
    EXPECT_FALSE(throwing->putDirectIndex(globalObject(), 3, jsNumber(1), 0, PutDirectIndexShouldThrow));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();

    JSObject* silent = sparseWithReadOnlyLength();
    EXPECT_FALSE(silent->putDirectIndex(globalObject(), 3, jsNumber(1), 0, PutDirectIndexShouldNotThrow));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_EQ(silent->butterfly()->publicLength(), 3u);

    JSObject* direct = sparseWithReadOnlyLength();
    EXPECT_TRUE(direct->putDirectIndex(globalObject(), 3, jsNumber(1), 0, PutDirectIndexLikePutDirect));
    EXPECT_EQ(direct->butterfly()->publicLength(), 4u);
    // Below the length the read-only length does not matter.
    EXPECT_TRUE(silent->putDirectIndex(globalObject(), 1, jsNumber(1), 0, PutDirectIndexShouldThrow));
}

TEST_F(IndexedDefinition, NonExtensibleSparseArrayRefusesNewIndices)
{
    JSObject* object = array();
    object->ensureArrayStorageExistsAndEnterSparseMode(vm());
    object->setStructure(vm(), Structure::nonPropertyTransition(vm(), object->structure(), TransitionKind::PreventExtensions));
    EXPECT_FALSE(object->putDirectIndex(globalObject(), 0, jsNumber(1), 0, PutDirectIndexShouldThrow));
    EXPECT_EQ(exceptionMessage(), "Attempting to define property on object that is not extensible.");
    vm().clearPendingException();
    EXPECT_FALSE(object->putDirectIndex(globalObject(), 0, jsNumber(1), 0, PutDirectIndexShouldNotThrow));
    EXPECT_EQ(exceptionMessage(), "");
}

TEST_F(IndexedDefinition, PutDirectMayBeIndexSplitsNamesFromIndices)
{
    JSObject* object = finalObject();
    EXPECT_TRUE(object->putDirectMayBeIndex(globalObject(), name("01"), jsNumber(1)));
    EXPECT_TRUE(object->putDirectMayBeIndex(globalObject(), name("4294967295"), jsNumber(2)));
    EXPECT_EQ(shapeOf(object), NoIndexingShape);
    unsigned attributes;
    EXPECT_TRUE(isValidOffset(object->structure()->get(vm(), name("01").impl(), attributes)));
    EXPECT_TRUE(isValidOffset(object->structure()->get(vm(), name("4294967295").impl(), attributes)));

    EXPECT_TRUE(object->putDirectMayBeIndex(globalObject(), name("0"), jsNumber(3)));
    EXPECT_EQ(shapeOf(object), Int32Shape);
    EXPECT_EQ(object->getDirectIndex(globalObject(), 0), jsNumber(3));
    EXPECT_TRUE(object->putDirectMayBeIndex(globalObject(), name("4294967294"), jsNumber(4)));
    EXPECT_EQ(shapeOf(object), ArrayStorageShape);
    EXPECT_EQ(object->getDirectIndex(globalObject(), 4294967294u), jsNumber(4));
    EXPECT_EQ(object->butterfly()->publicLength(), 4294967295u);
    EXPECT_FALSE(isValidOffset(object->structure()->get(vm(), name("0").impl(), attributes)));
}

TEST_F(IndexedDefinition, CountingElements)
{
    JSObject* int32 = int32Array({ 1, 0, 3 });
    EXPECT_EQ(int32->countElements(), 2u);
    EXPECT_EQ(int32->getEnumerableLength(), 0u);
    int32->putDirectIndex(globalObject(), 1, jsNumber(2));
    EXPECT_EQ(int32->getEnumerableLength(), 3u);

    JSObject* doubles = array();
    doubles->createInitialDouble(vm(), 2);
    doubles->setIndexQuickly(vm(), 0, jsDoubleNumber(0.5));
    EXPECT_EQ(doubles->countElements(), 1u);
    EXPECT_EQ(array()->countElements(), 0u);

    JSObject* prototype = finalObject();
    prototype->putDirectIndex(globalObject(), 0, jsNumber(1));
    JSObject* inheriting = JSObject::create(vm(), Structure::create(vm(), globalObject(), prototype, TypeInfo(FinalObjectType), JSObject::info(), NonArray, 0));
    inheriting->putDirectIndex(globalObject(), 0, jsNumber(1));
    EXPECT_EQ(inheriting->getEnumerableLength(), 0u);
}

} // namespace
} // namespace ZVN
