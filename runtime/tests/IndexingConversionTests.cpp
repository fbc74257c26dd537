#include "IndexedStorageTestSupport.h"

#include "runtime/object/TransitionKind.h"
#include "runtime/options/Options.h"

#include <cmath>
#include <limits>

namespace ZVN {
namespace {

using IndexingConversions = IndexedStorageTest;

TEST_F(IndexingConversions, WideningRewritesHoles)
{
    JSObject* object = int32Array({ 1, 0, 3 });
    Butterfly* butterfly = object->butterfly();
    EXPECT_EQ(object->convertInt32ToDouble(vm()), butterfly);
    EXPECT_EQ(shapeOf(object), DoubleShape);
    EXPECT_EQ(bits(butterfly->contiguousDouble()[0]), bits(1.0));
    EXPECT_EQ(bits(butterfly->contiguousDouble()[1]), doubleHoleBits);
    EXPECT_EQ(bits(butterfly->contiguousDouble()[2]), bits(3.0));

    EXPECT_EQ(object->convertDoubleToContiguous(vm()), butterfly);
    EXPECT_EQ(shapeOf(object), ContiguousShape);
    EXPECT_EQ(bits(butterfly->contiguous()[0]), bits(jsDoubleNumber(1.0)));
    EXPECT_TRUE(butterfly->contiguous()[0].isDouble());
    EXPECT_TRUE(butterfly->contiguous()[1].isEmpty());
    EXPECT_EQ(bits(butterfly->contiguous()[2]), bits(jsDoubleNumber(3.0)));
    EXPECT_EQ(butterfly->publicLength(), 3u);
}

TEST_F(IndexingConversions, EveryNaNPatternBecomesAHole)
{
    JSObject* object = array();
    Butterfly* butterfly = object->createInitialDouble(vm(), 4);
    const uint64_t patterns[] = { 0x7ff8000000000000ull, 0xfff8000000000000ull, 0x7ff0000000000001ull, 0xffffffffffffffffull };
    for (unsigned i = 0; i < 4; ++i)
        butterfly->contiguousDouble()[i] = std::bit_cast<double>(patterns[i]);
    object->convertDoubleToContiguous(vm());
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_TRUE(butterfly->contiguous()[i].isEmpty()) << i;

    JSObject* storage = array();
    Butterfly* doubles = storage->createInitialDouble(vm(), 2);
    doubles->contiguousDouble()[0] = 2.5;
    doubles->contiguousDouble()[1] = std::bit_cast<double>(0xfff8000000000001ull);
    ArrayStorage* converted = storage->convertDoubleToArrayStorage(vm())->arrayStorage();
    EXPECT_EQ(converted->numValuesInVector(), 1u);
    EXPECT_EQ(converted->vector()[0], jsDoubleNumber(2.5));
    EXPECT_TRUE(converted->vector()[1].isEmpty());
}

TEST_F(IndexingConversions, UndecidedTakesTheShapesHole)
{
    struct Case {
        Butterfly* (JSObject::*convert)(VM&);
        IndexingType shape;
        uint64_t hole;
    } cases[] = {
        { &JSObject::convertUndecidedToInt32, Int32Shape, 0 },
        { &JSObject::convertUndecidedToDouble, DoubleShape, doubleHoleBits },
        { &JSObject::convertUndecidedToContiguous, ContiguousShape, 0 },
    };
    for (const Case& c : cases) {
        JSObject* object = array();
        Butterfly* butterfly = object->createInitialUndecided(vm(), 2);
        EXPECT_EQ(shapeOf(object), UndecidedShape);
        memset(static_cast<void*>(butterfly->contiguous()), 0x5a, 8 * butterfly->vectorLength());
        (object->*c.convert)(vm());
        EXPECT_EQ(shapeOf(object), c.shape);
        EXPECT_EQ(object->structure(), globalObject()->arrayStructureForIndexingType(IsArray | c.shape));
        for (unsigned i = 0; i < butterfly->vectorLength(); ++i)
            EXPECT_EQ(bits(butterfly->contiguous()[i]), c.hole);
    }
}

TEST_F(IndexingConversions, FirstStorageForAValue)
{
    struct Case {
        JSValue value;
        IndexingType shape;
    } cases[] = {
        { jsNumber(7), Int32Shape },
        { jsDoubleNumber(2.5), DoubleShape },
        { jsNumber(std::numeric_limits<double>::quiet_NaN()), ContiguousShape },
        { jsUndefined(), ContiguousShape },
    };
    for (const Case& c : cases) {
        JSObject* object = finalObject();
        object->createInitialForValueAndSet(vm(), 3, c.value);
        EXPECT_EQ(shapeOf(object), c.shape);
        EXPECT_EQ(object->butterfly()->publicLength(), 4u);
        for (unsigned i = 0; i < 3; ++i)
            EXPECT_TRUE(object->tryGetIndexQuickly(i).isEmpty());
        JSValue stored = object->tryGetIndexQuickly(3);
        if (c.value.isNumber() && std::isnan(c.value.asNumber()))
            EXPECT_TRUE(std::isnan(stored.asNumber()));
        else
            EXPECT_EQ(stored, c.value);
    }
    Options::allowDoubleShape() = false;
    JSObject* object = finalObject();
    object->createInitialForValueAndSet(vm(), 0, jsDoubleNumber(2.5));
    Options::allowDoubleShape() = true;
    EXPECT_EQ(shapeOf(object), ContiguousShape);
}

TEST_F(IndexingConversions, CopyOnWriteIsCopiedWithRoomToGrow)
{
    std::vector<uint64_t> words;
    for (int i = 0; i < 10; ++i)
        words.push_back(bits(jsNumber(i)));
    JSObject* object = copyOnWriteArray(Int32Shape, words);
    Butterfly* shared = object->butterfly();
    object->convertFromCopyOnWrite(vm());
    EXPECT_NE(object->butterfly(), shared);
    EXPECT_EQ(object->indexingMode(), IsArray | Int32Shape);
    EXPECT_EQ(object->butterfly()->vectorLength(), 10u);
    EXPECT_EQ(object->butterfly()->publicLength(), 10u);
    EXPECT_GE(blockSize(object), 8u + 8 * 15);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(object->tryGetIndexQuickly(i), jsNumber(i));

    JSObject* empty = copyOnWriteArray(ContiguousShape, {});
    empty->convertFromCopyOnWrite(vm());
    EXPECT_EQ(empty->butterfly()->vectorLength(), 0u);
    EXPECT_EQ(blockSize(empty), 48u);
}

TEST_F(IndexingConversions, MakeWritableOnCopyOnWrite)
{
    JSObject* object = copyOnWriteArray(DoubleShape, { bits(1.5), doubleHoleBits });
    Butterfly* shared = object->butterfly();
    EXPECT_EQ(object->tryMakeWritableInt32(vm()), nullptr);
    EXPECT_EQ(object->butterfly(), shared);
    EXPECT_EQ(object->indexingMode(), IsArray | CopyOnWrite | DoubleShape);

    JSValue* elements = object->tryMakeWritableContiguous(vm());
    ASSERT_NE(elements, nullptr);
    EXPECT_NE(object->butterfly(), shared);
    EXPECT_EQ(elements, object->butterfly()->contiguous());
    EXPECT_EQ(object->indexingMode(), IsArray | ContiguousShape);
    EXPECT_EQ(elements[0], jsDoubleNumber(1.5));
    EXPECT_TRUE(elements[1].isEmpty());
    EXPECT_EQ(*reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(shared) + 8), doubleHoleBits);

