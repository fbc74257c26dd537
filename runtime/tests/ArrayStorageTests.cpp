#include "IndexedStorageTestSupport.h"

#include "runtime/object/TransitionKind.h"
#include "runtime/options/Options.h"

#include <csignal>

namespace ZVN {
namespace {

using ArrayStorages = IndexedStorageTest;

TEST_F(ArrayStorages, OptimalVectorLengthFillsTheSizeClass)
{
    EXPECT_EQ(optimalArrayStorageVectorLength(0, 1), 5u);
    EXPECT_EQ(optimalArrayStorageVectorLength(2, 4), 5u);
    EXPECT_EQ(optimalArrayStorageVectorLength(0, 0), 5u);
    for (unsigned pre : { 0u, 4u, 11u }) {
        for (unsigned wanted : { 1u, 5u, 30u, 500u, 990u, 2000u }) {
            unsigned length = optimalArrayStorageVectorLength(pre, wanted);
            EXPECT_GE(length, wanted);
            size_t bytes = 8 * (pre + static_cast<size_t>(length)) + 24;
            EXPECT_EQ(bytes, butterflyAllocationSize(bytes)) << pre << " " << wanted;
        }
    }
}

TEST_F(ArrayStorages, ConversionCountsPresentValues)
{
    JSObject* object = array();
    object->createInitialInt32(vm(), 0);
    object->setIndexQuickly(vm(), 0, jsNumber(1));
    object->setIndexQuickly(vm(), 2, jsNumber(3));
    ASSERT_EQ(object->butterfly()->publicLength(), 3u);
    ASSERT_EQ(object->butterfly()->vectorLength(), 5u);
    Butterfly* result = object->convertInt32ToArrayStorage(vm());
    EXPECT_EQ(result, object->butterfly());
    EXPECT_EQ(object->indexingMode(), IsArray | ArrayStorageShape);
    ArrayStorage* storage = result->arrayStorage();
    EXPECT_EQ(storage->numValuesInVector(), 2u);
    EXPECT_EQ(storage->vectorLength(), 5u);
    EXPECT_EQ(storage->length(), 3u);
    EXPECT_EQ(storage->sparseMap(), nullptr);
    EXPECT_EQ(storage->indexBias(), 0u);
    EXPECT_EQ(storage->vector()[2], jsNumber(3));
}

TEST_F(ArrayStorages, SlowPutWhenTheChainMayIntercept)
{
    JSObject* prototype = finalObject();
    prototype->noteIndexedAccessors(vm());
    EXPECT_TRUE(prototype->indexingMode() & MayHaveIndexedAccessors);
    Structure* transitioned = prototype->structure();
    prototype->noteIndexedAccessors(vm());
    EXPECT_EQ(prototype->structure(), transitioned);

    JSObject* intercepted = JSObject::create(vm(), Structure::create(vm(), globalObject(), prototype, TypeInfo(FinalObjectType), JSObject::info(), NonArray, 0));
    EXPECT_TRUE(intercepted->needsSlowPutIndexing());
    intercepted->createInitialContiguous(vm(), 1);
    intercepted->convertContiguousToArrayStorage(vm());
    EXPECT_EQ(shapeOf(intercepted), SlowPutArrayStorageShape);

    JSObject* plain = int32Array({ 1 });
    EXPECT_FALSE(plain->needsSlowPutIndexing());
    plain->convertInt32ToArrayStorage(vm());
    EXPECT_EQ(shapeOf(plain), ArrayStorageShape);
    plain->switchToSlowPutArrayStorage(vm());
    EXPECT_EQ(plain->structure(), globalObject()->arrayStructureForIndexingType(IsArray | SlowPutArrayStorageShape));
}

TEST_F(ArrayStorages, ARealmHavingABadTime)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* before = JSObject::create(vm(), realm->arrayStructureForIndexingType(IsArray));
    JSObject* prototype = JSObject::create(vm(), realm->plainObjectStructure());
    prototype->markAsPrototype(vm());
    EXPECT_FALSE(realm->isHavingABadTime());
    prototype->noteIndexedAccessors(vm());
    EXPECT_TRUE(realm->isHavingABadTime());
    EXPECT_TRUE(before->needsSlowPutIndexing());
    before->createInitialInt32(vm(), 1);
    before->convertInt32ToArrayStorage(vm());
    EXPECT_EQ(shapeOf(before), SlowPutArrayStorageShape);
    EXPECT_EQ(realm->arrayStructureForIndexingType(IsArray | Int32Shape)->indexingModeIncludingHistory(), IsArray | SlowPutArrayStorageShape);
}

TEST_F(ArrayStorages, AGlobalObjectPassesTheNoteToItsThisObject)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* thisObject = realm->globalThis();
    ASSERT_TRUE(thisObject);
    ASSERT_NE(thisObject, realm);
    Structure* realmStructure = realm->structure();
    EXPECT_FALSE(thisObject->indexingMode() & MayHaveIndexedAccessors);
    realm->noteIndexedAccessors(vm());
    // The this object is marked; the global object itself keeps its
    // structure.
    EXPECT_TRUE(thisObject->indexingMode() & MayHaveIndexedAccessors);
    EXPECT_EQ(realm->structure(), realmStructure);
    EXPECT_FALSE(realm->indexingMode() & MayHaveIndexedAccessors);
    Structure* marked = thisObject->structure();
    realm->noteIndexedAccessors(vm());
    EXPECT_EQ(thisObject->structure(), marked);
}

