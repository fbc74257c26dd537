#include "heap/HeapCrash.h"
#include "ktl/threading/Locker.h"
#include "ktl/threading/Thread.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/tests/VMTestSupport.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VMEntryScope.h"
#include "runtime/vm/VMList.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace ZVN {
namespace {

class VMTrapsTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        // Leave no request of an earlier test behind.
        traps().clearTrapBit(VMTraps::AllEventTrapMask);
        Locker locker { traps().trapLock() };
        traps().updateStackLimitPoisoning();
    }

    // The stop rendezvous spans every VM of the process. A test that counts
    // on the suite's VM being the only one runs its body in a child of its
    // own: the executable run again for that test alone.
    template<typename Body>
    static void inAProcessOfItsOwn(const Body& body)
    {
        std::string style = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT({
            body();
            exit(testing::Test::HasFailure() ? 1 : 0);
        },
            testing::ExitedWithCode(0), "");
        GTEST_FLAG_SET(death_test_style, style);
    }

    static VMTraps& traps() { return vm().traps(); }
    static void* poison() { return reinterpret_cast<void*>(VMTraps::poisonedStackLimit); }
    static void* trapAwareLimit() { return traps().trapAwareStackLimit(); }

    // Makes the termination pending on the VM as servicing a request does.
    static void serviceTermination()
    {
        traps().requestTrap(VMTraps::TerminationTrap);
        EXPECT_TRUE(traps().handleTraps(VMTraps::AsyncTrapMask));
    }

    static void resetTermination()
    {
        vm().clearPendingException();
        vm().setEntryServiceFlag(VM::ResetTerminationService);
        traps().clearTrapBit(VMTraps::TerminationTrap);
        vm().didExitVM();
        Locker locker { traps().trapLock() };
        traps().updateStackLimitPoisoning();
    }
};

TEST_F(VMTrapsTest, ARequestPoisonsTheTrapAwareLimitUntilItIsServiced)
{
    ASSERT_NE(vm().softStackLimit(), nullptr);
    EXPECT_EQ(trapAwareLimit(), vm().softStackLimit());
    StackLimitMirror mirror;
    traps().addStackLimitMirror(mirror);

    traps().requestTrap(VMTraps::NoticeTrap);
    EXPECT_EQ(trapAwareLimit(), poison());
    EXPECT_EQ(mirror.trapAwareStackLimit, poison());
    EXPECT_TRUE(traps().isStackLimitPoisoned());
    EXPECT_TRUE(traps().wasStackLimitEverPoisoned());

    // NoticeTrap alone is only acknowledged.
    EXPECT_TRUE(traps().handleTraps(VMTraps::AllEventTrapMask));
    EXPECT_EQ(traps().trapBits(), 0u);
    EXPECT_EQ(trapAwareLimit(), vm().softStackLimit());
    EXPECT_EQ(mirror.trapAwareStackLimit, vm().softStackLimit());
    EXPECT_FALSE(traps().isStackLimitPoisoned());
    EXPECT_TRUE(traps().wasStackLimitEverPoisoned());
    traps().removeStackLimitMirror(mirror);
}

TEST_F(VMTrapsTest, AMaskThatMatchesNothingStillRestoresALimitLeftPoisoned)
{
    traps().requestTrap(VMTraps::NoticeTrap);
    // The bit goes without the poisoning being re-evaluated.
    traps().clearTrapBit(VMTraps::NoticeTrap);
    EXPECT_EQ(trapAwareLimit(), poison());
    EXPECT_FALSE(traps().handleTraps(VMTraps::TimeoutHookTrap));
    EXPECT_EQ(trapAwareLimit(), vm().softStackLimit());

    // A pending bit outside the mask stays, and so does the poison.
    traps().requestTrap(VMTraps::NoticeTrap);
    EXPECT_FALSE(traps().handleTraps(VMTraps::AsyncTrapMask));
    EXPECT_EQ(traps().trapBits(), VMTraps::NoticeTrap);
    EXPECT_EQ(trapAwareLimit(), poison());
}

TEST_F(VMTrapsTest, DisabledHandlingServicesNothing)
{
    traps().requestTrap(VMTraps::NoticeTrap);
    bool previous = traps().setTrapHandlingDisabled(true);
    EXPECT_FALSE(traps().handleTraps(VMTraps::AllEventTrapMask));
    EXPECT_EQ(traps().trapBits(), VMTraps::NoticeTrap);
    traps().setTrapHandlingDisabled(previous);
    EXPECT_TRUE(traps().handleTraps(VMTraps::AllEventTrapMask));
}

static unsigned s_timeoutHookCalls;

TEST_F(VMTrapsTest, TheTimeoutHookRunsWithTheVM)
{
    s_timeoutHookCalls = 0;
    g_config.timeoutCheckHook = [](VM& hookVM) {
        EXPECT_EQ(&hookVM, &vm());
        ++s_timeoutHookCalls;
    };
    traps().requestTrap(VMTraps::TimeoutHookTrap | VMTraps::WatchdogTrap);
    EXPECT_TRUE(traps().handleTraps(VMTraps::AsyncTrapMask));
    EXPECT_EQ(s_timeoutHookCalls, 1u);
    EXPECT_EQ(traps().trapBits(), 0u);
    EXPECT_FALSE(vm().hasPendingException());
    g_config.timeoutCheckHook = nullptr;
}

