#include "OrderedHashTableTestSupport.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/collections/JSMap.h"
#include "runtime/collections/JSMapIterator.h"
#include "runtime/collections/OrderedHashTable.h"
#include "runtime/object/JSCellButterfly.h"

namespace ZVN {

namespace {

constexpr unsigned entrySize = OrderedHashTable::mapEntrySize;

class MapCreationTest : public OrderedCollectionTest<JSMap> {
protected:
    static JSMap* mapWithCapacity(uint32_t capacity)
    {
        JSMap* map = JSMap::create(vm(), globalObject(), collectionStructure());
        map->setStorage(vm(), OrderedHashTable::tryCreate(vm(), capacity, entrySize));
        return map;
    }
    static JSMap* copyOf(JSMap* source) { return JSMap::create(vm(), globalObject(), collectionStructure(), source); }
};

} // namespace

TEST_F(MapCreationTest, FormatAndStructure)
{
    JSCellButterfly* storage = OrderedHashTable::tryCreate(vm(), 8, entrySize);
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->vectorLength(), 8u + 3 * 4 + 5);
    EXPECT_EQ(OrderedHashTable::slotCount(65536, entrySize), 65536u + 3 * 49152 + 5);
    EXPECT_EQ(collectionStructure()->typeInfoType(), JSMapType);
    EXPECT_EQ(static_cast<unsigned>(JSMapType), 88u);
    JSMap* map = JSMap::create(vm(), globalObject(), collectionStructure());
    EXPECT_FALSE(map->storage());
    EXPECT_EQ(std::string(map->classInfo()->className), "Map");
}

TEST_F(MapCreationTest, CopyDropsDeletedEntriesAndKeepsOrderAndCapacity)
{
    JSMap* source = mapWithCapacity(8);
    const char* keys[] = { "alpha", "beta", "gamma", "delta" };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(OrderedHashTable::set(globalObject(), source->storage(), string(keys[i]), jsNumber(i + 10)));
    EXPECT_TRUE(OrderedHashTable::remove(globalObject(), source->storage(), string("beta"), entrySize));
    EXPECT_EQ(OrderedHashTable::deletedCount(source->storage()), 1u);

    JSMap* copy = copyOf(source);
    JSCellButterfly* storage = copy->storage();
    ASSERT_TRUE(storage);
    EXPECT_NE(storage, source->storage());
    EXPECT_EQ(OrderedHashTable::liveCount(storage), 3u);
    EXPECT_EQ(OrderedHashTable::deletedCount(storage), 0u);
    EXPECT_EQ(OrderedHashTable::capacity(storage), 8u);
    uint32_t entries = OrderedHashTable::entriesIndex(8);
    struct Expected {
        const char* key;
        int32_t value;
    };
    const Expected expected[] = { { "alpha", 10 }, { "gamma", 12 }, { "delta", 13 } };
    for (unsigned i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(keyText(storage->get(entries + entrySize * i)), expected[i].key);
        EXPECT_EQ(storage->get(entries + entrySize * i + 1), jsNumber(expected[i].value));
        // The rebuilt chains find each key.
        EXPECT_EQ(OrderedHashTable::get(globalObject(), storage, string(expected[i].key)), jsNumber(expected[i].value));
    }
    EXPECT_TRUE(storage->get(entries + entrySize * 3).isEmpty());
    EXPECT_TRUE(OrderedHashTable::get(globalObject(), storage, string("beta")).isEmpty());
}

TEST_F(MapCreationTest, AMapThatNeverHadStorageCopiesToNone)
{
    JSMap* copy = copyOf(JSMap::create(vm(), globalObject(), collectionStructure()));
    EXPECT_FALSE(copy->storage());
    EXPECT_FALSE(vm().hasPendingException());
}

