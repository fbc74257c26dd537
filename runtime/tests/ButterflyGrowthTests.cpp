#include "IndexedStorageTestSupport.h"

#include "heap/DeferGC.h"
#include "heap/Heap.h"
#include "heap/MarkedSpace.h"
#include "heap/PreciseAllocation.h"
#include "runtime/vm/ApiLock.h"

namespace ZVN {
namespace {

using ButterflyGrowth = IndexedStorageTest;

TEST_F(ButterflyGrowth, EnsureLengthFillsWithTheShapesHole)
{
    JSObject* contiguous = array();
    contiguous->createInitialContiguous(vm(), 0);
    Butterfly* before = contiguous->butterfly();
    EXPECT_TRUE(contiguous->ensureLengthSlow(vm(), 1));
    EXPECT_EQ(contiguous->butterfly(), before);
    EXPECT_GE(contiguous->butterfly()->vectorLength(), 3u);

    JSObject* doubles = array();
    doubles->createInitialDouble(vm(), 0);
    doubles->setIndexQuickly(vm(), 4, jsDoubleNumber(0.5));
    EXPECT_TRUE(doubles->ensureLengthSlow(vm(), 6));
    Butterfly* grown = doubles->butterfly();
    // 6 + 3 slots, raised to fill 80 bytes.
    EXPECT_EQ(grown->vectorLength(), 9u);
    EXPECT_EQ(grown->contiguousDouble()[4], 0.5);
    for (unsigned i = 5; i < 9; ++i)
        EXPECT_EQ(bits(grown->contiguousDouble()[i]), doubleHoleBits) << i;

    JSObject* int32 = int32Array({ 1, 2, 3 });
    EXPECT_TRUE(int32->ensureLengthSlow(vm(), 10));
    for (unsigned i = 3; i < int32->butterfly()->vectorLength(); ++i)
        EXPECT_TRUE(int32->butterfly()->contiguous()[i].isEmpty());
    EXPECT_EQ(int32->tryGetIndexQuickly(2), jsNumber(3));

    failNextButterflyAllocationsForTesting(1);
    Butterfly* unchanged = int32->butterfly();
    uint32_t length = unchanged->vectorLength();
    EXPECT_FALSE(int32->ensureLengthSlow(vm(), 1000));
    EXPECT_EQ(int32->butterfly(), unchanged);
    EXPECT_EQ(unchanged->vectorLength(), length);
}

TEST_F(ButterflyGrowth, ALargeVectorWithoutNamedSlotsGrowsItsOwnAllocation)
{
    // A collection needs the heap access the API lock brings.
    ApiLockHolder holder(vm());
    auto preciseAllocationCount = [] { return vm().heap.objectSpace().preciseAllocations().size(); };
    for (bool fenced : { false, true }) {
        SCOPED_TRACE(fenced ? "fenced mutator" : "unfenced mutator");
        JSObject* object = array();
        object->createInitialContiguous(vm(), 0);
        ASSERT_TRUE(object->ensureLengthSlow(vm(), 2000));
        void* base = reinterpret_cast<char*>(object->butterfly()) - 8;
        ASSERT_TRUE(PreciseAllocation::isPreciseCell(base));
        for (uint32_t i = 0; i < 2000; ++i)
            object->setIndexQuickly(vm(), i, jsNumber(static_cast<int32_t>(i)));

        bool grown;
        size_t before;
        size_t after;
        {
            // No collection may free other large cells meanwhile.
            DeferGC deferGC(vm().heap);
            before = preciseAllocationCount();
            vm().heap.setMutatorShouldBeFenced(fenced);
            grown = object->ensureLengthSlow(vm(), 5000);
            vm().heap.setMutatorShouldBeFenced(false);
            after = preciseAllocationCount();
        }
        ASSERT_TRUE(grown);
        Butterfly* butterfly = object->butterfly();
        EXPECT_GE(butterfly->vectorLength(), 5000u);
        // Resized in place, the allocation stays one; copied, the old one
        // lives until a sweep.
        EXPECT_EQ(after, fenced ? before + 1 : before);
        void* newBase = reinterpret_cast<char*>(butterfly) - 8;
        ASSERT_TRUE(PreciseAllocation::isPreciseCell(newBase));
        EXPECT_EQ(PreciseAllocation::fromCell(newBase)->subspace(), &vm().heap.auxiliarySpace);
        EXPECT_GE(PreciseAllocation::fromCell(newBase)->cellSize(), 8 * (1 + static_cast<size_t>(butterfly->vectorLength())));

        vm().heap.collect(true, { CollectionScope::Full, nullptr, 0 });
        ASSERT_EQ(object->butterfly(), butterfly);
        for (uint32_t i = 0; i < 2000; ++i)
            ASSERT_EQ(object->tryGetIndexQuickly(i), jsNumber(static_cast<int32_t>(i))) << i;
        for (uint32_t i = 2000; i < butterfly->vectorLength(); ++i)
            ASSERT_TRUE(butterfly->contiguous()[i].isEmpty()) << i;
    }
}

TEST_F(ButterflyGrowth, IncreaseVectorLengthRefusesSparseVectors)
{
    JSObject* object = array();
    object->createArrayStorage(vm(), 0, 16);
    for (uint32_t i = 0; i < 10; ++i)
        object->setIndexQuickly(vm(), i, jsNumber(1));
    EXPECT_FALSE(object->increaseVectorLength(vm(), 100000));
    EXPECT_EQ(object->butterfly()->vectorLength(), 16u);
    EXPECT_TRUE(object->increaseVectorLength(vm(), 99999));
    EXPECT_GE(object->butterfly()->vectorLength(), 99999u);
    EXPECT_EQ(object->butterfly()->arrayStorage()->numValuesInVector(), 10u);
    EXPECT_EQ(object->tryGetIndexQuickly(9), jsNumber(1));
    EXPECT_FALSE(object->increaseVectorLength(vm(), maximumButterflyVectorLength + 1));
}

TEST_F(ButterflyGrowth, IncreaseVectorLengthSizes)
{
    struct Case {
        uint32_t initialVector;
        uint32_t publicLength;
        uint32_t requested;
        uint32_t minimum;
    } cases[] = {
        { 5, 3, 10, 15 },
        { 5, 10, 10, 15 },
        { 0, 0, 2, 4 },
        { 5, 50, 10, 50 },
    };
    for (const Case& c : cases) {
        JSObject* object = array();
        object->createArrayStorage(vm(), c.publicLength, c.initialVector);
        EXPECT_TRUE(object->increaseVectorLength(vm(), c.requested));
        uint32_t length = object->butterfly()->vectorLength();
        EXPECT_GE(length, c.minimum) << c.initialVector << " " << c.publicLength;
        size_t bytes = 8 * static_cast<size_t>(length) + 24;
        EXPECT_EQ(bytes, butterflyAllocationSize(bytes));
        EXPECT_LE(lastArraySizeHint(), 4u);
    }
    // Within the block's own room nothing is allocated.
    JSObject* roomy = array();
    roomy->createArrayStorage(vm(), 0, 2);
    Butterfly* before = roomy->butterfly();
    EXPECT_TRUE(roomy->increaseVectorLength(vm(), 3));
    EXPECT_EQ(roomy->butterfly(), before);
    EXPECT_EQ(before->vectorLength(), 3u);
}

TEST_F(ButterflyGrowth, GrowingHalvesTheIndexBias)
{
    JSObject* object = array();
    object->createArrayStorage(vm(), 2, 4);
    object->setIndexQuickly(vm(), 1, jsNumber(11));
    Butterfly* biased = object->butterfly()->resizeArray(vm(), object, object->structure(), 6, ArrayStorage::sizeFor(4));
    biased->arrayStorage()->setIndexBias(6);
    object->setButterfly(vm(), biased);

    EXPECT_TRUE(object->increaseVectorLength(vm(), 40));
    ArrayStorage* storage = object->butterfly()->arrayStorage();
    EXPECT_EQ(storage->indexBias(), 3u);
    EXPECT_GE(storage->vectorLength(), 40u);
    EXPECT_EQ(storage->vector()[1], jsNumber(11));
    for (uint32_t i = 4; i < storage->vectorLength(); ++i)
        EXPECT_TRUE(storage->vector()[i].isEmpty());
}

TEST_F(ButterflyGrowth, ResizeArrayStorageToLength)
{
    JSObject* object = array();
    object->createArrayStorage(vm(), 3, 8);
    object->setIndexQuickly(vm(), 2, jsNumber(5));
    object->resizeArrayStorageToLength(vm(), 20);
    EXPECT_EQ(object->butterfly()->vectorLength(), 20u);
    EXPECT_EQ(object->butterfly()->publicLength(), 20u);
    EXPECT_EQ(object->tryGetIndexQuickly(2), jsNumber(5));
    EXPECT_DEATH(object->resizeArrayStorageToLength(vm(), maximumButterflyVectorLength + 1), "");
}

TEST_F(ButterflyGrowth, ShrinkingAfterFlatteningKeepsTheNearestSlots)
{
    JSObject* object = int32Array({ 7, 8 });
    for (int i = 0; i < 9; ++i)
        object->putDirect(vm(), name(("t" + std::to_string(i)).c_str()), jsNumber(i));
    ASSERT_EQ(object->structure()->outOfLineCapacity(), 16u);
    object->shrinkOutOfLineStorageAfterFlattening(vm(), object->structure(), 4);
    Butterfly* shrunk = object->butterfly();
    for (unsigned k = 0; k < 4; ++k)
        EXPECT_EQ(*shrunk->outOfLineSlot(k), jsNumber(static_cast<int>(k)));
    EXPECT_EQ(shrunk->publicLength(), 2u);
    EXPECT_EQ(shrunk->contiguous()[1], jsNumber(8));
    EXPECT_GE(CompleteSubspace::cellSize(shrunk->base(0, 4)), 8u * (4 + 1 + shrunk->vectorLength()));
}

TEST_F(ButterflyGrowth, FlatteningADictionaryShrinksItsButterfly)
{
    JSObject* object = int32Array({ 7, 8 });
    for (int i = 0; i < 9; ++i)
        object->putDirect(vm(), name(("u" + std::to_string(i)).c_str()), jsNumber(i));
    Structure* dictionary = Structure::toDictionaryTransition(vm(), object->structure(), DictionaryKind::UncacheableDictionary);
    object->setStructure(vm(), dictionary);
    for (int i = 0; i < 9; ++i) {
        if (i != 2 && i != 7) {
            EXPECT_NE(dictionary->remove(vm(), name(("u" + std::to_string(i)).c_str())), invalidOffset);
        }
    }
    ASSERT_EQ(dictionary->outOfLineCapacity(), 16u);
    dictionary->flattenDictionaryStructure(vm(), object);
    EXPECT_EQ(object->structure()->outOfLineCapacity(), 4u);
    EXPECT_EQ(object->get(globalObject(), name("u2")), jsNumber(2));
    EXPECT_EQ(object->get(globalObject(), name("u7")), jsNumber(7));
    EXPECT_EQ(object->tryGetIndexQuickly(1), jsNumber(8));
    EXPECT_EQ(object->butterfly()->publicLength(), 2u);
    EXPECT_FALSE(object->structureID().isNuked());
}

} // namespace
} // namespace ZVN
