#include "heap/HeapCollector.h"
#include "heap/MutatorScheduler.h"
#include "heap/tests/HeapTestSupport.h"
#include "ktl/print/StringPrintStream.h"
#include "runtime/options/Options.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace ZVN {
namespace {

// A scheduler whose heap measurements and clock the test sets.
template<typename Base>
class Controlled final : public Base {
public:
    template<typename... Args>
    explicit Controlled(Args... args)
        : Base(nullptr, args...)
    {
    }
    double allocatedBytes() final { return allocated; }
    double edenLimit() final { return eden; }
    MonotonicTime now() final { return MonotonicTime::fromRawSeconds(clock); }

    double allocated { 0 };
    double eden { 0 };
    double clock { 100 };
};

class MutatorSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = std::array<double, 7> { Options::minimumMutatorUtilization(), Options::maximumMutatorUtilization(), Options::epsilonMutatorUtilization(),
            Options::concurrentGCMaxHeadroom(), Options::concurrentGCPeriodMS(), Options::minimumGCPauseMS(), Options::gcPauseScale() };
        Options::minimumMutatorUtilization() = 0.0;
        Options::maximumMutatorUtilization() = 0.7;
        Options::epsilonMutatorUtilization() = 0.01;
        Options::concurrentGCMaxHeadroom() = 1.5;
        Options::concurrentGCPeriodMS() = 2.0;
        Options::minimumGCPauseMS() = 0.3;
        Options::gcPauseScale() = 0.3;
    }
    void TearDown() override
    {
        Options::minimumMutatorUtilization() = m_saved[0];
        Options::maximumMutatorUtilization() = m_saved[1];
        Options::epsilonMutatorUtilization() = m_saved[2];
        Options::concurrentGCMaxHeadroom() = m_saved[3];
        Options::concurrentGCPeriodMS() = m_saved[4];
        Options::minimumGCPauseMS() = m_saved[5];
        Options::gcPauseScale() = m_saved[6];
    }

private:
    std::array<double, 7> m_saved;
};

using MutatorSchedulerDeathTest = MutatorSchedulerTest;

TEST_F(MutatorSchedulerTest, StopTheWorldKeepsTheWorldStoppedForTheWholeCollection)
{
    StopTheWorldMutatorScheduler scheduler;
    EXPECT_EQ(scheduler.state(), MutatorScheduler::Normal);
    EXPECT_TRUE(scheduler.stopDeadline().isInfinity());
    MonotonicTime before = MonotonicTime::now();
    MonotonicTime resume = scheduler.resumeDeadline();
    EXPECT_GE(resume, before);
    EXPECT_LE(resume, MonotonicTime::now());

    scheduler.onCollectionStart();
    EXPECT_EQ(scheduler.state(), MutatorScheduler::Stopped);
    // Every step of marking: the stop is due now, the resumption never.
    for (int step = 0; step < 3; ++step) {
        before = MonotonicTime::now();
        MonotonicTime stop = scheduler.stopDeadline();
        EXPECT_GE(stop, before);
        EXPECT_LE(stop, MonotonicTime::now());
        EXPECT_TRUE(scheduler.resumeDeadline().isInfinity());
        scheduler.onWorldResuming();
        scheduler.onDrainingStalled();
        scheduler.onWorldStopped();
    }
    scheduler.onCollectionEnd();
    EXPECT_EQ(scheduler.state(), MutatorScheduler::Normal);
    EXPECT_TRUE(scheduler.stopDeadline().isInfinity());
}

TEST_F(MutatorSchedulerDeathTest, CollectionEdgesOutOfOrderEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_CRASH_REASON({
        StopTheWorldMutatorScheduler scheduler;
        scheduler.onCollectionStart();
        scheduler.onCollectionStart();
    },
        46);
    EXPECT_CRASH_REASON({
        StopTheWorldMutatorScheduler scheduler;
        scheduler.onCollectionStart();
        scheduler.onCollectionEnd();
        scheduler.onCollectionEnd();
    },
        62);
    EXPECT_CRASH_REASON({
        Controlled<PeriodicMutatorScheduler> scheduler;
        scheduler.onCollectionStart();
        scheduler.onCollectionStart();
    },
        74);
    EXPECT_CRASH_REASON({
        Controlled<StochasticMutatorScheduler> scheduler(7u);
        scheduler.onCollectionStart();
        scheduler.onCollectionStart();
    },
        74);
    // Stopping or resuming the mutator outside a collection.
    EXPECT_CRASH_REASON(Controlled<PeriodicMutatorScheduler>().onWorldStopped(), 86);
    EXPECT_CRASH_REASON(Controlled<PeriodicMutatorScheduler>().onWorldResuming(), 92);
    EXPECT_CRASH_REASON(Controlled<StochasticMutatorScheduler>(7u).onWorldStopped(), 89);
    EXPECT_CRASH_REASON(Controlled<StochasticMutatorScheduler>(7u).onWorldResuming(), 95);
}