TEST_F(MapCreationTest, LargeMapsWithoutDeletionsCopySlotForSlot)
{
    for (bool withDeletion : { false, true }) {
        SCOPED_TRACE(withDeletion);
        JSMap* source = mapWithCapacity(1024);
        for (int32_t i = 0; i < 300; ++i)
            OrderedHashTable::set(globalObject(), source->storage(), jsNumber(i * 7), jsNumber(i));
        // Element 3 is the table's own; the block copy keeps it.
        source->storage()->set(vm(), 3, jsNumber(77));
        if (withDeletion)
            OrderedHashTable::remove(globalObject(), source->storage(), jsNumber(0), entrySize);

        JSCellButterfly* from = source->storage();
        JSCellButterfly* storage = copyOf(source)->storage();
        ASSERT_TRUE(storage);
        uint32_t entries = OrderedHashTable::entriesIndex(1024);
        if (!withDeletion) {
            for (uint32_t i = 0; i < storage->vectorLength(); ++i)
                ASSERT_EQ(JSValue::encode(storage->get(i)), JSValue::encode(from->get(i))) << i;
        } else {
            EXPECT_TRUE(storage->get(3).isEmpty());
            EXPECT_EQ(OrderedHashTable::liveCount(storage), 299u);
            EXPECT_EQ(storage->get(entries), jsNumber(7));
            EXPECT_EQ(storage->get(entries + 1), jsNumber(1));
            EXPECT_EQ(storage->get(entries + entrySize * 298), jsNumber(299 * 7));
            EXPECT_TRUE(storage->get(entries + entrySize * 299).isEmpty());
        }
    }
}

TEST_F(MapCreationTest, RopeAndBigIntKeysHashAsTheSourceDid)
{
    JSMap* source = mapWithCapacity(4);
    JSBigInt* big = JSBigInt::createFromInt32(globalObject(), vm(), 123456);
    ASSERT_TRUE(big);
    EXPECT_TRUE(OrderedHashTable::set(globalObject(), source->storage(), JSValue(big), jsNumber(1)));
    EXPECT_NE(big->hash(), 0u);
    // The source keeps an unresolved rope as its second key.
    JSRopeString* rope = JSRopeString::create(vm(), string("ro"), string("pe"));
    uint32_t entry = OrderedHashTable::entriesIndex(4) + entrySize;
    source->storage()->set(vm(), entry, rope);
    source->storage()->set(vm(), entry + 1, jsNumber(2));
    source->storage()->set(vm(), OrderedHashTable::liveCountIndex, jsNumber(2));
    ASSERT_TRUE(rope->isRope());

    JSCellButterfly* storage = copyOf(source)->storage();
    ASSERT_TRUE(storage);
    EXPECT_FALSE(rope->isRope());
    EXPECT_EQ(OrderedHashTable::get(globalObject(), storage, string("rope")), jsNumber(2));
    EXPECT_EQ(OrderedHashTable::get(globalObject(), storage, JSValue(big)), jsNumber(1));
}

TEST_F(MapCreationTest, TooManySlotsThrowOutOfMemoryAndLeaveNoStorage)
{
    JSMap* source = mapWithCapacity(2);
    source->storage()->set(vm(), OrderedHashTable::capacityIndex, jsNumber(1 << 27));
    JSMap* copy = copyOf(source);
    ASSERT_TRUE(copy);
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    EXPECT_FALSE(copy->storage());
    vm().clearPendingException();
}

TEST_F(MapCreationTest, IteratorsTakeTheStorageOfTheirMomentOfCreation)
{
    Structure* structure = JSMapIterator::createStructure(vm(), globalObject(), jsNull());
    EXPECT_EQ(std::string(structure->classInfoForCells()->className), "Map Iterator");
    JSMapIterator* fresh = JSMapIterator::createWithInitialValues(vm(), structure);
    EXPECT_EQ(fresh->internalField(JSMapIterator::Entry), jsNumber(0));
    EXPECT_EQ(fresh->internalField(JSMapIterator::IteratedObject), jsNull());
    EXPECT_TRUE(fresh->internalField(JSMapIterator::Storage).isEmpty());
    EXPECT_EQ(fresh->internalField(JSMapIterator::Kind), jsNumber(0));

    // Before the first insertion the map has no storage; the iterator sees
    // none.
    JSMap* empty = JSMap::create(vm(), globalObject(), collectionStructure());
    JSMapIterator* early = JSMapIterator::createWithInitialValues(vm(), structure);
    early->finishCreation(vm(), empty, 2);
    EXPECT_EQ(early->internalField(JSMapIterator::IteratedObject), JSValue(empty));
    EXPECT_TRUE(early->internalField(JSMapIterator::Storage).isEmpty());
    EXPECT_EQ(early->internalField(JSMapIterator::Kind), jsNumber(2));

    JSMap* filled = mapWithCapacity(4);
    JSMapIterator* later = JSMapIterator::createWithInitialValues(vm(), structure);
    later->finishCreation(vm(), filled, 1);
    EXPECT_EQ(later->internalField(JSMapIterator::Storage), JSValue(filled->storage()));
}

} // namespace ZVN
