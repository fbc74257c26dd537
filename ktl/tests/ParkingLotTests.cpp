#include "ktl/containers/HashFunctions.h"
#include "ktl/threading/ParkingLot.h"
#include "ktl/time/MonotonicTime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using ParkResult = ParkingLot::ParkResult;
using UnparkResult = ParkingLot::UnparkResult;

TimeWithClockKind monotonicDeadline(Seconds fromNow)
{
    return { (MonotonicTime::now() + fromNow).rawSeconds(), KTL::monotonicClockKind };
}

// Parks on address until unparked, after telling the test it is queued.
struct Parker {
    explicit Parker(const void* address)
        : thread([this, address] {
            auto validation = [] { return true; };
            auto beforeSleep = [this] { queued = true; };
            result = ParkingLot::parkConditionally(address, validation, beforeSleep, TimeWithClockKind::infinity());
            woken = true;
        })
    {
        while (!queued)
            std::this_thread::yield();
    }

    ~Parker()
    {
        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> queued { false };
    std::atomic<bool> woken { false };
    ParkResult result;
    std::thread thread;
};

UnparkResult unparkOneWithToken(const void* address, intptr_t token)
{
    UnparkResult seen;
    auto callback = [&](UnparkResult result) -> intptr_t {
        seen = result;
        return token;
    };
    ParkingLot::unparkCount(address, 1, callback);
    return seen;
}

TEST(ParkingLot, FailedValidationQueuesNothingAndSkipsBeforeSleep)
{
    int word = 0;
    bool sleptAnyway = false;
    auto validation = [] { return false; };
    auto beforeSleep = [&] { sleptAnyway = true; };
    ParkResult result = ParkingLot::parkConditionally(&word, validation, beforeSleep, TimeWithClockKind::infinity());
    EXPECT_FALSE(result.wasUnparked);
    EXPECT_EQ(result.token, 0);
    EXPECT_FALSE(sleptAnyway);

    UnparkResult seen = unparkOneWithToken(&word, 7);
    EXPECT_EQ(seen.unparkedCount, 0u);
    EXPECT_FALSE(seen.mayHaveMoreThreads);
    EXPECT_FALSE(seen.timeToBeFair);
}

TEST(ParkingLot, PastAndPresentDeadlinesQueueThenTimeOut)
{
    int word = 0;
    for (TimeWithClockKind deadline : { monotonicDeadline(Seconds(-1)), monotonicDeadline(Seconds(0)),
             TimeWithClockKind { -std::numeric_limits<double>::infinity(), KTL::wallClockKind },
             TimeWithClockKind { KTL::wallTimeNow(), KTL::wallClockKind } }) {
        bool calledBeforeSleep = false;
        auto validation = [] { return true; };
        auto beforeSleep = [&] {
            calledBeforeSleep = true;
            EXPECT_EQ(ParkingLot::parkedThreadCount(&word), 1u);
        };
        ParkResult result = ParkingLot::parkConditionally(&word, validation, beforeSleep, deadline);
        EXPECT_TRUE(calledBeforeSleep);
        EXPECT_FALSE(result.wasUnparked);
        EXPECT_EQ(result.token, 0);
        EXPECT_EQ(ParkingLot::parkedThreadCount(&word), 0u);
    }
}

TEST(ParkingLot, ShortDeadlineTimesOut)
{
    int word = 0;
    auto validation = [] { return true; };
    auto beforeSleep = [] {};
    MonotonicTime start = MonotonicTime::now();
    ParkResult result = ParkingLot::parkConditionally(&word, validation, beforeSleep, monotonicDeadline(Seconds(0.003)));
    EXPECT_FALSE(result.wasUnparked);
    EXPECT_GE((MonotonicTime::now() - start).value(), 0.003);
    EXPECT_EQ(ParkingLot::parkedThreadCount(&word), 0u);
}

TEST(ParkingLot, UnparkHandsOverTheCallbackToken)
{
    int word = 0;
    Parker parker(&word);
    UnparkResult seen = unparkOneWithToken(&word, 42);
    EXPECT_EQ(seen.unparkedCount, 1u);
    EXPECT_FALSE(seen.mayHaveMoreThreads);
    parker.thread.join();
    EXPECT_TRUE(parker.result.wasUnparked);
    EXPECT_EQ(parker.result.token, 42);
}

TEST(ParkingLot, SameAddressWakesInQueueOrder)
{
    int word = 0;
    auto first = std::make_unique<Parker>(&word);
    auto second = std::make_unique<Parker>(&word);

    UnparkResult seen = unparkOneWithToken(&word, 1);
    EXPECT_EQ(seen.unparkedCount, 1u);
    EXPECT_TRUE(seen.mayHaveMoreThreads);
    first->thread.join();
    EXPECT_TRUE(first->result.wasUnparked);
    EXPECT_FALSE(second->woken);
    EXPECT_EQ(ParkingLot::parkedThreadCount(&word), 1u);

    seen = unparkOneWithToken(&word, 2);
    EXPECT_EQ(seen.unparkedCount, 1u);
    EXPECT_FALSE(seen.mayHaveMoreThreads);
    second->thread.join();
    EXPECT_EQ(second->result.token, 2);
}

TEST(ParkingLot, UnparkCountAndUnparkAll)
{
    int word = 0;
    std::vector<std::unique_ptr<Parker>> parkers;
    for (int i = 0; i < 5; ++i)
        parkers.push_back(std::make_unique<Parker>(&word));

    UnparkResult seen;
    auto callback = [&](UnparkResult result) -> intptr_t {
        seen = result;
        return 9;
    };
    ParkingLot::unparkCount(&word, 2, callback);
    EXPECT_EQ(seen.unparkedCount, 2u);
    EXPECT_TRUE(seen.mayHaveMoreThreads);
    parkers[0]->thread.join();
    parkers[1]->thread.join();
    EXPECT_EQ(ParkingLot::parkedThreadCount(&word), 3u);

    ParkingLot::unparkAll(&word);
    for (auto& parker : parkers) {
        if (parker->thread.joinable())
            parker->thread.join();
        EXPECT_TRUE(parker->result.wasUnparked);
    }
    EXPECT_EQ(parkers[4]->result.token, 0);
    EXPECT_EQ(ParkingLot::parkedThreadCount(&word), 0u);
}

// Addresses that share a bucket: unparking one leaves the other's threads
// parked and in their order.
TEST(ParkingLot, SharedBucketNeighboursAreUndisturbed)
{
    // Make this thread's record first so the table does not grow under us
    // because of it; the parkers' records are made before the addresses are
    // chosen.
    int dummy = 0;
    auto no = [] { return false; };
    auto nothing = [] {};
    ParkingLot::parkConditionally(&dummy, no, nothing, TimeWithClockKind::infinity());

    static char area[4096];
    std::atomic<int> phase { 0 };
    std::atomic<int> ready { 0 };
    std::atomic<const void*> addresses[3] = {};
    std::atomic<int> wakeOrder[3] = {};
    std::atomic<int> wakeCount { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            ParkingLot::parkConditionally(&dummy, no, nothing, TimeWithClockKind::infinity());
            ++ready;
            while (phase.load() <= i)
                std::this_thread::yield();
            auto yes = [] { return true; };
            auto queued = [&] { ++phase; };
            ParkingLot::parkConditionally(addresses[i].load(), yes, queued, TimeWithClockKind::infinity());
            wakeOrder[i] = ++wakeCount;
        });
    }
    while (ready.load() != 3)
        std::this_thread::yield();

    uint32_t size = ParkingLot::currentTableSize();
    ASSERT_GT(size, 0u);
    const void* a = &area[0];
    const void* b = nullptr;
    for (size_t i = 1; i < sizeof(area) && !b; ++i) {
        if (hashUint64(reinterpret_cast<uintptr_t>(&area[i])) % size == hashUint64(reinterpret_cast<uintptr_t>(a)) % size)
            b = &area[i];
    }
    ASSERT_NE(b, nullptr);
    addresses[0] = a;
    addresses[1] = b;
    addresses[2] = a;
    phase = 1; // Threads 0, 1, 2 park in that order.
    while (phase.load() != 4)
        std::this_thread::yield();

    EXPECT_EQ(unparkOneWithToken(b, 1).unparkedCount, 1u);
    threads[1].join();
    EXPECT_EQ(wakeOrder[1].load(), 1);
    EXPECT_EQ(ParkingLot::parkedThreadCount(a), 2u);

    EXPECT_EQ(unparkOneWithToken(a, 1).unparkedCount, 1u);
    threads[0].join();
    EXPECT_EQ(wakeOrder[0].load(), 2);
    EXPECT_EQ(unparkOneWithToken(a, 1).unparkedCount, 1u);
    threads[2].join();
    EXPECT_EQ(wakeOrder[2].load(), 3);
}