TEST_F(VMTrapsTest, TerminationThrowsTheTerminationException)
{
    Exception* termination = vm().ensureTerminationException();
    EXPECT_EQ(String(asString(termination->value())->tryGetValueImpl()), String("JavaScript execution terminated."));
    serviceTermination();
    EXPECT_TRUE(vm().terminationRequested());
    EXPECT_EQ(vm().exception(), termination);
    EXPECT_EQ(vm().lastException, termination);
    EXPECT_EQ(traps().trapBits(), VMTraps::ExceptionTrap);
    EXPECT_TRUE(vm().entryServiceFlags() & VM::ResetTerminationService);
    EXPECT_EQ(trapAwareLimit(), vm().softStackLimit());
    resetTermination();
    EXPECT_FALSE(vm().terminationRequested());
}

TEST_F(VMTrapsTest, AnOpenDeferralScopeKeepsTheTerminationPending)
{
    vm().ensureTerminationException();
    traps().requestTrap(VMTraps::TerminationTrap);
    {
        DeferTerminationScope scope(vm());
        EXPECT_FALSE(traps().handleTraps(VMTraps::AsyncTrapMask));
        EXPECT_EQ(traps().trapBits(), VMTraps::TerminationTrap);
        EXPECT_EQ(trapAwareLimit(), poison());
        EXPECT_FALSE(vm().hasPendingException());
        EXPECT_FALSE(vm().terminationRequested());
    }
    // Nothing was requested meanwhile, so closing throws nothing; the next
    // check services it.
    EXPECT_FALSE(vm().hasPendingException());
    EXPECT_TRUE(traps().handleTraps(VMTraps::AsyncTrapMask));
    EXPECT_EQ(vm().exception(), vm().terminationException());
    resetTermination();
}

TEST_F(VMTrapsTest, ClosingTheOutermostScopeAfterATerminationRequest)
{
    Exception* termination = vm().ensureTerminationException();

    // ThrowAtEnd throws at once.
    serviceTermination();
    vm().clearPendingException();
    {
        DeferTerminationScope outer(vm(), VMTraps::DeferAction::ThrowAtEnd);
        {
            DeferTerminationScope inner(vm(), VMTraps::DeferAction::ThrowAtEnd);
        }
        EXPECT_FALSE(vm().hasPendingException());
    }
    EXPECT_EQ(vm().exception(), termination);
    EXPECT_EQ(traps().trapBits() & VMTraps::TerminationTrap, 0u);
    resetTermination();

    // RequestAtEnd raises the request again and poisons the limit.
    serviceTermination();
    vm().clearPendingException();
    {
        DeferTerminationScope scope(vm());
    }
    EXPECT_FALSE(vm().hasPendingException());
    EXPECT_TRUE(traps().needHandling(VMTraps::TerminationTrap));
    EXPECT_EQ(trapAwareLimit(), poison());
    resetTermination();

    // A scope opened while the termination exception is pending takes it off
    // and puts it back at the end, whatever the action.
    serviceTermination();
    {
        DeferTerminationScope scope(vm());
        EXPECT_FALSE(vm().hasPendingException());
        EXPECT_TRUE(traps().isTerminationStashed());
    }
    EXPECT_EQ(vm().exception(), termination);
    EXPECT_FALSE(traps().isTerminationStashed());
    EXPECT_FALSE(traps().needHandling(VMTraps::TerminationTrap));
    resetTermination();
}

using VMTrapsDeathTest = VMTrapsTest;

TEST_F(VMTrapsDeathTest, ServicingWhatCannotBeServicedEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto report = [](int reason) { fprintf(stderr, "crash reason %d\n", reason); };
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(report);
        g_config.timeoutCheckHook = nullptr;
        traps().requestTrap(VMTraps::TimeoutHookTrap);
        traps().handleTraps(VMTraps::AsyncTrapMask);
    },
        testing::KilledBySignal(SIGABRT), "crash reason 492\n");
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(report);
        vm().throwException(globalObject(), jsNumber(1));
        traps().handleTraps(VMTraps::AsyncTrapMask | VMTraps::ExceptionTrap);
    },
        testing::KilledBySignal(SIGABRT), "crash reason 521\n");
}

TEST_F(VMTrapsDeathTest, UnbalancedSynchronousWaitsEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto report = [](int reason) { fprintf(stderr, "crash reason %d\n", reason); };
    // A balanced wait outside a stop changes nothing.
    VMList::shared().vmWillBlock(vm());
    VMList::shared().vmDidUnblock({ &vm(), VMList::VMEntered, true });
    EXPECT_FALSE(VMList::shared().isStopUnderWay());
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(report);
        VMList::shared().vmWillBlock(vm());
        VMList::shared().vmWillBlock(vm());
    },
        testing::KilledBySignal(SIGABRT), "crash reason 400\n");
    EXPECT_EXIT({
        setCrashReasonObserverForTesting(report);
        VMList::shared().vmDidUnblock({ &vm(), VMList::VMEntered, true });
    },
        testing::KilledBySignal(SIGABRT), "crash reason 418\n");
}

