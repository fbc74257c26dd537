#include "ktl/tests/LockTestSupport.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/LockAlgorithm.h"
#include "ktl/threading/ParkingLot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using LockTestSupport::runWorkersCountingLostWakeUps;
using LockTestSupport::waitUntilParked;

void setRawValue(Lock& lock, uint8_t value)
{
    reinterpret_cast<std::atomic<uint8_t>*>(&lock)->store(value);
}

TEST(Lock, UncontendedLockAndUnlockStayOnTheFastPath)
{
    Lock lock;
    EXPECT_EQ(lock.rawValue(), 0);
    lock.lock();
    EXPECT_EQ(lock.rawValue(), Lock::isHeldBit);
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_EQ(lock.rawValue(), 0);
    EXPECT_TRUE(lock.tryLock());
    lock.unlockFairly();
    EXPECT_EQ(lock.rawValue(), 0);
    {
        LockHolder holder(lock);
        EXPECT_TRUE(lock.isHeld());
    }
    EXPECT_FALSE(lock.isHeld());
}

// A contender that finds the lock held sets the parked bit and parks on the
// lock's address.
class ContendedLock : public ::testing::Test {
protected:
    void startWaiter()
    {
        lock.lock();
        waiter = std::thread([this] {
            lock.lock();
            acquired = true;
            while (!release.load())
                std::this_thread::yield();
            lock.unlock();
        });
        waitUntilParked(&lock, 1);
        EXPECT_EQ(lock.rawValue(), Lock::isHeldBit | Lock::hasParkedBit);
    }

    void finishWaiter()
    {
        release = true;
        waiter.join();
        EXPECT_EQ(lock.rawValue(), 0);
    }

    Lock lock;
    std::thread waiter;
    std::atomic<bool> acquired { false };
    std::atomic<bool> release { false };
};

TEST_F(ContendedLock, FairUnlockHandsTheHeldLockToTheWaiter)
{
    startWaiter();
    lock.unlockFairly();
    // Never released: the woken waiter owns it, so nobody can barge in.
    EXPECT_TRUE(lock.isHeld());
    EXPECT_FALSE(lock.tryLock());
    while (!acquired.load())
        std::this_thread::yield();
    // A hand-off leaves the parked bit as it was; the waiter's unlock clears it.
    EXPECT_EQ(lock.rawValue(), Lock::isHeldBit | Lock::hasParkedBit);
    finishWaiter();
}

TEST_F(ContendedLock, UnfairUnlockClearsTheParkedBitAndWakesTheWaiter)
{
    startWaiter();
    lock.unlock();
    // Either handed over because the bucket was due for fairness (still held,
    // parked bit as it was), or released for anyone to take with the parked bit
    // cleared since no other thread waits (the waiter may already hold it).
    uint8_t value = lock.rawValue();
    if (value != (Lock::isHeldBit | Lock::hasParkedBit)) {
        EXPECT_EQ(value & Lock::hasParkedBit, 0);
    }
    while (!acquired.load())
        std::this_thread::yield();
    finishWaiter();
}

// Threads hammer one lock with a mix of fair and unfair unlocks; an owner
// check catches two threads inside at once (a double hand-off), and every
// remaining thread parked with nobody to wake it is a lost wake-up.
TEST(Lock, ContentionKeepsMutualExclusion)
{
    constexpr int threadCount = 8;
    constexpr int iterations = 20000;
    Lock lock;
    std::atomic<int> owner { -1 };
    uint64_t counter = 0;
    std::atomic<bool> overlap { false };
    unsigned lostWakeUps = runWorkersCountingLostWakeUps(&lock, threadCount, iterations, [&](int t, int i) {
        lock.lock();
        if (owner.exchange(t) != -1)
            overlap = true;
        ++counter;
        if (!(i % 64))
            std::this_thread::yield(); // Hold it long enough for others to park.
        if (owner.exchange(-1) != t)
            overlap = true;
        if ((i + t) % 3)
            lock.unlock();
        else
            lock.unlockFairly();
    });
    EXPECT_EQ(lostWakeUps, 0u);
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, static_cast<uint64_t>(threadCount) * iterations);
    EXPECT_EQ(lock.rawValue(), 0);
}

// A thread that relocks at once after every unlock cannot keep a parked
// thread out for ever: the bucket's fair time forces a hand-off.
TEST(Lock, ParkedThreadIsNotStarvedByABargingLoop)
{
    Lock lock;
    std::atomic<bool> waiterGotIt { false };
    lock.lock();
    std::thread waiter([&] {
        lock.lock();
        waiterGotIt = true;
        lock.unlock();
    });
    waitUntilParked(&lock, 1);
    while (!waiterGotIt.load()) {
        lock.unlock();
        lock.lock();
    }
    lock.unlock();
    waiter.join();
    EXPECT_EQ(lock.rawValue(), 0);
}

// In a fresh process the lock's bucket has never dequeued anyone, so its first
// dequeue is due for fairness and even a plain unlock hands the lock over.
TEST(LockDeathTest, PlainUnlockHandsOverWhenTheBucketIsDueForFairness)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = [] {
        static Lock lock;
        static std::atomic<bool> release { false };
        lock.lock();
        std::thread waiter([] {
            lock.lock();
            while (!release.load())
                std::this_thread::yield();
            lock.unlock();
        });
        waitUntilParked(&lock, 1);
        lock.unlock();
        uint8_t afterUnlock = lock.rawValue();
        release = true;
        waiter.join();
        if (afterUnlock != (Lock::isHeldBit | Lock::hasParkedBit) || lock.rawValue()) {
            fprintf(stderr, "after unlock %u, at the end %u\n", afterUnlock, lock.rawValue());
            exit(1);
        }
        exit(0);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

TEST(LockDeathTest, UnlockingAFreeLockReportsItsValue)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Lock lock;
    EXPECT_EXIT(lock.unlock(), ::testing::KilledBySignal(SIGABRT), "^Invalid value for lock: 0\n$");
    EXPECT_EXIT(
        {
            setRawValue(lock, Lock::hasParkedBit);
            lock.unlockFairly();
        },
        ::testing::KilledBySignal(SIGABRT), "^Invalid value for lock: 2\n$");
}

TEST(LockDeathTest, ImpossibleSlowPathStatesAbortWithTheirMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(KTL::reportLockNotHeld(), ::testing::KilledBySignal(SIGABRT), "^Lock not held!\n$");
    EXPECT_EXIT(KTL::reportLockNotParked(), ::testing::KilledBySignal(SIGABRT), "^Lock not parked!\n$");
}

} // namespace
