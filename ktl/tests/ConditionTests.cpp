#include "ktl/tests/LockTestSupport.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/ParkingLot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <limits>
#include <thread>
#include <vector>

namespace {

using LockTestSupport::waitUntilParked;

TEST(Condition, NotifyWithoutWaitersStaysOutOfTheParkingLot)
{
    Condition condition;
    EXPECT_FALSE(condition.notifyOne());
    condition.notifyAll();
    EXPECT_FALSE(condition.hasWaitersBitForTesting());
}

// Deadlines already past release and re-take the lock without parking; a
// deadline of exactly now parks and times out at once.
TEST(Condition, ExpiredDeadlinesReturnFalseWithTheLockHeld)
{
    const TimeWithClockKind deadlines[] = {
        { -std::numeric_limits<double>::infinity(), KTL::wallClockKind },
        { KTL::wallTimeNow() - 1, KTL::wallClockKind },
        KTL::nowWithSameClock(KTL::wallClockKind),
        { (MonotonicTime::now() - Seconds(1)).rawSeconds(), KTL::monotonicClockKind },
        KTL::nowWithSameClock(KTL::monotonicClockKind),
        KTL::nowWithSameClock(3),
    };
    Lock lock;
    Condition condition;
    for (const TimeWithClockKind& deadline : deadlines) {
        LockHolder holder(lock);
        EXPECT_FALSE(condition.waitUntil(lock, deadline));
        EXPECT_TRUE(lock.isHeld());
        EXPECT_EQ(ParkingLot::parkedThreadCount(&condition), 0u);
    }
    EXPECT_FALSE(lock.isHeld());
}

TEST(Condition, ShortTimeoutsOnEitherClockReturnFalse)
{
    Lock lock;
    Condition condition;
    LockHolder holder(lock);
    EXPECT_FALSE(condition.waitFor(lock, Seconds::fromMilliseconds(2)));
    EXPECT_FALSE(condition.waitUntil(lock, TimeWithClockKind { KTL::wallTimeNow() + 0.002, KTL::wallClockKind }));
    EXPECT_TRUE(lock.isHeld());
}

TEST(Condition, NotifyOneWakesExactlyOneAndNotifyAllTheRest)
{
    constexpr int waiterCount = 4;
    Lock lock;
    Condition condition;
    std::atomic<int> woken { 0 };
    std::vector<std::thread> waiters;
    for (int i = 0; i < waiterCount; ++i) {
        waiters.emplace_back([&] {
            LockHolder holder(lock);
            condition.wait(lock);
            ++woken;
        });
    }
    waitUntilParked(&condition, waiterCount);
    EXPECT_TRUE(condition.hasWaitersBitForTesting());

    // A notify takes its waiters off the queue before it returns. (A failed
    // check unparks the rest so that the test ends instead of hanging.)
    bool notified = condition.notifyOne();
    EXPECT_TRUE(notified);
    EXPECT_EQ(ParkingLot::parkedThreadCount(&condition), static_cast<uint32_t>(waiterCount - 1));
    while (notified && woken.load() != 1)
        std::this_thread::yield();
    EXPECT_EQ(woken.load(), notified ? 1 : 0);
    EXPECT_TRUE(condition.hasWaitersBitForTesting());

    condition.notifyAll();
    uint32_t leftParked = ParkingLot::parkedThreadCount(&condition);
    EXPECT_EQ(leftParked, 0u);
    if (leftParked)
        ParkingLot::unparkAll(&condition);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), waiterCount);
    EXPECT_FALSE(condition.hasWaitersBitForTesting());
    EXPECT_FALSE(condition.notifyOne());
}

TEST(Condition, LastNotifyOneClearsTheWaitersBit)
{
    Lock lock;
    Condition condition;
    bool done = false;
    std::thread waiter([&] {
        LockHolder holder(lock);
        condition.wait(lock, [&] { return done; });
    });
    waitUntilParked(&condition, 1);
    {
        LockHolder holder(lock);
        done = true;
    }
    if (!condition.notifyOne()) {
        ADD_FAILURE() << "notifyOne woke nobody";
        ParkingLot::unparkAll(&condition);
    }
    waiter.join();
    EXPECT_FALSE(condition.hasWaitersBitForTesting());
}

