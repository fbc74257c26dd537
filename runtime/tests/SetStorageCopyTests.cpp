#include "OrderedHashTableTestSupport.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/collections/JSSet.h"
#include "runtime/collections/OrderedHashTable.h"
#include "runtime/object/JSCellButterfly.h"

namespace ZVN {

namespace {

class SetStorageCopyTest : public OrderedCollectionTest<JSSet> {
protected:
    static JSSet* setWithCapacity(uint32_t capacity)
    {
        JSSet* set = JSSet::create(vm(), collectionStructure());
        set->setStorage(vm(), OrderedHashTable::tryCreate(vm(), capacity));
        return set;
    }
    static JSSet* copyOf(JSSet* source) { return JSSet::createCopy(globalObject(), vm(), collectionStructure(), source); }
    // The entry slot the key's bucket chain leads to, or 0.
    static uint32_t chainEntry(JSCellButterfly* storage, uint32_t hash, JSValue key)
    {
        uint32_t capacity = OrderedHashTable::capacity(storage);
        for (JSValue slot = storage->get(OrderedHashTable::bucketsIndex + (hash & (capacity - 1))); !slot.isEmpty(); slot = storage->get(slot.asInt32() + 1)) {
            if (storage->get(slot.asInt32()) == key)
                return slot.asInt32();
        }
        return 0;
    }
};

} // namespace

TEST_F(SetStorageCopyTest, FormatAndHashes)
{
    JSCellButterfly* storage = OrderedHashTable::tryCreate(vm(), 8);
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->vectorLength(), 8u + 2 * 4 + 5);
    EXPECT_EQ(OrderedHashTable::slotCount(65536), 65536u + 2 * 49152 + 5);
    // The 128-bit product of the two masked words, halves xored.
    uint64_t key = 0x0a;
    unsigned __int128 product = static_cast<unsigned __int128>(key ^ 0x2d358dccaa6c78a5ull) * (key ^ 0x8bb84b93962eacc9ull);
    EXPECT_EQ(OrderedHashTable::mixBits(key), static_cast<uint32_t>(uint64_t(product) ^ uint64_t(product >> 64)));
    EXPECT_EQ(OrderedHashTable::hash(globalObject(), jsUndefined()), OrderedHashTable::mixBits(key));
    EXPECT_EQ(OrderedHashTable::hash(globalObject(), string("abc")), name("abc").impl()->hash());
}

TEST_F(SetStorageCopyTest, DeletedEntriesDisappearAndOrderStays)
{
    JSSet* source = setWithCapacity(8);
    JSString* a = string("alpha");
    JSString* b = string("beta");
    JSString* c = string("gamma");
    for (JSString* key : { a, b, c })
        EXPECT_TRUE(OrderedHashTable::add(globalObject(), source->storage(), key));
    EXPECT_TRUE(OrderedHashTable::remove(globalObject(), source->storage(), string("beta")));
    EXPECT_EQ(OrderedHashTable::deletedCount(source->storage()), 1u);

    JSSet* copy = copyOf(source);
    ASSERT_TRUE(copy);
    JSCellButterfly* storage = copy->storage();
    ASSERT_TRUE(storage);
    EXPECT_NE(storage, source->storage());
    EXPECT_EQ(OrderedHashTable::liveCount(storage), 2u);
    EXPECT_EQ(OrderedHashTable::deletedCount(storage), 0u);
    EXPECT_EQ(OrderedHashTable::capacity(storage), 8u);
    EXPECT_TRUE(storage->get(3).isEmpty());
    uint32_t entries = OrderedHashTable::entriesIndex(8);
    EXPECT_EQ(keyText(storage->get(entries)), "alpha");
    EXPECT_EQ(keyText(storage->get(entries + 2)), "gamma");
    EXPECT_TRUE(storage->get(entries + 4).isEmpty());
    // The chains find both keys, and the copy refuses them as duplicates.
    EXPECT_EQ(chainEntry(storage, OrderedHashTable::hash(globalObject(), a), a), entries);
    EXPECT_EQ(chainEntry(storage, OrderedHashTable::hash(globalObject(), c), c), entries + 2);
    EXPECT_FALSE(OrderedHashTable::add(globalObject(), storage, string("gamma")));
    EXPECT_TRUE(OrderedHashTable::add(globalObject(), storage, string("beta")));
}

TEST_F(SetStorageCopyTest, LargeTablesWithoutDeletionsCopySlotForSlot)
{
    for (bool withDeletion : { false, true }) {
        SCOPED_TRACE(withDeletion);
        JSSet* source = setWithCapacity(1024);
        for (int32_t i = 0; i < 300; ++i)
            OrderedHashTable::add(globalObject(), source->storage(), jsNumber(i * 7));
        if (withDeletion)
            OrderedHashTable::remove(globalObject(), source->storage(), jsNumber(0));

        JSCellButterfly* from = source->storage();
        JSCellButterfly* storage = copyOf(source)->storage();
        ASSERT_TRUE(storage);
        uint32_t entries = OrderedHashTable::entriesIndex(1024);
        if (!withDeletion) {
            for (uint32_t i = 0; i < storage->vectorLength(); ++i)
                ASSERT_EQ(JSValue::encode(storage->get(i)), JSValue::encode(from->get(i))) << i;
        } else {
            EXPECT_EQ(OrderedHashTable::liveCount(storage), 299u);
            EXPECT_EQ(OrderedHashTable::deletedCount(storage), 0u);
            EXPECT_EQ(storage->get(entries), jsNumber(7));
            EXPECT_EQ(storage->get(entries + 2 * 298), jsNumber(299 * 7));
            EXPECT_TRUE(storage->get(entries + 2 * 299).isEmpty());
        }
    }
}

