#include "ktl/threading/WordLock.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(WordLock, UncontendedLockStaysOnTheFastPath)
{
    WordLock lock;
    EXPECT_EQ(lock.wordForTesting(), 0u);
    lock.lock();
    EXPECT_EQ(lock.wordForTesting(), WordLock::isLockedBit);
    EXPECT_TRUE(lock.isHeld());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_EQ(lock.wordForTesting(), 0u);
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
    {
        WordLockHolder holder(lock);
        EXPECT_TRUE(lock.isHeld());
    }
    EXPECT_FALSE(lock.isHeld());
}

// Many threads increment a plain counter under the lock; a lost update or two
// holders at once shows as a wrong total or a broken critical section.
void runCounterStress(unsigned threadCount, unsigned iterations, unsigned workInside)
{
    WordLock lock;
    uint64_t counter = 0;
    bool inside = false;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (unsigned i = 0; i < iterations; ++i) {
                lock.lock();
                if (inside)
                    overlapped = true;
                inside = true;
                uint64_t value = counter;
                for (unsigned w = 0; w < workInside; ++w)
                    asm volatile("" ::
                                     : "memory");
                counter = value + 1;
                inside = false;
                lock.unlock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, static_cast<uint64_t>(threadCount) * iterations);
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(lock.wordForTesting(), 0u);
}

TEST(WordLock, CounterStaysExactUnderContention)
{
    runCounterStress(8, 20000, 0);
}

TEST(WordLock, CounterStaysExactWithLongCriticalSections)
{
    // Long holds make threads exhaust their yields and queue.
    runCounterStress(16, 2000, 2000);
}

TEST(WordLock, QueuedWaiterIsWoken)
{
    WordLock lock;
    lock.lock();
    bool acquired = false;
    std::thread waiter([&] {
        lock.lock();
        acquired = true;
        lock.unlock();
    });
    // Once the waiter has used up its yields it queues itself: the word then
    // holds its record's address beside the lock bit.
    while (!(lock.wordForTesting() & WordLock::queueHeadMask))
        std::this_thread::yield();
    EXPECT_TRUE(lock.wordForTesting() & WordLock::isLockedBit);
    EXPECT_FALSE(acquired);
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(lock.wordForTesting(), 0u);
}

TEST(WordLock, SeveralQueuedWaitersAllGetTheLock)
{
    WordLock lock;
    lock.lock();
    constexpr unsigned waiterCount = 6;
    unsigned acquisitions = 0;
    std::vector<std::thread> waiters;
    for (unsigned i = 0; i < waiterCount; ++i) {
        waiters.emplace_back([&] {
            lock.lock();
            ++acquisitions;
            lock.unlock();
        });
    }
    while (!(lock.wordForTesting() & WordLock::queueHeadMask))
        std::this_thread::yield();
    lock.unlock();
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(acquisitions, waiterCount);
    EXPECT_EQ(lock.wordForTesting(), 0u);
}

} // namespace
