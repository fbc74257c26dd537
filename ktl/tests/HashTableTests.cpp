#include "ktl/containers/HashMap.h"
#include "ktl/containers/HashSet.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <vector>

namespace {

// Keys land in the bucket of their own value, so layouts can be worked out
// by hand.
using IdentitySet = HashSet<unsigned, IdentityIntHash<unsigned>>;

template<typename Set>
std::vector<typename Set::ValueType> iterationOrder(const Set& set)
{
    std::vector<typename Set::ValueType> result;
    for (auto& value : set)
        result.push_back(value);
    return result;
}

TEST(HashTableSizePolicy, BestSizeForKeyCount)
{
    struct Case {
        unsigned keyCount;
        unsigned size;
    } cases[] = {
        { 0, 8 },
        { 1, 8 },
        { 3, 8 },
        { 4, 8 },
        { 5, 16 },
        { 6, 16 },
        { 9, 16 },
        { 10, 32 },
        { 19, 32 },
        { 20, 64 },
        // 29/48 of 1024 buckets is 618.67.
        { 618, 1024 },
        { 619, 2048 },
        // Above 1024 buckets the limits are 1/2 and 5/12 (853.33 of 2048).
        { 768, 2048 },
        { 853, 2048 },
        { 854, 4096 },
        { 1000, 4096 },
    };
    for (auto& c : cases)
        EXPECT_EQ(HashTableSizePolicy::bestSizeForKeyCount(c.keyCount), c.size) << c.keyCount;

    // The exact comparisons agree with the rounded fractions for every count.
    for (unsigned n = 2; n < 70000; ++n) {
        unsigned candidate = 1;
        while (candidate < n)
            candidate <<= 1;
        if (candidate <= 1024 ? 4 * n >= 3 * candidate : 2 * n >= candidate)
            candidate <<= 1;
        if (candidate <= 1024 ? n >= candidate * 0.6041666666666666 : n >= candidate * 0.41666666666666663)
            candidate <<= 1;
        ASSERT_EQ(HashTableSizePolicy::bestSizeForKeyCount(n), std::max(candidate, 8u)) << n;
    }
}

TEST(HashTableSizePolicy, LoadLimits)
{
    EXPECT_FALSE(HashTableSizePolicy::shouldExpand(8, 5, 0));
    EXPECT_TRUE(HashTableSizePolicy::shouldExpand(8, 6, 0));
    EXPECT_TRUE(HashTableSizePolicy::shouldExpand(8, 1, 5));
    EXPECT_FALSE(HashTableSizePolicy::shouldExpand(1024, 767, 0));
    EXPECT_TRUE(HashTableSizePolicy::shouldExpand(1024, 768, 0));
    EXPECT_FALSE(HashTableSizePolicy::shouldExpand(2048, 1023, 0));
    EXPECT_TRUE(HashTableSizePolicy::shouldExpand(2048, 1000, 24));

    EXPECT_EQ(HashTableSizePolicy::sizeAfterExpand(16, 4), 16u);
    EXPECT_EQ(HashTableSizePolicy::sizeAfterExpand(16, 5), 16u);
    EXPECT_EQ(HashTableSizePolicy::sizeAfterExpand(16, 6), 32u);
    EXPECT_EQ(HashTableSizePolicy::sizeAfterExpand(1u << 30, 1u << 29), 1u << 31);

    EXPECT_TRUE(HashTableSizePolicy::shouldShrink(16, 2));
    EXPECT_FALSE(HashTableSizePolicy::shouldShrink(16, 3));
    EXPECT_FALSE(HashTableSizePolicy::shouldShrink(8, 0));
}

TEST(HashTableSizePolicyDeathTest, SizesBeyondTwoToThe31Crash)
{
    EXPECT_EXIT(HashTableSizePolicy::sizeAfterExpand(1u << 31, 1u << 30), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(HashTableSizePolicy::bestSizeForKeyCount(1u << 31), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(HashTableSizePolicy::bestSizeForKeyCount(0xffffffffu), ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST(HashTable, HeaderLayoutBeforeTheBuckets)
{
    IdentitySet set;
    EXPECT_EQ(set.table().table(), nullptr);
    EXPECT_EQ(set.capacity(), 0u);
    for (unsigned key = 1; key <= 7; ++key)
        set.add(key);
    set.remove(3u);
    auto* words = reinterpret_cast<const uint32_t*>(set.table().table());
    EXPECT_EQ(words[-4], 1u); // deleted count
    EXPECT_EQ(words[-3], 6u); // key count
    EXPECT_EQ(words[-2], 15u); // size mask
    EXPECT_EQ(words[-1], 16u); // size
    static_assert(sizeof(IdentitySet) == sizeof(void*));
}

TEST(HashTable, GrowsAtThreeQuartersUpTo1024BucketsAndAtHalfAbove)
{
    HashSet<uint64_t> set;
    for (uint64_t key = 1; key <= 5; ++key)
        set.add(key);
    EXPECT_EQ(set.capacity(), 8u);
    set.add(6);
    EXPECT_EQ(set.capacity(), 16u);

    for (uint64_t key = 7; key <= 767; ++key)
        set.add(key);
    EXPECT_EQ(set.capacity(), 1024u);
    set.add(768);
    EXPECT_EQ(set.capacity(), 2048u);

    // 2048 buckets hold up to 1023 keys, not 1535.
    for (uint64_t key = 769; key <= 1023; ++key)
        set.add(key);
    EXPECT_EQ(set.capacity(), 2048u);
    set.add(1024);
    EXPECT_EQ(set.capacity(), 4096u);
    EXPECT_EQ(set.size(), 1024u);
    EXPECT_EQ(set.deletedCount(), 0u);
    for (uint64_t key = 1; key <= 1024; ++key)
        ASSERT_TRUE(set.contains(key)) << key;
}

TEST(HashTable, DeletedBucketsCountTowardsTheLoad)
{
    // 2048 buckets, 1000 keys and 23 deleted markers: one more key in an
    // empty bucket reaches a load of 1024.
    IdentitySet set;
    for (unsigned key = 1; key <= 1023; ++key)
        set.add(key);
    ASSERT_EQ(set.capacity(), 2048u);
    for (unsigned key = 1; key <= 23; ++key)
        set.remove(key);
    EXPECT_EQ(set.capacity(), 2048u);
    EXPECT_EQ(set.deletedCount(), 23u);
    set.add(2000);
    EXPECT_EQ(set.capacity(), 4096u);
    EXPECT_EQ(set.deletedCount(), 0u);
}

TEST(HashTable, SameSizeRehashClearsDeletedBuckets)
{
    IdentitySet set;
    for (unsigned key = 1; key <= 11; ++key)
        set.add(key);
    ASSERT_EQ(set.capacity(), 16u);
    for (unsigned key = 1; key <= 8; ++key)
        set.remove(key);
    EXPECT_EQ(set.capacity(), 16u);
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set.deletedCount(), 8u);

    // Key 12 takes the empty bucket 12: load 12 of 16 asks for a rebuild, and
    // 4 keys are less than a third of 16, so the size stays.
    set.add(12);
    EXPECT_EQ(set.capacity(), 16u);
    EXPECT_EQ(set.deletedCount(), 0u);
    EXPECT_EQ(iterationOrder(set), (std::vector<unsigned> { 9, 10, 11, 12 }));
}

TEST(HashTable, ReusesTheLastDeletedBucketOnTheProbe)
{
    // In 8 buckets 1, 9 and 17 probe 1; 9 lands in 2 and 17 in 4 (steps 1, 2).
    IdentitySet set;
    for (unsigned key : { 1u, 9u, 17u })
        set.add(key);
    EXPECT_EQ(iterationOrder(set), (std::vector<unsigned> { 1, 9, 17 }));
    set.remove(9u);
    set.remove(17u);
    EXPECT_EQ(set.deletedCount(), 2u);

    // 25 passes the deleted buckets 2 and 4 and stops at the empty bucket 7;
    // it goes into 4, the last deleted one, so 3 comes before it.
    EXPECT_TRUE(set.add(25).isNewEntry);
    EXPECT_EQ(set.deletedCount(), 1u);
    set.add(3);
    EXPECT_EQ(iterationOrder(set), (std::vector<unsigned> { 1, 3, 25 }));
    EXPECT_TRUE(set.contains(25));
    EXPECT_FALSE(set.contains(17));
}

TEST(HashTable, ShrinksByHalvingOnRemovalDownToEight)
{
    IdentitySet set;
    for (unsigned key = 1; key <= 6; ++key)
        set.add(key);
    ASSERT_EQ(set.capacity(), 16u);
    set.remove(1u);
    set.remove(2u);
    set.remove(3u);
    EXPECT_EQ(set.capacity(), 16u); // 6 x 3 = 18 is not below 16
    set.remove(4u);
    EXPECT_EQ(set.capacity(), 8u); // 6 x 2 = 12 < 16
    EXPECT_EQ(set.deletedCount(), 0u);
    set.remove(5u);
    set.remove(6u);
    EXPECT_EQ(set.capacity(), 8u);
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.deletedCount(), 2u);

    // A large table halves one step per removal.
    HashSet<uint64_t> large;
    for (uint64_t key = 1; key <= 700; ++key)
        large.add(key);
    ASSERT_EQ(large.capacity(), 1024u);
    unsigned halvings = 0;
    for (uint64_t key = 1; key <= 700; ++key) {
        unsigned before = large.capacity();
        large.remove(key);
        if (large.capacity() != before) {
            EXPECT_EQ(large.capacity(), before / 2);
            EXPECT_LT(large.size() * 6, before);
            ++halvings;
        }
    }
    EXPECT_EQ(halvings, 7u);
    EXPECT_EQ(large.capacity(), 8u);
}

TEST(HashTable, CopySizing)
{
    struct Case {
        unsigned keyCount;
        unsigned size;
    } cases[] = { { 0, 0 }, { 1, 8 }, { 4, 8 }, { 5, 16 }, { 6, 16 }, { 9, 16 }, { 10, 32 }, { 19, 32 }, { 20, 64 }, { 700, 2048 } };
    for (auto& c : cases) {
        HashMap<uint64_t, uint64_t> map;
        for (uint64_t key = 1; key <= c.keyCount; ++key)
            map.add(key, key * 3);
        // Deleted buckets are not copied.
        map.add(100000, 1);
        map.remove(100000);
        HashMap<uint64_t, uint64_t> copy(map);
        EXPECT_EQ(copy.capacity(), c.size) << c.keyCount;
        EXPECT_EQ(copy.size(), c.keyCount);
        EXPECT_EQ(copy.deletedCount(), 0u);
        EXPECT_TRUE(copy == map);
        for (uint64_t key = 1; key <= c.keyCount; ++key)
            ASSERT_EQ(copy.get(key), key * 3);
    }
}

TEST(HashTable, RehashTracksAnEntryAndKeepsEveryKey)
{
    HashSet<uint64_t> set;
    for (uint64_t key = 1; key <= 20; ++key)
        set.add(key);
    set.rehash(256);
    EXPECT_EQ(set.capacity(), 256u);
    EXPECT_EQ(set.size(), 20u);
    for (uint64_t key = 1; key <= 20; ++key)
        EXPECT_TRUE(set.contains(key));

    // The position handed back for a new entry survives the growth it caused.
    HashMap<uint64_t, unsigned> map;
    for (uint64_t key = 1; key <= 5; ++key)
        map.add(key, 0u);
    auto result = map.add(6, 66u);
    EXPECT_EQ(map.capacity(), 16u);
    EXPECT_TRUE(result.isNewEntry);
    EXPECT_EQ(result.iterator->key, 6u);
    EXPECT_EQ(result.iterator->value, 66u);
    EXPECT_EQ(result.iterator.endPosition(), map.table().table() + 16);
}

TEST(HashTableDeathTest, RehashToAnImpossibleSizeCrashes)
{
    HashSet<uint64_t> set;
    set.add(1);
    EXPECT_EXIT(set.rehash(0), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(set.rehash(24), ::testing::KilledBySignal(SIGABRT), "^$");
}

TEST(HashTableDeathTest, ValidatingTablesRefuseMarkerKeys)
{
    // crashWithInfo prints nothing and aborts.
    EXPECT_EXIT((HashMap<uint64_t, int>().add(0, 1)), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT((HashMap<uint64_t, int>().set(~uint64_t(0), 1)), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT((HashMap<uint64_t, int, DefaultHash<uint64_t>, IntegerHashTraits<uint64_t, 1, 2>>().add(2, 1)),
        ::testing::KilledBySignal(SIGABRT), "^$");

    // A set of 32-bit identifiers whose deleted marker is 1 cannot hold 1.
    using IdentifierSet = HashSet<uint32_t, IdentityIntHash<uint32_t>, IntegerHashTraits<uint32_t, 0, 1>>;
    EXPECT_EXIT(IdentifierSet().add(1), ::testing::KilledBySignal(SIGABRT), "^$");
    IdentifierSet identifiers;
    EXPECT_TRUE(identifiers.add(2).isNewEntry);
    EXPECT_TRUE(identifiers.add(0xffffffff).isNewEntry);
    EXPECT_TRUE(identifiers.contains(0xffffffff));
}

// A plain restatement of the table's rules on a vector, used to check that
// the layout (and so the iteration order) of real tables matches the rules
// after long mixed sequences.
class ModelTable {
public:
    static constexpr uint64_t emptyKey = 0;
    static constexpr uint64_t deletedKey = ~uint64_t(0);

    bool add(uint64_t key)
    {
        if (m_buckets.empty())
            rebuild(8);
        size_t mask = m_buckets.size() - 1;
        size_t index = hashUint64(key) & mask;
        size_t step = 0;
        size_t deleted = SIZE_MAX;
        while (m_buckets[index] != emptyKey) {
            if (m_buckets[index] == deletedKey)
                deleted = index;
            else if (m_buckets[index] == key)
                return false;
            index = (index + ++step) & mask;
        }
        if (deleted != SIZE_MAX) {
            index = deleted;
            --m_deletedCount;
        }
        m_buckets[index] = key;
        ++m_keyCount;
        uint64_t size = m_buckets.size();
        uint64_t load = m_keyCount + m_deletedCount;
        if (size <= 1024 ? 4 * load >= 3 * size : 2 * load >= size)
            rebuild(6 * m_keyCount >= 2 * size ? size * 2 : size);
        return true;
    }

    bool remove(uint64_t key)
    {
        if (m_buckets.empty())
            return false;
        size_t mask = m_buckets.size() - 1;
        size_t index = hashUint64(key) & mask;
        size_t step = 0;
        while (m_buckets[index] != key) {
            if (m_buckets[index] == emptyKey)
                return false;
            index = (index + ++step) & mask;
        }
        m_buckets[index] = deletedKey;
        ++m_deletedCount;
        --m_keyCount;
        if (6 * m_keyCount < m_buckets.size() && m_buckets.size() > 8)
            rebuild(m_buckets.size() / 2);
        return true;
    }

    ModelTable copy() const
    {
        ModelTable result;
        if (!m_keyCount)
            return result;
        result.m_buckets.assign(HashTableSizePolicy::bestSizeForKeyCount(m_keyCount), emptyKey);
        for (uint64_t key : order())
            result.place(key);
        result.m_keyCount = m_keyCount;
        return result;
    }

    std::vector<uint64_t> order() const
    {
        std::vector<uint64_t> result;
        for (uint64_t key : m_buckets) {
            if (key != emptyKey && key != deletedKey)
                result.push_back(key);
        }
        return result;
    }
    size_t size() const { return m_buckets.size(); }
    unsigned deletedCount() const { return m_deletedCount; }

private:
    void rebuild(size_t newSize)
    {
        std::vector<uint64_t> old = order();
        m_buckets.assign(newSize, emptyKey);
        m_deletedCount = 0;
        for (uint64_t key : old)
            place(key);
    }
    void place(uint64_t key)
    {
        size_t mask = m_buckets.size() - 1;
        size_t index = hashUint64(key) & mask;
        size_t step = 0;
        while (m_buckets[index] != emptyKey)
            index = (index + ++step) & mask;
        m_buckets[index] = key;
    }

    std::vector<uint64_t> m_buckets;
    unsigned m_keyCount { 0 };
    unsigned m_deletedCount { 0 };
};

TEST(HashTable, LayoutFollowsTheRulesOverMixedSequences)
{
    HashSet<uint64_t> set;
    ModelTable model;
    uint64_t state = 12345;
    auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    auto check = [&](const char* phase) {
        ASSERT_EQ(set.capacity(), model.size()) << phase;
        ASSERT_EQ(set.deletedCount(), model.deletedCount()) << phase;
        ASSERT_EQ(iterationOrder(set), model.order()) << phase;
        HashSet<uint64_t> copy(set);
        ASSERT_EQ(iterationOrder(copy), model.copy().order()) << phase;
    };
    // Add-heavy, balanced and remove-heavy phases cover growth, same-size
    // rebuilds, deleted-bucket reuse and shrinking.
    struct Phase {
        const char* name;
        unsigned operations;
        unsigned addPercent;
        uint64_t keyRange;
    } phases[] = {
        { "grow", 4000, 80, 3000 },
        { "churn", 6000, 50, 3000 },
        { "shrink", 6000, 15, 3000 },
        { "small churn", 3000, 50, 12 },
    };
    for (auto& phase : phases) {
        for (unsigned i = 0; i < phase.operations; ++i) {
            uint64_t key = next() % phase.keyRange + 1;
            if (next() % 100 < phase.addPercent)
                ASSERT_EQ(set.add(key).isNewEntry, model.add(key));
            else
                ASSERT_EQ(set.remove(key), model.remove(key));
            if (!(i % 499))
                check(phase.name);
        }
        check(phase.name);
    }
}

TEST(HashTable, RemoveIfShrinksToTheBestSizeForTheRest)
{
    HashMap<uint64_t, uint64_t> map;
    for (uint64_t key = 1; key <= 600; ++key)
        map.add(key, key);
    ASSERT_EQ(map.capacity(), 1024u);
    EXPECT_FALSE(map.removeIf([](auto&) { return false; }));
    EXPECT_TRUE(map.removeIf([](auto& pair) { return pair.value > 10; }));
    EXPECT_EQ(map.size(), 10u);
    EXPECT_EQ(map.capacity(), HashTableSizePolicy::bestSizeForKeyCount(10));
    EXPECT_EQ(map.deletedCount(), 0u);
    for (uint64_t key = 1; key <= 10; ++key)
        EXPECT_EQ(map.get(key), key);

    // A removal that leaves the table dense enough keeps the deleted markers.
    EXPECT_TRUE(map.removeIf([](auto& pair) { return pair.key == 10; }));
    EXPECT_EQ(map.capacity(), 32u);
    EXPECT_EQ(map.deletedCount(), 1u);
}

} // namespace
