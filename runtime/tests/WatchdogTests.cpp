#include "ktl/core/RefPtr.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/VMEntryScope.h"
#include "runtime/vm/Watchdog.h"

#include <optional>
#include <sched.h>
#include <utility>
#include <vector>

namespace ZVN {
namespace {

// Clocks the test moves by hand, and signals it delivers by hand.
struct FakeEnvironment {
    static inline double cpu = 100;
    static inline double wall = 1000;
    static inline std::vector<std::pair<RefPtr<Watchdog>, double>> signals;

    static double threadCPUTime() { return cpu; }
    static double monotonicTime() { return wall; }
    static void dispatchSignal(Ref<Watchdog>&& watchdog, double delay) { signals.emplace_back(RefPtr<Watchdog>(std::move(watchdog)), delay); }
    static constexpr Watchdog::Environment environment { threadCPUTime, monotonicTime, dispatchSignal };
};

class WatchdogTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        Watchdog::setEnvironmentForTesting(&FakeEnvironment::environment);
        FakeEnvironment::signals.clear();
        // Every deadline of an earlier test lies in the past.
        FakeEnvironment::wall += 100;
        limitedVM().clearPendingException();
    }
    void TearDown() override
    {
        m_scope.reset();
        FakeEnvironment::signals.clear();
        Watchdog::setEnvironmentForTesting(nullptr);
        VMTraps& traps = limitedVM().traps();
        limitedVM().clearPendingException();
        traps.clearTrapBit(VMTraps::AllEventTrapMask);
        Locker locker { traps.trapLock() };
        traps.updateStackLimitPoisoning();
    }

    // A VM of its own, so that the shared one keeps no watchdog.
    static VM& limitedVM()
    {
        static VM* vm = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
        return *vm;
    }
    static Watchdog& watchdog() { return limitedVM().ensureWatchdog(); }

    void enter(double limit)
    {
        watchdog().setTimeLimit(limit);
        m_scope.emplace(limitedVM(), nullptr);
    }
    // What the sender queue's thread does when the last signal's delay is
    // over, then the script thread's next trap check.
    static bool deliverLastSignalAndCheck()
    {
        EXPECT_FALSE(FakeEnvironment::signals.empty());
        VMTraps::sendTrap(*FakeEnvironment::signals.back().first);
        EXPECT_TRUE(limitedVM().traps().needHandling(VMTraps::WatchdogTrap));
        limitedVM().traps().handleTraps(VMTraps::AsyncTrapMask);
        EXPECT_FALSE(limitedVM().traps().needHandling(VMTraps::WatchdogTrap));
        return limitedVM().exception() == limitedVM().terminationException();
    }

    std::optional<VMEntryScope> m_scope;
};

TEST_F(WatchdogTest, NoLimitMeansNoWatchdog)
{
    EXPECT_EQ(Options::watchdog(), 0u);
    EXPECT_EQ(vm().watchdog(), nullptr);
    EXPECT_FALSE(vm().entryServiceFlags() & VM::WatchdogService);
}

TEST_F(WatchdogTest, TheOptionLimitsEveryNewVM)
{
    Options::watchdog() = 250;
    VM* limited = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
    Options::watchdog() = 0;
    ASSERT_NE(limited->watchdog(), nullptr);
    EXPECT_EQ(limited->watchdog()->timeLimit(), 0.25);
    EXPECT_TRUE(limited->entryServiceFlags() & VM::WatchdogService);
    EXPECT_NE(limited->terminationException(), nullptr);
    // Not entered: not armed.
    EXPECT_EQ(limited->watchdog()->cpuDeadline(), Watchdog::noLimit);
    EXPECT_TRUE(FakeEnvironment::signals.empty());
    limited->deref();
}

TEST_F(WatchdogTest, CPUTimeBeyondTheLimitTerminatesAtTheNextTrapCheck)
{
    enter(0.5);
    ASSERT_EQ(FakeEnvironment::signals.size(), 1u);
    EXPECT_EQ(FakeEnvironment::signals[0].second, 0.5);
    EXPECT_EQ(watchdog().cpuDeadline(), FakeEnvironment::cpu + 0.5);
    EXPECT_EQ(watchdog().wallDeadline(), FakeEnvironment::wall + 0.5);
    EXPECT_TRUE(watchdog().isInVM());

    FakeEnvironment::cpu += 0.6;
    FakeEnvironment::wall += 0.5;
    EXPECT_TRUE(deliverLastSignalAndCheck());
    EXPECT_TRUE(limitedVM().terminationRequested());

    // Leaving the VM disarms; the termination request goes with it.
    limitedVM().clearPendingException();
    m_scope.reset();
    EXPECT_FALSE(watchdog().isInVM());
    EXPECT_EQ(watchdog().cpuDeadline(), Watchdog::noLimit);
    EXPECT_FALSE(limitedVM().terminationRequested());
}

