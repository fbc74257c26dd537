#include "ktl/tests/LockTestSupport.h"
#include "ktl/threading/CountingLock.h"
#include "ktl/threading/ParkingLot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

namespace {

using LockTestSupport::runWorkersCountingLostWakeUps;

TEST(CountingLock, EveryAcquisitionAddsOneCountUnit)
{
    CountingLock lock;
    for (int i = 0; i < 3; ++i) {
        lock.lock();
        EXPECT_TRUE(lock.isHeld());
        lock.unlock();
    }
    EXPECT_EQ(lock.rawValue(), 12u);
    EXPECT_EQ(lock.count(), 3u);
}

// A direct hand-off passes the held lock on without a new acquisition, so the
// count may stay below the number of critical sections, never above it.
TEST(CountingLock, ContentionKeepsMutualExclusion)
{
    constexpr int threadCount = 6;
    constexpr int iterations = 20000;
    CountingLock lock;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlap { false };
    uint64_t counter = 0;
    unsigned lostWakeUps = runWorkersCountingLostWakeUps(&lock, threadCount, iterations, [&](int, int i) {
        lock.lock();
        if (inside.fetch_add(1))
            overlap = true;
        ++counter;
        if (!(i % 64))
            std::this_thread::yield();
        inside.fetch_sub(1);
        lock.unlock();
    });
    EXPECT_EQ(lostWakeUps, 0u);
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, static_cast<uint64_t>(threadCount) * iterations);
    EXPECT_LE(lock.count(), static_cast<uint32_t>(threadCount * iterations));
    EXPECT_GT(lock.count(), 0u);
    EXPECT_EQ(lock.rawValue() & CountingLock::lockBits, 0u);
}

// Releasing with a parked waiter either hands the held lock over (the count
// stays) or releases it, keeping the count, for the waiter to take anew.
TEST(CountingLock, ReleaseToAParkedWaiterKeepsTheCount)
{
    CountingLock lock;
    std::atomic<bool> release { false };
    lock.lock();
    std::thread waiter([&] {
        lock.lock();
        while (!release.load())
            std::this_thread::yield();
        lock.unlock();
    });
    while (ParkingLot::parkedThreadCount(&lock) != 1)
        std::this_thread::yield();
    EXPECT_EQ(lock.rawValue(), 4u | CountingLock::lockBits);
    lock.unlock();
    uint32_t afterUnlock = lock.rawValue();
    release = true;
    waiter.join();
    if (afterUnlock == (4u | CountingLock::lockBits)) {
        EXPECT_EQ(lock.rawValue(), 4u); // Handed over.
    } else {
        EXPECT_TRUE(afterUnlock == 4u || afterUnlock == 9u) << afterUnlock;
        EXPECT_EQ(lock.rawValue(), 8u);
    }
}

TEST(CountingLockDeathTest, UnlockingAFreeLockReportsItsLowByte)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CountingLock lock;
    for (int i = 0; i < 0x41; ++i) {
        lock.lock();
        lock.unlock();
    }
    // The word is 0x104; only its low byte is printed.
    EXPECT_EXIT(lock.unlock(), ::testing::KilledBySignal(SIGABRT), "^Invalid value for lock: 4\n$");
}

} // namespace