TEST_F(ArrayStorages, EnteringSparseModeMovesOnlyTheUsedSlots)
{
    JSObject* object = array();
    ArrayStorage* storage = object->createArrayStorage(vm(), 0, 8)->arrayStorage();
    object->setIndexQuickly(vm(), 0, jsNumber(10));
    object->setIndexQuickly(vm(), 2, jsNumber(12));
    storage->vector()[5] = jsNumber(99); // beyond the public length: not moved
    ASSERT_EQ(storage->length(), 3u);
    ASSERT_EQ(storage->vectorLength(), 8u);

    Butterfly* result = object->enterSparseModeWithArrayStorage(vm(), object->butterfly());
    EXPECT_EQ(result, object->butterfly());
    ArrayStorage* sparse = result->arrayStorage();
    ASSERT_NE(sparse->sparseMap(), nullptr);
    EXPECT_TRUE(sparse->inSparseMode());
    EXPECT_EQ(sparse->vectorLength(), 0u);
    EXPECT_EQ(sparse->length(), 3u);
    Vector<SparseMapEntry> entries = sparse->sparseMap()->entriesInIndexOrder();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].index, 0u);
    EXPECT_EQ(entries[0].value, jsNumber(10));
    EXPECT_EQ(entries[1].index, 2u);
    EXPECT_EQ(object->getDirectIndex(globalObject(), 2), jsNumber(12));
    EXPECT_TRUE(object->getDirectIndex(globalObject(), 5).isEmpty());
    // Entering again changes nothing.
    EXPECT_EQ(object->enterSparseModeWithArrayStorage(vm(), result), result);
}

TEST_F(ArrayStorages, EnsureSparseModeFromEveryShape)
{
    JSObject* none = finalObject();
    ArrayStorage* fromNone = none->ensureArrayStorageExistsAndEnterSparseMode(vm())->arrayStorage();
    EXPECT_TRUE(fromNone->inSparseMode());
    EXPECT_EQ(fromNone->vectorLength(), 0u);

    JSObject* int32 = int32Array({ 4, 5 });
    ArrayStorage* fromInt32 = int32->ensureArrayStorageExistsAndEnterSparseMode(vm())->arrayStorage();
    EXPECT_TRUE(fromInt32->inSparseMode());
    EXPECT_EQ(fromInt32->sparseMap()->size(), 2u);
    EXPECT_EQ(int32->getDirectIndex(globalObject(), 1), jsNumber(5));

    JSObject* copyOnWrite = copyOnWriteArray(ContiguousShape, { bits(jsNumber(1)) });
    copyOnWrite->enterSparseIndexingMode(vm());
    EXPECT_TRUE(copyOnWrite->butterfly()->arrayStorage()->inSparseMode());
    EXPECT_EQ(copyOnWrite->getDirectIndex(globalObject(), 0), jsNumber(1));
}

TEST_F(ArrayStorages, ResizeArrayKeepsPropertiesAndHeader)
{
    JSObject* object = finalObject();
    for (int i = 0; i < 3; ++i)
        object->putDirect(vm(), name(("s" + std::to_string(i)).c_str()), jsNumber(i + 1));
    object->createArrayStorage(vm(), 2, 6);
    object->setIndexQuickly(vm(), 1, jsNumber(42));
    Butterfly* resized = object->butterfly()->resizeArray(vm(), object, object->structure(), 2, ArrayStorage::sizeFor(1));
    EXPECT_EQ(resized->publicLength(), 2u);
    EXPECT_EQ(resized->vectorLength(), 6u);
    EXPECT_EQ(resized->arrayStorage()->vector()[0], JSValue());
    for (unsigned k = 0; k < 3; ++k)
        EXPECT_EQ(*resized->outOfLineSlot(k), jsNumber(static_cast<int>(k) + 1));
}

TEST_F(ArrayStorages, ExhaustedMemory)
{
    JSObject* object = finalObject();
    object->putDirect(vm(), name("x"), jsNumber(1));
    failNextButterflyAllocationsForTesting(1);
    EXPECT_EQ(createArrayStorageButterfly(vm(), object, object->structure(), 0, 4, object->butterfly()), nullptr);
    EXPECT_NE(createArrayStorageButterfly(vm(), object, object->structure(), 0, 4, object->butterfly()), nullptr);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* report = "ASSERTION FAILED: MemoryExhaustion: Crash intentionally because memory is exhausted\\.\n"
                         "mode != AllocationFailureMode::Assert\n"
                         "runtime/JSObject\\(1366\\) : Butterfly \\*ZVN::createArrayStorageButterflyImpl\\(VM &, JSObject \\*, Structure \\*, "
                         "unsigned int, unsigned int, Butterfly \\*, AllocationFailureMode\\)";
    EXPECT_EXIT({
        Options::exitOnResourceExhaustion() = true;
        failNextButterflyAllocationsForTesting(1);
        object->createArrayStorage(vm(), 0, 4);
    },
        testing::ExitedWithCode(31), report);
    EXPECT_EXIT({
        Options::exitOnResourceExhaustion() = true;
        failNextButterflyAllocationsForTesting(1);
        createArrayStorageButterfly(vm(), object, object->structure(), 0, 4, nullptr);
    },
        testing::ExitedWithCode(31), report);
    EXPECT_EXIT({
        Options::exitOnResourceExhaustion() = false;
        failNextButterflyAllocationsForTesting(1);
        object->createArrayStorage(vm(), 0, 4);
    },
        testing::KilledBySignal(SIGABRT), "Crash intentionally because memory is exhausted\\.");
    EXPECT_EQ(shapeOf(object), NoIndexingShape);
}

} // namespace
} // namespace ZVN
