#include "ktl/time/MonotonicTime.h"

#include "ktl/time/TimeWithClockKind.h"

#include <cmath>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>

namespace {

TEST(MonotonicTime, ReadingsNeverDecrease)
{
    MonotonicTime previous = MonotonicTime::now();
    for (unsigned i = 0; i < 100000; ++i) {
        MonotonicTime now = MonotonicTime::now();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(MonotonicTime, ReadsTheMonotonicClockInSeconds)
{
    struct timespec before;
    clock_gettime(CLOCK_MONOTONIC, &before);
    MonotonicTime now = MonotonicTime::now();
    struct timespec after;
    clock_gettime(CLOCK_MONOTONIC, &after);
    EXPECT_GE(now.secondsSinceEpoch().value(), before.tv_sec + before.tv_nsec * 1e-9 - 1e-6);
    EXPECT_LE(now.secondsSinceEpoch().value(), after.tv_sec + after.tv_nsec * 1e-9 + 1e-6);
}

TEST(MonotonicTime, InfiniteDeadlines)
{
    MonotonicTime deadline = MonotonicTime::now() + Seconds::infinity();
    EXPECT_TRUE(deadline.isInfinity());
    EXPECT_EQ(deadline, MonotonicTime::infinity());
    EXPECT_GT(deadline, MonotonicTime::now());
    EXPECT_TRUE((deadline - MonotonicTime::now()).isInfinity());
}

TEST(MonotonicTime, Arithmetic)
{
    MonotonicTime start = MonotonicTime::fromRawSeconds(10);
    MonotonicTime later = start + 1.5_s;
    EXPECT_EQ(later.rawSeconds(), 11.5);
    EXPECT_EQ((later - start).value(), 1.5);
    EXPECT_EQ((later - 500_ms).rawSeconds(), 11.0);
    EXPECT_EQ(Seconds::fromMilliseconds(250).value(), 0.25);
    EXPECT_EQ(Seconds(2).milliseconds(), 2000);
    EXPECT_EQ((Seconds(3) * 2).value(), 6);
    EXPECT_EQ(Seconds(3) / Seconds(2), 1.5);
    EXPECT_TRUE(Seconds::nan().isNaN());
    EXPECT_FALSE(Seconds::infinity().isFinite());
    EXPECT_TRUE(Seconds(1).isFinite());
}

TEST(TimeWithClockKind, NowOnEachClock)
{
    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    KTL::TimeWithClockKind now = KTL::nowWithSameClock(KTL::wallClockKind);
    EXPECT_EQ(now.clockKind, KTL::wallClockKind);
    EXPECT_NEAR(now.value, wall.tv_sec + wall.tv_nsec * 1e-9, 1.0);

    for (uint32_t kind = 1; kind <= 5; ++kind) {
        MonotonicTime before = MonotonicTime::now();
        KTL::TimeWithClockKind time = KTL::nowWithSameClock(kind);
        EXPECT_EQ(time.clockKind, kind);
        EXPECT_GE(time.value, before.rawSeconds());
        EXPECT_LE(time.value, MonotonicTime::now().rawSeconds());
    }
}

TEST(TimeWithClockKind, ApproximateWallTime)
{
    KTL::TimeWithClockKind wall { 1234.5, KTL::wallClockKind };
    EXPECT_EQ(KTL::approximateWallTime(wall), 1234.5);
    EXPECT_EQ(KTL::approximateWallTime(KTL::TimeWithClockKind::infinity()), INFINITY);

    for (uint32_t kind = 1; kind <= 5; ++kind) {
        // A deadline ten seconds away on the monotonic clock is ten seconds
        // away on the wall clock.
        KTL::TimeWithClockKind deadline { MonotonicTime::now().rawSeconds() + 10, kind };
        double expected = KTL::wallTimeNow() + 10;
        EXPECT_NEAR(KTL::approximateWallTime(deadline), expected, 0.5) << kind;
        EXPECT_EQ(KTL::approximateWallTime({ INFINITY, kind }), INFINITY);
        EXPECT_EQ(KTL::approximateWallTime({ -INFINITY, kind }), -INFINITY);
    }
}

using TimeWithClockKindDeathTest = ::testing::Test;

TEST(TimeWithClockKindDeathTest, UnknownKindsCrash)
{
    EXPECT_EXIT(KTL::nowWithSameClock(6), ::testing::KilledBySignal(SIGABRT), "^$");
    EXPECT_EXIT(KTL::approximateWallTime({ 1, 6 }), ::testing::KilledBySignal(SIGABRT), "^$");
}

} // namespace
