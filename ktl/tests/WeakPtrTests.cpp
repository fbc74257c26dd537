#include "ktl/text/StringHasher.h"
#include "ktl/threading/ThreadSafeWeakSet.h"
#include "ktl/threading/WeakPtr.h"

#include "ktl/core/RefPtr.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class Item : public ThreadSafeWeakRefCounted<Item> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<Item> create() { return adoptRef(*new Item); }
};

TEST(LockedWeakSet, AddingTwiceKeepsOneEntryAndOneWeakReference)
{
    LockedWeakSet<Item> set;
    Ref<Item> item = Item::create();
    set.add(item.get());
    WeakPtrControlBlock& block = item->controlBlock();
    EXPECT_EQ(block.weakCount(), 1u);
    set.add(item.get());
    EXPECT_EQ(block.weakCount(), 1u);
    EXPECT_EQ(set.keyCount(), 1u);
    EXPECT_TRUE(set.contains(item.get()));
    EXPECT_EQ(item->strongCount(), 1u); // the set keeps nothing alive

    EXPECT_TRUE(set.remove(item.get()));
    EXPECT_FALSE(set.remove(item.get()));
    EXPECT_FALSE(set.contains(item.get()));
    EXPECT_EQ(block.weakCount(), 0u);
}

TEST(LockedWeakSet, EntriesOfDeadObjectsAreCleanedAndTheirBlocksFreed)
{
    LockedWeakSet<Item> set;
    std::vector<RefPtr<Item>> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back(Item::create());
        set.add(*items.back());
    }
    EXPECT_EQ(set.keyCount(), 20u);
    // Keep one block alive from outside to watch what cleaning does to it.
    WeakPtrControlBlock& watched = items[0]->controlBlock();
    watched.weakRef();
    for (auto& item : items)
        item = nullptr;
    EXPECT_EQ(set.liveCount(), 0u);
    EXPECT_EQ(watched.weakCount(), 2u);

    // Additions keep counting operations; past the threshold (twice the
    // entries at the last cleaning) the dead entries go, before the new entry
    // is inserted.
    std::vector<Ref<Item>> survivors;
    while (watched.weakCount() == 2 && survivors.size() < 200) {
        survivors.push_back(Item::create());
        set.add(survivors.back().get());
    }
    ASSERT_LT(survivors.size(), 200u);
    EXPECT_EQ(set.keyCount(), survivors.size());
    EXPECT_EQ(set.operationCount(), 0u);
    EXPECT_EQ(set.cleaningThreshold(), 2 * (survivors.size() - 1));
    EXPECT_EQ(watched.weakCount(), 1u);
    watched.weakDeref();
    for (auto& survivor : survivors)
        EXPECT_TRUE(set.contains(survivor.get()));
}

TEST(LockedWeakSet, GrowsAndShrinksLikeTheLibraryTables)
{
    LockedWeakSet<Item> set;
    std::vector<Ref<Item>> items;
    for (int i = 0; i < 5; ++i) {
        items.push_back(Item::create());
        set.add(items.back().get());
    }
    EXPECT_EQ(set.tableSize(), 8u);
    items.push_back(Item::create());
    set.add(items.back().get());
    EXPECT_EQ(set.tableSize(), 16u); // 4 x 6 >= 3 x 8
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(set.remove(items[i].get()));
    EXPECT_EQ(set.keyCount(), 2u);
    EXPECT_EQ(set.tableSize(), 8u); // 6 x 2 < 16
}

TEST(LockedWeakSet, PairHashFoldsBothPointers)
{
    auto* block = reinterpret_cast<const void*>(0x1000);
    auto* object = reinterpret_cast<const void*>(0x2000);
    uint32_t h1 = hashUint64(0x1000);
    uint32_t h2 = hashUint64(0x2000);
    uint32_t combined = h1 * 277951225u + h2 * 95187966u;
    EXPECT_EQ(KTL::LockedWeakSetBase::pairHash(block, object), static_cast<unsigned>((uint64_t(combined) * 0x44628D7862706Eull) >> 32));
    EXPECT_NE(KTL::LockedWeakSetBase::pairHash(block, object), KTL::LockedWeakSetBase::pairHash(object, block));
}

TEST(LockedWeakSet, DestroyingTheSetReleasesItsWeakReferences)
{
    Ref<Item> item = Item::create();
    WeakPtrControlBlock& block = item->controlBlock();
    {
        LockedWeakSet<Item> set;
        set.add(item.get());
        EXPECT_EQ(block.weakCount(), 1u);
    }
    EXPECT_EQ(block.weakCount(), 0u);
}

TEST(WeakPtr, AnswersNullOnceTheObjectIsGoneAndKeepsTheBlockUntilReleased)
{
    RefPtr<Item> item = Item::create();
    WeakPtr<Item> weak = item.get();
    WeakPtr<Item> copy = weak;
    WeakPtrControlBlock* block = weak.controlBlock();
    EXPECT_EQ(block->weakCount(), 2u);
    EXPECT_EQ(weak.get(), item);
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(item->strongCount(), 1u); // the temporary from get() is gone

    item = nullptr;
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
    WeakPtr<Item> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(block->weakCount(), 2u);
    moved.clear();
    EXPECT_EQ(block->weakCount(), 1u);
    // The last weak reference frees the block.
    weak = nullptr;
    EXPECT_FALSE(weak);
}

TEST(WeakPtr, RacesBetweenTheLastStrongReferenceAndUpgrades)
{
    for (int round = 0; round < 200; ++round) {
        RefPtr<Item> item = Item::create();
        WeakPtr<Item> weak = item.get();
        std::atomic<bool> go { false };
        std::thread upgrader([&] {
            while (!go) { }
            for (int i = 0; i < 50; ++i) {
                if (RefPtr<Item> strong = weak.get()) {
                    EXPECT_GE(strong->strongCount(), 1u);
                }
            }
        });
        go = true;
        item = nullptr;
        upgrader.join();
        EXPECT_EQ(weak.get(), nullptr);
    }
}

} // namespace
