#include "IndexedStorageTestSupport.h"

#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/TransitionKind.h"
#include "runtime/options/Options.h"

#include <cmath>
#include <limits>

namespace ZVN {
namespace {

using IndexedPut = IndexedStorageTest;

static bool put(JSObject* object, uint32_t index, JSValue value, bool shouldThrow = true)
{
    return object->methodTable()->putIndex(object, object->structure()->realm(), index, value, shouldThrow);
}

TEST_F(IndexedPut, FirstPutCreatesStorageForTheValue)
{
    struct Case {
        uint32_t index;
        JSValue value;
        IndexingType shape;
    } cases[] = {
        { 5, jsNumber(1), Int32Shape },
        { 0, jsDoubleNumber(1.5), DoubleShape },
        { 999, string("s"), ContiguousShape },
    };
    for (const Case& c : cases) {
        JSObject* object = finalObject();
        EXPECT_TRUE(put(object, c.index, c.value));
        EXPECT_EQ(shapeOf(object), c.shape);
        EXPECT_EQ(object->butterfly()->publicLength(), c.index + 1);
        EXPECT_EQ(object->getDirectIndex(globalObject(), c.index), c.value);
    }
    JSObject* far = finalObject();
    EXPECT_TRUE(put(far, 1000, jsNumber(3)));
    EXPECT_EQ(shapeOf(far), ArrayStorageShape);
    EXPECT_NE(far->butterfly()->arrayStorage()->sparseMap(), nullptr);
    EXPECT_EQ(far->getDirectIndex(globalObject(), 1000), jsNumber(3));
}

TEST_F(IndexedPut, ValuesThatDoNotFitWidenTheStorage)
{
    JSObject* object = int32Array({ 1, 2 });
    EXPECT_TRUE(put(object, 1, jsDoubleNumber(1.5)));
    EXPECT_EQ(shapeOf(object), DoubleShape);
    EXPECT_TRUE(put(object, 0, jsNumber(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(shapeOf(object), ContiguousShape);
    EXPECT_TRUE(std::isnan(object->getDirectIndex(globalObject(), 0).asNumber()));
    EXPECT_EQ(object->getDirectIndex(globalObject(), 1), jsDoubleNumber(1.5));

    Options::allowDoubleShape() = false;
    JSObject* noDoubles = int32Array({ 1, 2 });
    EXPECT_TRUE(put(noDoubles, 1, jsDoubleNumber(1.5)));
    Options::allowDoubleShape() = true;
    EXPECT_EQ(shapeOf(noDoubles), ContiguousShape);

    JSObject* undecided = array();
    undecided->createInitialUndecided(vm(), 0);
    EXPECT_TRUE(put(undecided, 0, jsNumber(4)));
    EXPECT_EQ(shapeOf(undecided), Int32Shape);
}

TEST_F(IndexedPut, BeyondTheVectorGrowsOrGoesSparse)
{
    JSObject* object = array();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(put(object, i, string("v")));
    ASSERT_EQ(shapeOf(object), ContiguousShape);
    EXPECT_TRUE(put(object, 500, jsNumber(5)));
    EXPECT_EQ(shapeOf(object), ContiguousShape);
    EXPECT_GE(object->butterfly()->vectorLength(), 501u);
    EXPECT_EQ(object->butterfly()->publicLength(), 501u);

    JSObject* sparse = array();
    for (int i = 0; i < 10; ++i)
        put(sparse, i, string("v"));
    EXPECT_TRUE(put(sparse, 200000, jsNumber(7)));
    EXPECT_EQ(shapeOf(sparse), ArrayStorageShape);
    ArrayStorage* storage = sparse->butterfly()->arrayStorage();
    ASSERT_NE(storage->sparseMap(), nullptr);
    EXPECT_TRUE(storage->sparseMap()->contains(200000));
    EXPECT_EQ(storage->length(), 200001u);
    EXPECT_EQ(storage->numValuesInVector(), 10u);
    EXPECT_EQ(sparse->getDirectIndex(globalObject(), 200000), jsNumber(7));
    EXPECT_TRUE(sparse->getDirectIndex(globalObject(), 9).isString());
}

TEST_F(IndexedPut, PastTheDensityLimitOnlyDenseStoresStayInTheVector)
{
    // Just past a long vector, an index of n needs n / 8 present values to
    // keep growing the vector.
    for (bool dense : { true, false }) {
        JSObject* object = array();
        object->createInitialInt32(vm(), 0);
        ASSERT_TRUE(object->ensureLength(vm(), 100000));
        uint32_t index = object->butterfly()->vectorLength();
        ASSERT_GT(index, 99999u);
        uint32_t present = index / 8 - (dense ? 0 : 1);
        for (uint32_t i = 0; i < present; ++i)
            put(object, i, jsNumber(1));
        EXPECT_TRUE(put(object, index, jsNumber(2)));
        EXPECT_EQ(shapeOf(object), dense ? Int32Shape : ArrayStorageShape) << present;
        EXPECT_EQ(object->getDirectIndex(globalObject(), index), jsNumber(2));
    }
    JSObject* near = array();
    near->createInitialInt32(vm(), 0);
    EXPECT_TRUE(put(near, 999, jsNumber(1)));
    EXPECT_EQ(shapeOf(near), Int32Shape);
    EXPECT_TRUE(put(near, 99999, jsNumber(1)));
    EXPECT_EQ(shapeOf(near), ArrayStorageShape);
    EXPECT_TRUE(near->butterfly()->arrayStorage()->sparseMap()->contains(99999));
}

TEST_F(IndexedPut, ImmutablePropertiesRefuse)
{
    JSObject* object = int32Array({ 1 });
    object->setStructure(vm(), Structure::nonPropertyTransition(vm(), object->structure(), TransitionKind::MakePropertiesImmutable));
    EXPECT_FALSE(put(object, 0, jsNumber(2), false));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_FALSE(put(object, 0, jsNumber(2), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_EQ(object->getDirectIndex(globalObject(), 0), jsNumber(1));
}

TEST_F(IndexedPut, SparseEntriesFoldBackWhenDense)
{
    JSObject* object = array();
    put(object, 0, jsNumber(0));
    object->ensureArrayStorage(vm());
    ArrayStorage* storage = object->butterfly()->arrayStorage();
    object->allocateSparseIndexMap(vm())->putDirect(globalObject(), object, 40, jsNumber(40), 0, 0);
    storage->setLength(41);
    // 41 / 8 = 5 values are needed; the map and the vector hold 2, then 3...
    for (uint32_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(put(object, 50 + i, jsNumber(static_cast<int32_t>(i))));
        EXPECT_NE(object->butterfly()->arrayStorage()->sparseMap(), nullptr) << i;
    }
    // 54 / 8 = 6 > 5 stored: the put goes to the map; the next one folds.
    EXPECT_TRUE(put(object, 5, jsNumber(5)));
    EXPECT_TRUE(put(object, 6, jsNumber(6)));
    ArrayStorage* folded = object->butterfly()->arrayStorage();
    EXPECT_EQ(folded->sparseMap(), nullptr);
    EXPECT_EQ(folded->numValuesInVector(), 7u);
    EXPECT_GE(folded->vectorLength(), 54u);
    for (uint32_t i : { 0u, 5u, 6u, 40u, 51u, 52u, 53u })
        EXPECT_FALSE(object->getDirectIndex(globalObject(), i).isEmpty()) << i;
}

TEST_F(IndexedPut, SlowPutAsksThePrototypeChain)
{
    JSObject* prototype = finalObject();
    prototype->putDirectIndex(globalObject(), 3, jsNumber(30), PropertyAttribute::ReadOnly);
    EXPECT_TRUE(prototype->indexingMode() & MayHaveIndexedAccessors);
    JSObject* object = JSObject::create(vm(), Structure::create(vm(), globalObject(), prototype, TypeInfo(FinalObjectType), JSObject::info(), NonArray, 0));
    EXPECT_TRUE(put(object, 1, jsNumber(1)));
    EXPECT_EQ(shapeOf(object), SlowPutArrayStorageShape);
    EXPECT_FALSE(put(object, 3, jsNumber(2), false));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_FALSE(put(object, 3, jsNumber(2), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_TRUE(object->getDirectIndex(globalObject(), 3).isEmpty());
    EXPECT_TRUE(put(object, 4, jsNumber(4)));
    EXPECT_EQ(object->getDirectIndex(globalObject(), 4), jsNumber(4));
}

TEST_F(IndexedPut, PreventingExtensionsMakesIndexedStorageSparse)
{
    JSObject* object = int32Array({ 1, 2 });
    EXPECT_TRUE(object->methodTable()->preventExtensions(object, globalObject()));
    EXPECT_TRUE(hasAnyArrayStorage(object->indexingMode()));
    EXPECT_TRUE(object->butterfly()->arrayStorage()->inSparseMode());
    EXPECT_TRUE(put(object, 1, jsNumber(5)));
    EXPECT_EQ(object->getDirectIndex(globalObject(), 1), jsNumber(5));
    EXPECT_FALSE(put(object, 2, jsNumber(6), false));
    EXPECT_EQ(exceptionMessage(), "");
    EXPECT_FALSE(put(object, 7, jsNumber(6), true));
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
    EXPECT_TRUE(object->getDirectIndex(globalObject(), 7).isEmpty());

    JSObject* empty = array();
    EXPECT_TRUE(empty->methodTable()->preventExtensions(empty, globalObject()));
    EXPECT_TRUE(empty->butterfly()->arrayStorage()->inSparseMode());
    JSObject* plain = finalObject();
    EXPECT_TRUE(plain->methodTable()->preventExtensions(plain, globalObject()));
    EXPECT_EQ(plain->butterfly(), nullptr);
}

TEST_F(IndexedPut, GrowthFailureThrowsOutOfMemory)
{
    JSObject* object = array();
    object->createInitialContiguous(vm(), 0);
    failNextButterflyAllocationsForTesting(1);
    EXPECT_FALSE(put(object, 200, jsNumber(1)));
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    vm().clearPendingException();
    EXPECT_EQ(object->butterfly()->vectorLength(), 5u);
    EXPECT_TRUE(put(object, 200, jsNumber(1)));
}

} // namespace
} // namespace ZVN
