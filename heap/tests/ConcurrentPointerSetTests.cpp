#include "heap/ConcurrentPointerSet.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace ZVN {
namespace {

const void* pointer(size_t index) { return reinterpret_cast<const void*>((index + 1) * 8); }

TEST(ConcurrentPointerSet, AddAnswersWhetherThePointerWasNew)
{
    ConcurrentPointerSet set;
    EXPECT_FALSE(set.contains(pointer(0)));
    EXPECT_TRUE(set.add(pointer(0)));
    EXPECT_FALSE(set.add(pointer(0)));
    EXPECT_TRUE(set.contains(pointer(0)));
    EXPECT_FALSE(set.contains(pointer(1)));
    EXPECT_EQ(set.size(), 1u);
}

TEST(ConcurrentPointerSet, TheSeventeenthAddDoublesTheTable)
{
    ConcurrentPointerSet set;
    for (size_t i = 0; i < 16; ++i)
        EXPECT_TRUE(set.add(pointer(i)));
    EXPECT_EQ(set.capacityForTesting(), 32u);
    EXPECT_EQ(set.tableCountForTesting(), 1u);
    EXPECT_TRUE(set.add(pointer(16)));
    EXPECT_EQ(set.capacityForTesting(), 64u);
    EXPECT_EQ(set.tableCountForTesting(), 2u);
    EXPECT_EQ(set.size(), 17u);
    for (size_t i = 0; i <= 16; ++i)
        EXPECT_TRUE(set.contains(pointer(i))) << i;

    // The next resize is at 33; old tables stay until pruned.
    for (size_t i = 17; i < 40; ++i)
        EXPECT_TRUE(set.add(pointer(i)));
    EXPECT_EQ(set.capacityForTesting(), 128u);
    EXPECT_EQ(set.tableCountForTesting(), 3u);
    set.pruneOldTables();
    EXPECT_EQ(set.tableCountForTesting(), 1u);
    for (size_t i = 0; i < 40; ++i)
        EXPECT_TRUE(set.contains(pointer(i))) << i;
    EXPECT_FALSE(set.contains(pointer(40)));
}

TEST(ConcurrentPointerSet, ClearStartsAgainWithOneSmallTable)
{
    ConcurrentPointerSet set;
    for (size_t i = 0; i < 500; ++i)
        set.add(pointer(i));
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_EQ(set.capacityForTesting(), 32u);
    EXPECT_EQ(set.tableCountForTesting(), 1u);
    EXPECT_TRUE(set.isUsingInlineStorageForTesting());
    EXPECT_FALSE(set.contains(pointer(3)));
    EXPECT_TRUE(set.add(pointer(3)));
}

// Threads add overlapping ranges while the table resizes under them: every
// pointer ends up in the set, and exactly one add of each answers true.
TEST(ConcurrentPointerSet, ConcurrentAddsLoseNothing)
{
    constexpr unsigned threadCount = 8;
    constexpr size_t perThread = 4000;
    constexpr size_t stride = 1500;
    ConcurrentPointerSet set;
    std::atomic<size_t> newAdds { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            size_t mine = 0;
            for (size_t i = 0; i < perThread; ++i) {
                if (set.add(pointer(t * stride + i)))
                    ++mine;
                // Lookups race with resizes too.
                EXPECT_TRUE(set.contains(pointer(t * stride + i)));
            }
            newAdds += mine;
        });
    }
    go = true;
    for (auto& thread : threads)
        thread.join();
    size_t distinct = (threadCount - 1) * stride + perThread;
    EXPECT_EQ(newAdds.load(), distinct);
    for (size_t i = 0; i < distinct; ++i)
        ASSERT_TRUE(set.contains(pointer(i))) << i;
    EXPECT_FALSE(set.contains(pointer(distinct)));
}

} // namespace
} // namespace ZVN
