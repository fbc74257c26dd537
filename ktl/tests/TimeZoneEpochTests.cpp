#include "ktl/time/TimeZoneEpoch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// One test per process: nothing raised the epoch before this test.
TEST(TimeZoneEpoch, StartsAtOneAndCountsEveryBumpFromEveryThread)
{
    // 0 is what a cache records before its first reset: it must never be
    // current.
    EXPECT_EQ(timeZoneEpoch(), 1u);
    bumpTimeZoneEpoch();
    EXPECT_EQ(timeZoneEpoch(), 2u);

    constexpr unsigned threadCount = 4;
    constexpr unsigned bumpsPerThread = 1000;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) {
        threads.emplace_back([] {
            for (unsigned j = 0; j < bumpsPerThread; ++j)
                bumpTimeZoneEpoch();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(timeZoneEpoch(), 2u + threadCount * bumpsPerThread);
}

} // namespace