// Waiters with short time-outs race notifiers. A waiter returns true exactly
// when a notifyOne took it off the queue, so the number of true notifyOne
// results must equal the number of waits that returned true.
TEST(Condition, NotifyRacingTimeOutIsCountedOnBothSides)
{
    constexpr int waiterCount = 4;
    constexpr int waitsPerThread = 500;
    Lock lock;
    Condition condition;
    std::atomic<int> waitersDone { 0 };
    std::atomic<uint64_t> successfulNotifies { 0 };
    std::atomic<uint64_t> notifiedWaits { 0 };

    std::vector<std::thread> threads;
    for (int w = 0; w < waiterCount; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < waitsPerThread; ++i) {
                LockHolder holder(lock);
                if (condition.waitFor(lock, Seconds::fromMicroseconds((i * 11 + w * 17) % 1200)))
                    ++notifiedWaits;
            }
            ++waitersDone;
        });
    }
    for (int n = 0; n < 2; ++n) {
        threads.emplace_back([&] {
            while (waitersDone.load() != waiterCount) {
                if (condition.notifyOne())
                    ++successfulNotifies;
                std::this_thread::yield();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_GT(notifiedWaits.load(), 0u);
    EXPECT_EQ(successfulNotifies.load(), notifiedWaits.load());
    EXPECT_EQ(ParkingLot::parkedThreadCount(&condition), 0u);
}

// A bounded queue with producers and consumers waiting on two conditions with
// no deadline. A lost wake-up would leave a thread asleep for ever, so the test
// looks for one while it holds the lock, when no thread can join or leave the
// queue of either condition or leave the lock's: every thread still out being
// queued on the conditions means nobody is left to notify them, and a thread
// queued on the lock without the lock's parked bit will not be woken by its
// next unlock. Such threads are counted and unparked so that the test fails
// instead of hanging.
TEST(Condition, ProducersAndConsumersNeverLoseAWakeUp)
{
    constexpr int producers = 4;
    constexpr int consumers = 4;
    constexpr int itemsPerProducer = 5000;
    constexpr size_t capacity = 4;

    Lock lock;
    Condition notEmpty;
    Condition notFull;
    std::vector<int> queue;
    uint64_t consumedSum = 0;
    int consumedCount = 0;
    int finished = 0;

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 1; i <= itemsPerProducer; ++i) {
                LockHolder holder(lock);
                notFull.wait(lock, [&] { return queue.size() < capacity; });
                queue.push_back(i + p);
                if (!(i % 3))
                    notEmpty.notifyAll();
                else
                    notEmpty.notifyOne();
            }
            LockHolder holder(lock);
            ++finished;
        });
    }
    for (int c = 0; c < consumers; ++c) {
        threads.emplace_back([&] {
            for (;;) {
                LockHolder holder(lock);
                notEmpty.wait(lock, [&] { return !queue.empty() || consumedCount == producers * itemsPerProducer; });
                if (queue.empty()) {
                    ++finished;
                    return;
                }
                consumedSum += queue.back();
                queue.pop_back();
                if (++consumedCount == producers * itemsPerProducer)
                    notEmpty.notifyAll();
                notFull.notifyOne();
            }
        });
    }

    unsigned lostWakeUps = 0;
    for (;;) {
        {
            LockHolder holder(lock);
            if (finished == producers + consumers)
                break;
            uint32_t parked = ParkingLot::parkedThreadCount(&notEmpty) + ParkingLot::parkedThreadCount(&notFull);
            if (parked == static_cast<uint32_t>(producers + consumers - finished)) {
                ++lostWakeUps;
                ParkingLot::unparkAll(&notEmpty);
                ParkingLot::unparkAll(&notFull);
            }
            if (ParkingLot::parkedThreadCount(&lock) && !(lock.rawValue() & Lock::hasParkedBit)) {
                ++lostWakeUps;
                ParkingLot::unparkAll(&lock); // They park again, this time with the bit set.
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(lostWakeUps, 0u);
    uint64_t expected = 0;
    for (int p = 0; p < producers; ++p) {
        for (int i = 1; i <= itemsPerProducer; ++i)
            expected += i + p;
    }
    EXPECT_EQ(consumedCount, producers * itemsPerProducer);
    EXPECT_EQ(consumedSum, expected);
}

TEST(ConditionDeathTest, DeadlineOnAnUnknownClockCrashes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Lock lock;
    Condition condition;
    EXPECT_EXIT(
        {
            LockHolder holder(lock);
            condition.waitUntil(lock, TimeWithClockKind { 0, 6 });
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
}

} // namespace