TEST_F(WatchdogTest, WallTimeSpentBlockedDoesNotCount)
{
    enter(1.0);
    FakeEnvironment::cpu += 0.25;
    FakeEnvironment::wall += 1.0;
    EXPECT_FALSE(deliverLastSignalAndCheck());
    // Re-armed for the CPU time left.
    ASSERT_EQ(FakeEnvironment::signals.size(), 2u);
    EXPECT_EQ(FakeEnvironment::signals[1].second, 0.75);
    EXPECT_EQ(watchdog().wallDeadline(), FakeEnvironment::wall + 0.75);

    FakeEnvironment::cpu += 0.75;
    FakeEnvironment::wall += 0.75;
    EXPECT_TRUE(deliverLastSignalAndCheck());
}

TEST_F(WatchdogTest, ASignalWithinTheSlackBeforeTheDeadlineIsDue)
{
    enter(1.0);
    FakeEnvironment::cpu += 2.0;
    // Too early: the scheduled signal will come; nothing new is scheduled.
    FakeEnvironment::wall += 1.0 - 0.03;
    EXPECT_FALSE(deliverLastSignalAndCheck());
    EXPECT_EQ(FakeEnvironment::signals.size(), 1u);
    // Within 0.02 seconds of it: due.
    FakeEnvironment::wall += 0.015;
    EXPECT_TRUE(deliverLastSignalAndCheck());
}

TEST_F(WatchdogTest, ArmingSchedulesOnlyWhenNoEarlierSignalIsPending)
{
    enter(1.0);
    ASSERT_EQ(FakeEnvironment::signals.size(), 1u);
    watchdog().arm(2.0);
    EXPECT_EQ(FakeEnvironment::signals.size(), 1u);
    EXPECT_EQ(watchdog().wallDeadline(), FakeEnvironment::wall + 1.0);
    EXPECT_EQ(watchdog().cpuDeadline(), FakeEnvironment::cpu + 2.0);
    watchdog().arm(0.5);
    EXPECT_EQ(FakeEnvironment::signals.size(), 2u);
    EXPECT_EQ(watchdog().wallDeadline(), FakeEnvironment::wall + 0.5);
    // A pending signal whose time has passed no longer counts.
    FakeEnvironment::wall += 0.6;
    watchdog().arm(1.0);
    EXPECT_EQ(FakeEnvironment::signals.size(), 3u);
}

TEST_F(WatchdogTest, ASignalOutsideTheVMIsStaleAtTheNextEntry)
{
    enter(1.0);
    m_scope.reset();
    FakeEnvironment::wall += 1.0;
    FakeEnvironment::cpu += 5.0;
    VMTraps::sendTrap(*FakeEnvironment::signals.back().first);
    EXPECT_TRUE(limitedVM().traps().needHandling(VMTraps::WatchdogTrap));
    // The entry arms first: the pending check finds its deadline ahead.
    m_scope.emplace(limitedVM(), nullptr);
    limitedVM().traps().handleTraps(VMTraps::AsyncTrapMask);
    EXPECT_EQ(limitedVM().exception(), nullptr);
    EXPECT_FALSE(limitedVM().traps().needHandling(VMTraps::WatchdogTrap));
}

bool declines(JSGlobalObject*, uint64_t data1, uint64_t)
{
    ++*reinterpret_cast<unsigned*>(data1);
    return false;
}

TEST_F(WatchdogTest, ACallbackThatDeclinesLetsTheScriptRun)
{
    unsigned asked = 0;
    watchdog().setTimeLimit(1.0, declines, reinterpret_cast<uint64_t>(&asked));
    m_scope.emplace(limitedVM(), nullptr);
    FakeEnvironment::cpu += 1.5;
    FakeEnvironment::wall += 1.0;
    EXPECT_FALSE(deliverLastSignalAndCheck());
    EXPECT_EQ(asked, 1u);
    // It left the CPU deadline as it was, so nothing is armed again.
    EXPECT_EQ(FakeEnvironment::signals.size(), 1u);
    EXPECT_EQ(watchdog().wallDeadline(), Watchdog::noLimit);
}

TEST_F(WatchdogTest, ASignalAfterTheVMDiedDoesNothing)
{
    VM* doomed = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
    RefPtr<Watchdog> kept = &doomed->ensureWatchdog();
    EXPECT_EQ(kept->vm(), doomed);
    doomed->deref();
    EXPECT_EQ(kept->vm(), nullptr);
    VMTraps::sendTrap(*kept);
    EXPECT_EQ(kept->refCount(), 1u);
}

TEST_F(WatchdogTest, TheSenderQueueSignalsTheVM)
{
    Watchdog::setEnvironmentForTesting(nullptr);
    VM* signalled = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
    signalled->ensureWatchdog().arm(0.001);
    // Wait for the sender's thread. It sets the bit first and poisons the
    // limits afterwards under the trap lock, so wait for both.
    VMTraps& traps = signalled->traps();
    while (!traps.needHandling(VMTraps::WatchdogTrap))
        sched_yield();
    for (;;) {
        {
            Locker locker { traps.trapLock() };
            if (traps.isStackLimitPoisoned())
                break;
        }
        sched_yield();
    }
    EXPECT_TRUE(traps.needHandling(VMTraps::WatchdogTrap));
    signalled->deref();
}

} // namespace
} // namespace ZVN