// A VM of its own, made after the options are set.
TEST(VMTrapsForcedDeathTest, ForcedTrapAwareChecksKeepTheLimitPoisoned)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        VM& forced = constructVMWithOptions({ { "ZVN_forceTrapAwareStackChecks", "true" } });
        void* poison = reinterpret_cast<void*>(VMTraps::poisonedStackLimit);
        bool ok = forced.traps().trapAwareStackLimit() == poison && !forced.traps().isStackLimitPoisoned();
        forced.traps().requestTrap(VMTraps::NoticeTrap);
        ok = ok && forced.traps().handleTraps(VMTraps::AllEventTrapMask);
        ok = ok && forced.traps().trapAwareStackLimit() == poison && forced.softStackLimit() != poison;
        exit(ok ? 0 : 1);
    },
        testing::ExitedWithCode(0), "");
}

static unsigned s_stopHandlerCalls;
static uint32_t s_stopHandlerEvent;

TEST_F(VMTrapsTest, AStopRequestIsServedAtTheRendezvousAndResumed)
{
    inAProcessOfItsOwn([] {
        VMList& list = VMList::shared();
        ASSERT_EQ(list.vmCount(), 1u);
        s_stopHandlerCalls = 0;
        g_config.stopHandlers[2] = [](VM& servedVM, uint32_t event) {
            EXPECT_EQ(&servedVM, &vm());
            ++s_stopHandlerCalls;
            s_stopHandlerEvent = event;
            // Served, no successor and the hand-off mark cleared.
            return KTL::VMStopHandlerResult { 1, 1 };
        };
        list.requestStopForTesting(0x4);
        EXPECT_TRUE(list.isStopUnderWay());
        EXPECT_TRUE(vm().entryServiceFlags() & VM::VMStopService);
        EXPECT_EQ(trapAwareLimit(), poison());

        EXPECT_TRUE(traps().handleTraps(VMTraps::AsyncTrapMask));
        EXPECT_EQ(s_stopHandlerCalls, 1u);
        EXPECT_EQ(s_stopHandlerEvent, static_cast<uint32_t>(VMList::StopTrapServiced));
        EXPECT_FALSE(list.isStopUnderWay());
        EXPECT_EQ(traps().trapBits(), 0u);
        EXPECT_FALSE(vm().entryServiceFlags() & VM::VMStopService);
        EXPECT_EQ(trapAwareLimit(), vm().softStackLimit());
        g_config.stopHandlers[2] = nullptr;
    });
}

TEST_F(VMTrapsTest, AVMMadeDuringAStopArrivesAndLeavesBeforeItsConstructionReturns)
{
    inAProcessOfItsOwn([] {
        VMList& list = VMList::shared();
        s_stopHandlerCalls = 0;
        g_config.stopHandlers[3] = [](VM&, uint32_t event) {
            ++s_stopHandlerCalls;
            s_stopHandlerEvent = event;
            return KTL::VMStopHandlerResult { 1, 0 };
        };
        list.requestStopForTesting(0x8);
        VM* added = VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
        EXPECT_EQ(s_stopHandlerCalls, 1u);
        EXPECT_EQ(s_stopHandlerEvent, static_cast<uint32_t>(VMList::VMAdded));
        EXPECT_FALSE(list.isStopUnderWay());
        // Resuming cleared the request on the VM that never arrived too.
        EXPECT_EQ(traps().trapBits(), 0u);
        EXPECT_EQ(trapAwareLimit(), vm().softStackLimit());
        EXPECT_EQ(list.vmCount(), 2u);
        added->deref();
        EXPECT_EQ(list.vmCount(), 1u);
        g_config.stopHandlers[3] = nullptr;
    });
}

static unsigned s_wasmGroupAdds;

TEST_F(VMTrapsTest, TheEntryScopeMarksTheEntryAndTheThread)
{
    s_wasmGroupAdds = 0;
    VMEntryScope::setAddThreadToWasmGroupHook([] { ++s_wasmGroupAdds; });
    Ref<KTL::Thread> thread = KTL::Thread::create("entry"_s, [] {
        unsigned entries = vm().entryCount();
        for (unsigned i = 0; i < 2; ++i) {
            VMEntryScope scope(vm(), globalObject());
            EXPECT_EQ(vm().entryScope(), &scope);
            EXPECT_EQ(scope.globalObject(), globalObject());
            EXPECT_TRUE(KTL::Thread::current().clientFlags() & 0x4);
        }
        EXPECT_EQ(vm().entryScope(), nullptr);
        EXPECT_EQ(vm().entryCount(), entries + 2);
    });
    thread->waitForCompletion();
    // Once per thread.
    EXPECT_EQ(s_wasmGroupAdds, Options::useWasm() ? 1u : 0u);
    VMEntryScope::setAddThreadToWasmGroupHook(nullptr);
}

} // namespace
} // namespace ZVN