    JSObject* int32 = copyOnWriteArray(Int32Shape, { bits(jsNumber(4)) });
    double* doubles = int32->tryMakeWritableDouble(vm());
    ASSERT_NE(doubles, nullptr);
    EXPECT_EQ(doubles[0], 4.0);
    EXPECT_EQ(shapeOf(int32), DoubleShape);
}

TEST_F(IndexingConversions, MakeWritableRefusesWhatNeedsArrayStorage)
{
    JSObject* doubles = array();
    doubles->createInitialDouble(vm(), 1);
    EXPECT_EQ(doubles->tryMakeWritableInt32(vm()), nullptr);
    EXPECT_NE(doubles->tryMakeWritableContiguous(vm()), nullptr);
    EXPECT_EQ(doubles->tryMakeWritableDouble(vm()), nullptr);

    JSObject* sealed = finalObject();
    sealed->setStructure(vm(), Structure::nonPropertyTransition(vm(), sealed->structure(), TransitionKind::PreventExtensions));
    EXPECT_EQ(sealed->tryMakeWritableContiguous(vm()), nullptr);
    EXPECT_EQ(shapeOf(sealed), NoIndexingShape);

    JSObject* fresh = finalObject();
    JSValue* elements = fresh->tryMakeWritableInt32(vm());
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(shapeOf(fresh), Int32Shape);
    EXPECT_EQ(fresh->butterfly()->publicLength(), 0u);
}

TEST_F(IndexingConversions, ConvertToIndexingTypeOnlyWidens)
{
    JSObject* object = int32Array({ 1, 2 });
    EXPECT_EQ(object->convertToIndexingType(vm(), IsArray | Int32Shape), nullptr);
    EXPECT_EQ(object->convertToIndexingType(vm(), IsArray | DoubleShape), nullptr);
    EXPECT_EQ(shapeOf(object), DoubleShape);
    EXPECT_EQ(object->convertToIndexingType(vm(), IsArray | Int32Shape), nullptr);
    EXPECT_EQ(shapeOf(object), DoubleShape);
    Butterfly* storage = object->convertToIndexingType(vm(), IsArray | ArrayStorageShape);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage, object->butterfly());
    EXPECT_EQ(shapeOf(object), ArrayStorageShape);
    EXPECT_EQ(storage->arrayStorage()->numValuesInVector(), 2u);
}

} // namespace
} // namespace ZVN
