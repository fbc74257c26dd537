#include "ktl/system/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

namespace {

std::atomic<uint64_t> s_epoch;
void advanceEpoch() { s_epoch.fetch_add(1); }
void otherCallback() { }

TEST(CallbackRegistry, SecondRegistrationReplacesTheFirst)
{
    static uint64_t key;
    size_t before = KTL::registeredEpochCallbackCount() + !KTL::registeredEpochCallback(&key);
    registerEpochCallback(&key, otherCallback);
    EXPECT_EQ(KTL::registeredEpochCallback(&key), &otherCallback);
    registerEpochCallback(&key, advanceEpoch);
    EXPECT_EQ(KTL::registeredEpochCallbackCount(), before);
    EpochCallback callback = KTL::registeredEpochCallback(&key);
    ASSERT_EQ(callback, &advanceEpoch);
    uint64_t epoch = s_epoch.load();
    callback();
    EXPECT_EQ(s_epoch.load(), epoch + 1);
}

TEST(CallbackRegistry, ManyKeysFromManyThreadsAreAllKept)
{
    static char keys[4][200];
    size_t expectedCount = KTL::registeredEpochCallbackCount();
    for (auto& row : keys) {
        for (char& key : row)
            expectedCount += !KTL::registeredEpochCallback(&key);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (char& key : keys[t])
                registerEpochCallback(&key, (&key - keys[t]) % 2 ? advanceEpoch : otherCallback);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(KTL::registeredEpochCallbackCount(), expectedCount);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(KTL::registeredEpochCallback(&keys[t][i]), i % 2 ? &advanceEpoch : &otherCallback);
    }
}

TEST(CallbackRegistryDeathTest, ReservedKeysAreRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(registerEpochCallback(nullptr, advanceEpoch), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(registerEpochCallback(reinterpret_cast<const void*>(~static_cast<uintptr_t>(0)), advanceEpoch),
        ::testing::KilledBySignal(SIGABRT), "^$");
}

} // namespace