TEST_F(MutatorSchedulerTest, UtilizationFallsFromMaximumToMinimumAsTheHeadroomFills)
{
    Controlled<PeriodicMutatorScheduler> scheduler;
    scheduler.allocated = 1000;
    scheduler.eden = 4000;
    scheduler.onCollectionStart();
    // Headroom: 1.5 x max(4000, 1000) = 6000, starting at 1000.
    struct Case {
        double allocated;
        double fullness;
        double utilization;
    };
    const Case cases[] = {
        { 1000, 0, 0.7 },
        { 500, 0, 0.7 }, // below the start clamps to empty
        { 3500, 0.5, 0.35 },
        { 6000, 1, 0 },
        { 9000, 1, 0 }, // past the end clamps to full
    };
    for (const Case& c : cases) {
        scheduler.allocated = c.allocated;
        EXPECT_DOUBLE_EQ(scheduler.headroomFullness(), c.fullness) << c.allocated;
        EXPECT_DOUBLE_EQ(scheduler.mutatorUtilization(), c.utilization) << c.allocated;
    }

    Options::minimumMutatorUtilization() = 0.2;
    scheduler.allocated = 6000;
    EXPECT_DOUBLE_EQ(scheduler.mutatorUtilization(), 0.2);

    // No headroom at all counts as an empty one.
    Controlled<StochasticMutatorScheduler> empty(3u);
    empty.onCollectionStart();
    EXPECT_DOUBLE_EQ(empty.headroomFullness(), 0);
}

TEST_F(MutatorSchedulerTest, PeriodicSchedulerGivesTheMutatorItsShareOfEachPeriod)
{
    Controlled<PeriodicMutatorScheduler> scheduler;
    EXPECT_DOUBLE_EQ(scheduler.period(), 0.002);
    EXPECT_TRUE(scheduler.stopDeadline().isInfinity());
    EXPECT_EQ(scheduler.resumeDeadline(), scheduler.now());

    scheduler.allocated = 1000;
    scheduler.eden = 4000;
    scheduler.clock = 10;
    scheduler.onCollectionStart();
    EXPECT_EQ(scheduler.state(), MutatorScheduler::Stopped);
    // At the start of a period (utilisation 0.7), the collector keeps the
    // world for 30% of it.
    EXPECT_DOUBLE_EQ(scheduler.resumeDeadline().secondsSinceEpoch().value(), 10 + 0.002 * (1 - 0.7));
    EXPECT_EQ(scheduler.stopDeadline(), scheduler.now());
    // Past the collector's share: resume at once.
    scheduler.clock = 10.0007;
    EXPECT_DOUBLE_EQ(scheduler.resumeDeadline().secondsSinceEpoch().value(), 10.0007);

    scheduler.onWorldResuming();
    EXPECT_EQ(scheduler.state(), MutatorScheduler::Resumed);
    EXPECT_EQ(scheduler.resumeDeadline(), scheduler.now());
    // Within the first 30% of a period the stop is due now; past it, at the
    // start of the next period.
    scheduler.clock = 10.0021;
    EXPECT_DOUBLE_EQ(scheduler.stopDeadline().secondsSinceEpoch().value(), 10.0021);
    scheduler.clock = 10.0031;
    EXPECT_NEAR(scheduler.stopDeadline().secondsSinceEpoch().value(), 10.004, 1e-9);

    // Constraint time is forgiven: the period restarts.
    scheduler.onWorldStopped();
    scheduler.clock = 20;
    scheduler.onConstraintsExecuted();
    EXPECT_DOUBLE_EQ(scheduler.resumeDeadline().secondsSinceEpoch().value(), 20 + 0.002 * 0.3);

    scheduler.onCollectionEnd();
    EXPECT_EQ(scheduler.state(), MutatorScheduler::Normal);
    EXPECT_TRUE(scheduler.stopDeadline().isInfinity());

    KTL::StringPrintStream out;
    scheduler.allocated = 1000 + 2048;
    scheduler.logState(out);
    EXPECT_STREQ(out.data(), "a=2kb hf=0.410 mu=0.413 ");
}

