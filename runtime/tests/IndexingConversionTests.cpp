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

// The three try operations under one rule: storage no wider than the
// asked-for shape widens to it, a wider shape and array storage refuse.
TEST_F(IndexingConversions, MakeWritableWidensOnlyTowardsItsShape)
{
    enum class Source { None,
        Undecided,
        Int32,
        Double,
        Contiguous,
        ArrayStorage,
        CopyOnWriteInt32,
        CopyOnWriteDouble,
        CopyOnWriteContiguous };
    auto make = [](Source source) -> JSObject* {
        JSObject* object = array();
        switch (source) {
        case Source::None:
            break;
        case Source::Undecided:
            object->createInitialUndecided(vm(), 1);
            break;
        case Source::Int32:
            object->createInitialInt32(vm(), 1);
            break;
        case Source::Double:
            object->createInitialDouble(vm(), 1);
            break;
        case Source::Contiguous:
            object->createInitialContiguous(vm(), 1);
            break;
        case Source::ArrayStorage:
            object->createInitialArrayStorage(vm());
            break;
        case Source::CopyOnWriteInt32:
            return copyOnWriteArray(Int32Shape, { bits(jsNumber(1)) });
        case Source::CopyOnWriteDouble:
            return copyOnWriteArray(DoubleShape, { bits(1.5) });
        case Source::CopyOnWriteContiguous:
            return copyOnWriteArray(ContiguousShape, { bits(jsNumber(1)) });
        }
        return object;
    };
    // The shape each operation leaves, or 0 for a refusal; a source already
    // of the shape is not asked.
    struct Case {
        Source source;
        IndexingType int32;
        IndexingType doubles;
        IndexingType contiguous;
    } cases[] = {
        { Source::None, Int32Shape, DoubleShape, ContiguousShape },
        { Source::Undecided, Int32Shape, DoubleShape, ContiguousShape },
        { Source::Int32, 0xff, DoubleShape, ContiguousShape },
        { Source::Double, 0, 0xff, ContiguousShape },
        { Source::Contiguous, 0, 0, 0xff },
        { Source::ArrayStorage, 0, 0, 0 },
        { Source::CopyOnWriteInt32, Int32Shape, DoubleShape, ContiguousShape },
        { Source::CopyOnWriteDouble, 0, DoubleShape, ContiguousShape },
        { Source::CopyOnWriteContiguous, 0, 0, ContiguousShape },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.source));
        auto check = [&](IndexingType expected, auto makeWritable, auto elementsOf) {
            if (expected == 0xff)
                return;
            JSObject* object = make(c.source);
            IndexingType before = object->indexingMode();
            auto* elements = makeWritable(object);
            if (!expected) {
                EXPECT_EQ(elements, nullptr);
                EXPECT_EQ(object->indexingMode(), before);
                return;
            }
            ASSERT_NE(elements, nullptr);
            EXPECT_EQ(object->indexingMode(), IsArray | expected);
            EXPECT_EQ(elements, elementsOf(object->butterfly()));
        };
        check(
            c.int32, [](JSObject* object) { return object->tryMakeWritableInt32(vm()); }, [](Butterfly* butterfly) { return butterfly->contiguous(); });
        check(
            c.doubles, [](JSObject* object) { return object->tryMakeWritableDouble(vm()); }, [](Butterfly* butterfly) { return butterfly->contiguousDouble(); });
        check(
            c.contiguous, [](JSObject* object) { return object->tryMakeWritableContiguous(vm()); }, [](Butterfly* butterfly) { return butterfly->contiguous(); });
    }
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
