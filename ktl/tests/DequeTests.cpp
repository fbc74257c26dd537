#include "ktl/containers/Deque.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

TEST(Deque, KeepsOrderAcrossWrapAndGrowth)
{
    Deque<int> deque;
    EXPECT_TRUE(deque.isEmpty());
    EXPECT_EQ(deque.capacity(), 0u);
    int next = 0;
    int expected = 0;
    // Fill to one below the first capacity, drain part of it so the indices
    // wrap, then grow while wrapped.
    for (; next < 15; ++next)
        deque.append(next);
    EXPECT_EQ(deque.capacity(), 16u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(deque.takeFirst(), expected++);
    for (; next < 45; ++next)
        deque.append(next);
    EXPECT_EQ(deque.capacity(), 64u);
    EXPECT_EQ(deque.size(), 35u);
    EXPECT_EQ(deque.at(0), expected);
    EXPECT_EQ(deque.at(34), 44);
    while (!deque.isEmpty())
        EXPECT_EQ(deque.takeFirst(), expected++);
    EXPECT_EQ(expected, 45);
}

TEST(Deque, FullMeansOneSlotFree)
{
    Deque<int> deque;
    for (int i = 0; i < 15; ++i)
        deque.append(i);
    EXPECT_EQ(deque.capacity(), 16u);
    deque.append(15);
    EXPECT_EQ(deque.capacity(), 32u);
    EXPECT_EQ(deque.size(), 16u);
}

TEST(Deque, ClearReleasesEntriesAndStorage)
{
    auto shared = std::make_shared<std::string>("kept");
    {
        Deque<std::shared_ptr<std::string>> deque;
        for (int i = 0; i < 20; ++i)
            deque.append(shared);
        EXPECT_EQ(shared.use_count(), 21);
        EXPECT_EQ(*deque.takeFirst(), "kept");
        EXPECT_EQ(shared.use_count(), 20);
        deque.clear();
        EXPECT_EQ(shared.use_count(), 1);
        EXPECT_EQ(deque.capacity(), 0u);
        deque.append(shared);
    }
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(DequeDeathTest, TakingFromAnEmptyDequeEndsTheProcess)
{
    EXPECT_DEATH(
        {
            Deque<int> deque;
            deque.append(1);
            deque.takeFirst();
            deque.takeFirst();
        },
        "");
}

} // namespace