TEST_F(MutatorSchedulerTest, StochasticSchedulerPausesForScaledConstraintTime)
{
    Controlled<StochasticMutatorScheduler> scheduler(12345u);
    scheduler.allocated = 1000;
    scheduler.eden = 4000;
    scheduler.clock = 50;
    scheduler.onCollectionStart();
    EXPECT_EQ(scheduler.stopDeadline(), scheduler.now());

    // Constraints took 10 ms: the pause is 3 ms.
    scheduler.clock = 50.01;
    scheduler.onConstraintsExecuted();
    EXPECT_NEAR(scheduler.targetPause(), 0.003, 1e-12);
    EXPECT_NEAR(scheduler.resumeDeadline().secondsSinceEpoch().value(), 50.013, 1e-9);
    // Short constraints still pause for the minimum.
    scheduler.onTerminationReached();
    scheduler.onConstraintsExecuted();
    EXPECT_DOUBLE_EQ(scheduler.targetPause(), 0.0003);

    // Draining stalls: a full headroom never resumes the mutator.
    scheduler.allocated = 6000;
    scheduler.onDrainingStalled();
    EXPECT_TRUE(scheduler.resumeDeadline().isInfinity());
    scheduler.onWorldResuming();
    EXPECT_EQ(scheduler.stopDeadline(), scheduler.now());
    // With headroom left the resumed mutator is not stopped by time.
    scheduler.allocated = 1000;
    EXPECT_TRUE(scheduler.stopDeadline().isInfinity());
    EXPECT_EQ(scheduler.resumeDeadline(), scheduler.now());

    // With headroom, the planned resumption is now or one pause later.
    scheduler.onWorldStopped();
    bool sawNow = false;
    bool sawLater = false;
    for (int i = 0; i < 64; ++i) {
        scheduler.onDrainingStalled();
        double planned = scheduler.resumeDeadline().secondsSinceEpoch().value();
        if (planned == scheduler.clock)
            sawNow = true;
        else {
            EXPECT_DOUBLE_EQ(planned, scheduler.clock + scheduler.targetPause());
            sawLater = true;
        }
    }
    EXPECT_TRUE(sawNow);
    EXPECT_TRUE(sawLater);
    scheduler.onCollectionEnd();
    EXPECT_EQ(scheduler.state(), MutatorScheduler::Normal);
}

TEST_F(MutatorSchedulerTest, StochasticDrawsAreDeterministicPerSeedAndInTheUnitInterval)
{
    Controlled<StochasticMutatorScheduler> first(1u);
    Controlled<StochasticMutatorScheduler> second(1u);
    Controlled<StochasticMutatorScheduler> other(2u);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        double a = first.nextRandom();
        EXPECT_GE(a, 0);
        EXPECT_LT(a, 1);
        EXPECT_EQ(a, second.nextRandom());
        if (a != other.nextRandom())
            differs = true;
    }
    EXPECT_TRUE(differs);

    // The first draw from seed 1: state words 1 and (1 << 23) ^ (1 << 23 ^ 1) >> 17.
    uint64_t a = 1;
    uint64_t b = (a << 23) ^ (a >> 26) ^ ((a ^ (a << 23)) >> 17);
    uint64_t c = a ^ b ^ (a << 23) ^ (b >> 26) ^ ((a ^ (a << 23)) >> 17);
    double expected = static_cast<double>((b + c) & ((1ull << 53) - 1)) / static_cast<double>(1ull << 53);
    Controlled<StochasticMutatorScheduler> fresh(1u);
    EXPECT_EQ(fresh.nextRandom(), expected);
}

TEST_F(MutatorSchedulerTest, OptionsChooseTheKind)
{
    bool savedConcurrent = Options::useConcurrentGC();
    bool savedStochastic = Options::useStochasticMutatorScheduler();
    HeapCollector collector;
    auto make = [&](bool concurrent, bool stochastic) {
        Options::useConcurrentGC() = concurrent;
        Options::useStochasticMutatorScheduler() = stochastic;
        return MutatorScheduler::create(collector);
    };
    EXPECT_NE(dynamic_cast<StopTheWorldMutatorScheduler*>(make(false, true).get()), nullptr);
    EXPECT_NE(dynamic_cast<StochasticMutatorScheduler*>(make(true, true).get()), nullptr);
    EXPECT_NE(dynamic_cast<PeriodicMutatorScheduler*>(make(true, false).get()), nullptr);
    Options::useConcurrentGC() = savedConcurrent;
    Options::useStochasticMutatorScheduler() = savedStochastic;
}

} // namespace
} // namespace ZVN