// Parkers with very short deadlines race unparkers. Every thread an unparker
// takes off a queue must return woken with that unparker's token, and no
// other thread may: the unparkers' counts and the parkers' wake-ups must match
// one for one.
TEST(ParkingLot, UnparkRacingTimeOutDeliversEveryTokenExactlyOnce)
{
    constexpr int parkerCount = 4;
    constexpr int unparkerCount = 2;
    constexpr int parksPerThread = 500;
    int word = 0;

    std::atomic<int> parkersDone { 0 };
    std::atomic<intptr_t> nextToken { 1 };
    std::atomic<uint64_t> unparkedByUnparkers { 0 };
    std::vector<std::atomic<uint8_t>> received(parkerCount * parksPerThread * 4);
    std::atomic<uint64_t> wokenParks { 0 };
    std::atomic<bool> duplicateOrBadToken { false };

    std::vector<std::thread> threads;
    for (int p = 0; p < parkerCount; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < parksPerThread; ++i) {
                auto validation = [] { return true; };
                auto beforeSleep = [] {};
                Seconds timeout = Seconds::fromMicroseconds((i * 7 + p * 13) % 1500);
                ParkResult result = ParkingLot::parkConditionally(&word, validation, beforeSleep, monotonicDeadline(timeout));
                if (!result.wasUnparked) {
                    if (result.token)
                        duplicateOrBadToken = true;
                    continue;
                }
                ++wokenParks;
                if (result.token <= 0 || static_cast<size_t>(result.token) >= received.size() || received[result.token].fetch_add(1))
                    duplicateOrBadToken = true;
            }
            ++parkersDone;
        });
    }
    for (int u = 0; u < unparkerCount; ++u) {
        threads.emplace_back([&] {
            while (parkersDone.load() != parkerCount) {
                auto callback = [&](UnparkResult result) -> intptr_t {
                    if (!result.unparkedCount)
                        return 0;
                    unparkedByUnparkers += result.unparkedCount;
                    intptr_t token = nextToken++;
                    if (static_cast<size_t>(token) >= received.size())
                        token = 0; // Out of distinct tokens: flagged by the parker.
                    return token;
                };
                ParkingLot::unparkCount(&word, 1, callback);
                std::this_thread::yield();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_FALSE(duplicateOrBadToken.load());
    EXPECT_EQ(unparkedByUnparkers.load(), wokenParks.load());
    EXPECT_GT(wokenParks.load(), 0u);
    EXPECT_EQ(ParkingLot::parkedThreadCount(&word), 0u);
}

// Many threads making their first park at once grow the table while others are
// parked; nobody may be lost in the rehash.
TEST(ParkingLot, GrowingWhileThreadsAreParkedLosesNobody)
{
    constexpr int waves = 4;
    constexpr int threadsPerWave = 12;
    static int words[threadsPerWave];
    for (int wave = 0; wave < waves; ++wave) {
        std::vector<std::unique_ptr<Parker>> parkers;
        for (int i = 0; i < threadsPerWave; ++i)
            parkers.push_back(std::make_unique<Parker>(&words[i]));
        // Fresh threads parking on other addresses make new records meanwhile.
        std::vector<std::thread> extra;
        for (int i = 0; i < 8; ++i) {
            extra.emplace_back([] {
                int local = 0;
                auto yes = [] { return true; };
                auto nothing = [] {};
                ParkingLot::parkConditionally(&local, yes, nothing, monotonicDeadline(Seconds(0)));
            });
        }
        for (auto& thread : extra)
            thread.join();
        for (int i = 0; i < threadsPerWave; ++i) {
            EXPECT_EQ(unparkOneWithToken(&words[i], i + 100).unparkedCount, 1u);
            parkers[i]->thread.join();
            EXPECT_EQ(parkers[i]->result.token, i + 100);
        }
    }
}

// Checked in a fresh process so that the counts start from nothing.
TEST(ParkingLotDeathTest, TableKeepsThreeSlotsPerRecord)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = [] {
        auto check = [](bool condition, const char* what) {
            if (!condition) {
                fprintf(stderr, "failed: %s (records %u, size %u)\n", what, ParkingLot::liveRecordCount(), ParkingLot::currentTableSize());
                exit(1);
            }
        };
        check(ParkingLot::currentTableSize() == 0 && !ParkingLot::liveRecordCount(), "nothing before the first park");
        static int word;
        auto no = [] { return false; };
        auto nothing = [] {};
        auto makeRecord = [&] { ParkingLot::parkConditionally(&word, no, nothing, TimeWithClockKind::infinity()); };

        makeRecord();
        check(ParkingLot::liveRecordCount() == 1 && ParkingLot::currentTableSize() == 3, "first record: 3 slots");

        // Records of live threads; a parked thread keeps its record alive and
        // must survive the rehash.
        std::vector<std::unique_ptr<Parker>> parkers;
        static int parkedOn[4];
        uint32_t expectedSizes[] = { 12, 12, 12, 30 };
        for (int i = 0; i < 4; ++i) {
            parkers.push_back(std::make_unique<Parker>(&parkedOn[i]));
            check(ParkingLot::liveRecordCount() == static_cast<uint32_t>(i + 2), "one record per thread");
            check(ParkingLot::currentTableSize() == expectedSizes[i], "growth to 6 slots per record below 3");
        }
        for (int i = 0; i < 4; ++i) {
            check(ParkingLot::parkedThreadCount(&parkedOn[i]) == 1, "still queued after growth");
            check(unparkOneWithToken(&parkedOn[i], 5).unparkedCount == 1, "unparked after growth");
            parkers[i]->thread.join();
            check(parkers[i]->result.token == 5, "token after growth");
        }
        parkers.clear();
        check(ParkingLot::liveRecordCount() == 1, "exited threads drop their records");
        check(ParkingLot::currentTableSize() == 30, "tables never shrink");
        exit(0);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

TEST(ParkingLotDeathTest, BrokenInvariantsCrash)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int word = 0;
    EXPECT_EXIT(
        {
            auto callback = [](UnparkResult) -> intptr_t { return 0; };
            ParkingLot::unparkCount(&word, 0, callback);
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    // Parking again from before-sleep, while this thread is queued.
    EXPECT_EXIT(
        {
            auto yes = [] { return true; };
            auto parkAgain = [&] {
                auto nothing = [] {};
                ParkingLot::parkConditionally(&word, yes, nothing, TimeWithClockKind::infinity());
            };
            ParkingLot::parkConditionally(&word, yes, parkAgain, TimeWithClockKind::infinity());
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
    // A deadline on a clock kind that does not exist.
    EXPECT_EXIT(
        {
            auto yes = [] { return true; };
            auto nothing = [] {};
            ParkingLot::parkConditionally(&word, yes, nothing, TimeWithClockKind { 0, 6 });
        },
        ::testing::KilledBySignal(SIGABRT), "^$");
}

} // namespace
