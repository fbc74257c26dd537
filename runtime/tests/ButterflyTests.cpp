#include "IndexedStorageTestSupport.h"

#include "runtime/object/TransitionKind.h"
#include "runtime/options/Options.h"

#include <cmath>
#include <limits>

namespace ZVN {
namespace {

using Butterflies = IndexedStorageTest;

TEST_F(Butterflies, FirstStorageFillsItsAllocation)
{
    struct Case {
        unsigned length;
        unsigned minimumVectorLength;
    } cases[] = { { 0, 5 }, { 1, 3 }, { 2, 3 }, { 3, 3 }, { 4, 4 }, { 7, 7 }, { 100, 100 } };
    for (const Case& c : cases) {
        JSObject* object = finalObject();
        Butterfly* butterfly = object->createInitialIndexedStorage(vm(), c.length);
        size_t allocation = CompleteSubspace::cellSize(butterfly->base(0, 0));
        EXPECT_EQ(butterfly->publicLength(), c.length);
        EXPECT_GE(butterfly->vectorLength(), c.minimumVectorLength) << c.length;
        EXPECT_EQ(8 + 8 * static_cast<size_t>(butterfly->vectorLength()), allocation) << c.length;
    }
    Butterfly* empty = finalObject()->createInitialIndexedStorage(vm(), 0);
    EXPECT_EQ(empty->vectorLength(), 5u);
    EXPECT_EQ(CompleteSubspace::cellSize(empty->base(0, 0)), 48u);
}

TEST_F(Butterflies, FirstStorageKeepsOutOfLineProperties)
{
    JSObject* object = finalObject();
    for (int i = 0; i < 5; ++i)
        object->putDirect(vm(), name(("p" + std::to_string(i)).c_str()), jsNumber(10 + i));
    object->createInitialContiguous(vm(), 0);
    EXPECT_EQ(shapeOf(object), ContiguousShape);
    EXPECT_EQ(object->structure()->outOfLineCapacity(), 8u);
    EXPECT_EQ(object->butterfly()->vectorLength(), vectorLengthFillingAllocation(8, 5));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(object->get(globalObject(), name(("p" + std::to_string(i)).c_str())), jsNumber(10 + i));
}

TEST_F(Butterflies, HolesOfEachShape)
{
    Butterfly* int32 = finalObject()->createInitialInt32(vm(), 2);
    Butterfly* doubles = finalObject()->createInitialDouble(vm(), 2);
    Butterfly* contiguous = finalObject()->createInitialContiguous(vm(), 2);
    ASSERT_EQ(int32->vectorLength(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(bits(int32->contiguous()[i]), 0u);
        EXPECT_EQ(bits(doubles->contiguousDouble()[i]), doubleHoleBits);
        EXPECT_EQ(bits(contiguous->contiguous()[i]), 0u);
    }
}

TEST_F(Butterflies, OutOfLineCapacityDoubles)
{
    JSObject* object = finalObject();
    const unsigned expected[] = { 4, 4, 4, 4, 8, 8, 8, 8, 16, 16, 16, 16, 16, 16, 16, 16, 32 };
    for (unsigned i = 0; i < std::size(expected); ++i) {
        object->putDirect(vm(), name(("p" + std::to_string(i)).c_str()), jsNumber(static_cast<int32_t>(i)));
        EXPECT_EQ(object->structure()->outOfLineCapacity(), expected[i]) << i;
    }
    for (unsigned i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(object->get(globalObject(), name(("p" + std::to_string(i)).c_str())), jsNumber(static_cast<int32_t>(i)));
}

TEST_F(Butterflies, GrowingOutOfLineStorageKeepsDistanceFromTheHeader)
{
    JSObject* object = finalObject();
    for (int i = 0; i < 4; ++i)
        object->putDirect(vm(), name(("q" + std::to_string(i)).c_str()), jsNumber(100 + i));
    Butterfly* old = object->butterfly();
    Butterfly* grown = Butterfly::growOutOfLineStorage(old, vm(), object, object->structure(), 4, 8);
    ASSERT_NE(grown, old);
    EXPECT_EQ(*reinterpret_cast<JSValue*>(reinterpret_cast<char*>(grown) - 16), jsNumber(100));
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(*grown->outOfLineSlot(k), jsNumber(100 + static_cast<int>(k)));
    for (unsigned k = 4; k < 8; ++k)
        EXPECT_EQ(bits(*grown->outOfLineSlot(k)), 0u) << "offset " << 64 + k;
    EXPECT_DEATH(Butterfly::growOutOfLineStorage(old, vm(), object, object->structure(), 4, 4), "");
}

TEST_F(Butterflies, GrowingOutOfLineStorageCarriesTheElements)
{
    JSObject* object = int32Array({ 1, 0, 3 });
    for (int i = 0; i < 5; ++i)
        object->putDirect(vm(), name(("r" + std::to_string(i)).c_str()), jsNumber(i));
    EXPECT_EQ(shapeOf(object), Int32Shape);
    EXPECT_EQ(object->tryGetIndexQuickly(0), jsNumber(1));
    EXPECT_EQ(object->tryGetIndexQuickly(1), JSValue());
    EXPECT_EQ(object->tryGetIndexQuickly(2), jsNumber(3));
    EXPECT_EQ(object->butterfly()->publicLength(), 3u);
    EXPECT_EQ(object->get(globalObject(), name("r4")), jsNumber(4));
}

TEST_F(Butterflies, SetIndexQuicklyWidensTheShape)
{
    JSObject* strings = int32Array({ 1, 2 });
    strings->setIndexQuickly(vm(), 1, string("s"));
    EXPECT_EQ(shapeOf(strings), ContiguousShape);

    JSObject* doubles = int32Array({ 1, 2 });
    doubles->setIndexQuickly(vm(), 2, jsDoubleNumber(1.5));
    EXPECT_EQ(shapeOf(doubles), DoubleShape);
    EXPECT_EQ(doubles->butterfly()->publicLength(), 3u);
    EXPECT_EQ(doubles->tryGetIndexQuickly(2), jsDoubleNumber(1.5));
    EXPECT_EQ(doubles->tryGetIndexQuickly(1), jsDoubleNumber(2));

    doubles->setIndexQuickly(vm(), 0, jsNumber(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(shapeOf(doubles), ContiguousShape);
    JSValue nan = doubles->tryGetIndexQuickly(0);
    ASSERT_FALSE(nan.isEmpty());
    EXPECT_TRUE(std::isnan(nan.asNumber()));

    Options::allowDoubleShape() = false;
    JSObject* noDoubles = int32Array({ 1, 2 });
    noDoubles->setIndexQuickly(vm(), 0, jsDoubleNumber(1.5));
    Options::allowDoubleShape() = true;
    EXPECT_EQ(shapeOf(noDoubles), ContiguousShape);
    EXPECT_EQ(noDoubles->tryGetIndexQuickly(0), jsDoubleNumber(1.5));
}

TEST_F(Butterflies, SetIndexQuicklyCountsArrayStorageValues)
{
    JSObject* object = array();
    ArrayStorage* storage = object->createArrayStorage(vm(), 0, 8)->arrayStorage();
    object->setIndexQuickly(vm(), 2, jsNumber(7));
    EXPECT_EQ(storage->numValuesInVector(), 1u);
    EXPECT_EQ(storage->length(), 3u);
    object->setIndexQuickly(vm(), 0, jsNumber(8));
    object->setIndexQuickly(vm(), 2, jsNumber(9));
    EXPECT_EQ(storage->numValuesInVector(), 2u);
    EXPECT_EQ(storage->length(), 3u);
    EXPECT_EQ(object->tryGetIndexQuickly(2), jsNumber(9));
}

TEST_F(Butterflies, ShapeChangesUseTheRealmsArrayStructures)
{
    JSObject* object = array();
    object->createInitialInt32(vm(), 1);
    EXPECT_EQ(object->structure(), globalObject()->arrayStructureForIndexingType(IsArray | Int32Shape));
    object->convertInt32ToDouble(vm());
    EXPECT_EQ(object->structure(), globalObject()->arrayStructureForIndexingType(IsArray | DoubleShape));
    object->convertDoubleToContiguous(vm());
    EXPECT_EQ(object->structure(), globalObject()->arrayStructureForIndexingType(IsArray | ContiguousShape));

    // A plain object takes the transition of that kind, once.
    JSObject* first = finalObject();
    JSObject* second = finalObject();
    second->setStructure(vm(), first->structure());
    first->createInitialDouble(vm(), 0);
    second->createInitialDouble(vm(), 0);
    EXPECT_EQ(first->structure(), second->structure());
    EXPECT_EQ(first->structure()->transitionKind(), static_cast<unsigned>(TransitionKind::AllocateDouble));
}

TEST_F(Butterflies, CreateOrGrowStorage)
{
    JSObject* owner = finalObject();
    Butterfly* fresh = Butterfly::createOrGrowStorage(nullptr, vm(), owner, owner->structure(), 4, false, 0, 16);
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_TRUE(fresh->outOfLineSlot(k)->isEmpty());
    EXPECT_EQ(fresh->publicLength(), 0u);
    *fresh->outOfLineSlot(2) = jsNumber(9);
    fresh->setPublicLength(2);
    fresh->setVectorLength(2);
    fresh->contiguous()[1] = jsNumber(5);

    Butterfly* copy = Butterfly::createOrGrowStorage(fresh, vm(), owner, owner->structure(), 4, true, 16, 16);
    EXPECT_EQ(*copy->outOfLineSlot(2), jsNumber(9));
    EXPECT_EQ(copy->publicLength(), 2u);
    EXPECT_EQ(copy->contiguous()[1], jsNumber(5));

    failNextButterflyAllocationsForTesting(1);
    EXPECT_EQ(Butterfly::createOrGrowStorage(fresh, vm(), owner, owner->structure(), 4, true, 16, 16), nullptr);
}

} // namespace
} // namespace ZVN