TEST_F(SetStorageCopyTest, RopeKeysAreResolvedAndHashedByTheirCharacters)
{
    JSSet* source = setWithCapacity(4);
    JSCellButterfly* from = source->storage();
    // The source keeps an unresolved rope as its one key.
    JSRopeString* rope = JSRopeString::create(vm(), string("ro"), string("pe"));
    uint32_t entry = OrderedHashTable::entriesIndex(4);
    from->set(vm(), entry, rope);
    from->set(vm(), OrderedHashTable::liveCountIndex, jsNumber(1));
    ASSERT_TRUE(rope->isRope());

    JSCellButterfly* storage = copyOf(source)->storage();
    ASSERT_TRUE(storage);
    EXPECT_FALSE(rope->isRope());
    uint32_t flatHash = OrderedHashTable::hash(globalObject(), string("rope"));
    EXPECT_EQ(chainEntry(storage, flatHash, rope), entry);
    EXPECT_FALSE(OrderedHashTable::add(globalObject(), storage, string("rope")));
}

TEST_F(SetStorageCopyTest, BigIntKeysAreHashedByTheirValue)
{
    // Two cells of one value hash alike, through the hash the BigInt keeps
    // (computed once and stored in the cell), not through the cell's address.
    JSBigInt* key = JSBigInt::createFromInt32(globalObject(), vm(), -123456789);
    JSBigInt* sameValue = JSBigInt::createFromInt32(globalObject(), vm(), -123456789);
    ASSERT_NE(key, sameValue);
    EXPECT_EQ(key->hash(), 0u);
    uint32_t hash = OrderedHashTable::hash(globalObject(), JSValue(key));
    EXPECT_EQ(key->hash(), hash);
    EXPECT_NE(hash, 0u);
    EXPECT_EQ(OrderedHashTable::hash(globalObject(), JSValue(sameValue)), hash);
    EXPECT_NE(hash, OrderedHashTable::mixBits(JSValue::encode(JSValue(key))));

    JSSet* source = setWithCapacity(8);
    JSString* other = string("other");
    EXPECT_TRUE(OrderedHashTable::add(globalObject(), source->storage(), other));
    EXPECT_TRUE(OrderedHashTable::add(globalObject(), source->storage(), key));
    EXPECT_TRUE(OrderedHashTable::remove(globalObject(), source->storage(), other));
    // Rebuilt (one deletion): the key sits in its value's bucket, where a
    // cell of the same value finds it.
    JSSet* copy = copyOf(source);
    ASSERT_TRUE(copy);
    JSCellButterfly* storage = copy->storage();
    uint32_t entries = OrderedHashTable::entriesIndex(8);
    EXPECT_EQ(chainEntry(storage, hash, key), entries);
    EXPECT_FALSE(OrderedHashTable::add(globalObject(), storage, sameValue));
    EXPECT_EQ(OrderedHashTable::liveCount(storage), 1u);
}

TEST_F(SetStorageCopyTest, TooManySlotsThrowOutOfMemory)
{
    // A storage that claims 2^27 buckets would need 2^27 + 2 x 3 x 2^25 + 5 slots.
    JSSet* source = setWithCapacity(2);
    source->storage()->set(vm(), OrderedHashTable::capacityIndex, jsNumber(1 << 27));
    JSSet* target = JSSet::create(vm(), collectionStructure());
    target->copyStorageFrom(globalObject(), vm(), source);
    EXPECT_EQ(exceptionMessage(), "Out of memory");
    EXPECT_FALSE(target->storage());
    vm().clearPendingException();
    EXPECT_FALSE(copyOf(source));
    vm().clearPendingException();

    // A Set without storage copies to a Set without storage.
    JSSet* empty = JSSet::create(vm(), collectionStructure());
    JSSet* copy = copyOf(empty);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->storage());
}

} // namespace ZVN

namespace ZVN {

// Spreading a Set: its live entries in insertion order, without the holes
// of deleted entries, also after growth replaced its table.
TEST_F(SetStorageCopyTest, ACellButterflyFromASetHoldsTheLiveEntriesInOrder)
{
    JSSet* empty = JSSet::create(vm(), collectionStructure());
    JSCellButterfly* none = JSCellButterfly::createFromSet(globalObject(), empty);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->publicLength(), 0u);

    JSSet* set = JSSet::create(vm(), collectionStructure());
    for (int i = 1; i <= 40; ++i)
        OrderedHashTable::add(globalObject(), set, jsNumber(i));
    ASSERT_FALSE(vm().exception());
    for (int i = 1; i <= 40; i += 3)
        EXPECT_TRUE(OrderedHashTable::remove(globalObject(), set->storage(), jsNumber(i)));
    OrderedHashTable::add(globalObject(), set, JSValue(string("last")));
    std::vector<JSValue> expected;
    for (int i = 1; i <= 40; ++i) {
        if ((i - 1) % 3)
            expected.push_back(jsNumber(i));
    }
    expected.push_back(JSValue(string("last")));

    JSCellButterfly* spread = JSCellButterfly::createFromSet(globalObject(), set);
    ASSERT_TRUE(spread);
    ASSERT_EQ(spread->publicLength(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        JSValue value = spread->get(i);
        if (expected[i].isString())
            EXPECT_EQ(String(asString(value)->tryGetValueImpl()), String("last"_s));
        else
            EXPECT_EQ(value, expected[i]);
    }
}

} // namespace ZVN
