#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <csignal>
#include <cstdlib>

namespace ZVN {
namespace {

class VMThrowTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        vm().topCallFrame = nullptr;
    }
    void TearDown() override { resetTermination(); }

    static VMTraps& traps() { return vm().traps(); }
    static uint32_t trapBits() { return traps().trapBits(); }

    // Makes the termination exception pending as servicing a request does.
    static void terminate()
    {
        traps().requestTrap(VMTraps::TerminationTrap);
        ASSERT_TRUE(traps().handleTraps(VMTraps::AsyncTrapMask));
        ASSERT_EQ(vm().exception(), vm().terminationException());
    }

    static void resetTermination()
    {
        vm().clearPendingException();
        traps().clearTrapBit(VMTraps::TerminationTrap);
        vm().didExitVM();
        Locker locker { traps().trapLock() };
        traps().updateStackLimitPoisoning();
    }
};

TEST_F(VMThrowTest, AnOrdinaryThrowMakesTheExceptionPendingAndRaisesTheExceptionBit)
{
    uint64_t reports = Interpreter::throwReportCount();
    Vector<StackTraceFrame> stack;
    stack.append(StackTraceFrame::script(nullptr, nullptr, 0));
    Interpreter::setStackForTesting(&stack);
    Exception* thrown = vm().throwException(globalObject(), jsNumber(7));
    Interpreter::setStackForTesting(nullptr);
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(vm().exception(), thrown);
    EXPECT_EQ(vm().lastException, thrown);
    EXPECT_EQ(thrown->value(), jsNumber(7));
    EXPECT_TRUE(trapBits() & VMTraps::ExceptionTrap);
    // No script frame can catch it: the stack trace is captured.
    EXPECT_EQ(thrown->stack().size(), 1u);
    EXPECT_EQ(Interpreter::throwReportCount(), reports + 1);

    // The trap check after a call sees the exception through the same word,
    // and servicing asynchronous traps leaves it alone.
    EXPECT_EQ(vm().exceptionAfterServicingTraps(), thrown);
    vm().clearPendingException();
    EXPECT_FALSE(trapBits() & VMTraps::ExceptionTrap);
    EXPECT_EQ(vm().lastException, thrown);
}

TEST_F(VMThrowTest, AnExceptionThrownAsAValueIsNotWrappedAgain)
{
    Exception* first = vm().throwException(globalObject(), JSValue(string("boom")));
    vm().clearPendingException();
    Exception* again = vm().throwException(globalObject(), JSValue(first));
    EXPECT_EQ(again, first);
    EXPECT_EQ(vm().exception(), first);
    EXPECT_TRUE(first->value().isCell());

    // A plain value is wrapped in a new cell each time.
    vm().clearPendingException();
    Exception* other = vm().throwException(globalObject(), JSValue(string("boom")));
    EXPECT_NE(other, first);
}

TEST_F(VMThrowTest, ThrowingWhileTheTerminationIsPendingChangesNothing)
{
    terminate();
    Exception* termination = vm().terminationException();
    Exception* last = vm().lastException;
    uint32_t bits = trapBits();
    uint64_t reports = Interpreter::throwReportCount();

    Exception* ordinary = Exception::create(vm(), jsNumber(1));
    EXPECT_EQ(vm().throwException(globalObject(), ordinary), termination);
    EXPECT_EQ(vm().throwException(globalObject(), jsNumber(2)), termination);
    EXPECT_EQ(vm().exception(), termination);
    EXPECT_EQ(vm().lastException, last);
    EXPECT_EQ(trapBits(), bits);
    EXPECT_EQ(Interpreter::throwReportCount(), reports);
}

TEST_F(VMThrowTest, RethrowingTheTerminationSetsBothSlotsAndTheBitWithoutTheHook)
{
    Exception* termination = vm().terminationException();
    ASSERT_NE(termination, nullptr);
    vm().lastException = nullptr;
    uint64_t reports = Interpreter::throwReportCount();
    EXPECT_EQ(vm().throwException(globalObject(), termination), termination);
    EXPECT_EQ(vm().exception(), termination);
    EXPECT_EQ(vm().lastException, termination);
    EXPECT_TRUE(trapBits() & VMTraps::ExceptionTrap);
    EXPECT_EQ(Interpreter::throwReportCount(), reports);
}

TEST_F(VMThrowTest, ThrowingANullExceptionClearsBothSlotsAndLeavesTheBit)
{
    vm().throwException(globalObject(), jsNumber(1));
    traps().clearTrapBit(VMTraps::ExceptionTrap);
    EXPECT_EQ(vm().throwException(globalObject(), static_cast<Exception*>(nullptr)), nullptr);
    EXPECT_EQ(vm().exception(), nullptr);
    EXPECT_EQ(vm().lastException, nullptr);
    EXPECT_FALSE(trapBits() & VMTraps::ExceptionTrap);
}

TEST_F(VMThrowTest, TerminationIfRequestedWaitsForTheDeferralScopes)
{
    Exception* termination = vm().terminationException();
    {
        DeferTerminationScope deferral(vm());
        traps().requestTrap(VMTraps::TerminationTrap);
        vm().throwTerminationIfRequested();
        EXPECT_EQ(vm().exception(), nullptr);
        EXPECT_TRUE(trapBits() & VMTraps::TerminationTrap);
        EXPECT_FALSE(vm().terminationRequested());
    }
    // The request still stands after the scope and is thrown by the next
    // call.
    vm().throwTerminationIfRequested();
    EXPECT_TRUE(vm().terminationRequested());
    EXPECT_EQ(vm().exception(), termination);
    EXPECT_EQ(vm().lastException, termination);
    EXPECT_TRUE(trapBits() & VMTraps::ExceptionTrap);
    EXPECT_FALSE(trapBits() & VMTraps::TerminationTrap);

    // Once pending nothing changes.
    vm().throwTerminationIfRequested();
    EXPECT_EQ(vm().exception(), termination);
}

TEST_F(VMThrowTest, NothingPendsWithoutARequest)
{
    vm().throwTerminationIfRequested();
    EXPECT_EQ(vm().exception(), nullptr);
}

using VMThrowDeathTest = VMThrowTest;

TEST_F(VMThrowDeathTest, BreakOnThrowNamesTheOriginFrameAndStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        Options::breakOnThrow() = true;
        vm().throwException(globalObject(), jsNumber(1));
    },
        ::testing::KilledBySignal(SIGTRAP), "Throwing exception in call frame 0x0000000000000000 for code block <null codeBlock>\n");

    // Frames of native callees are passed over; the first frame with a cell
    // callee throws. The child must see the frames where the parent does.
    GTEST_FLAG_SET(death_test_style, "fast");
    static uint64_t scriptFrame[CallFrame::firstArgumentSlot] {};
    static uint64_t nativeFrame[CallFrame::firstArgumentSlot] {};
    EXPECT_EXIT({
        Options::breakOnThrow() = true;
        scriptFrame[CallFrame::calleeSlot] = JSValue::encode(JSValue(plainObject(jsNull())));
        nativeFrame[CallFrame::calleeSlot] = 0x1003;
        nativeFrame[CallFrame::callerFrameSlot] = reinterpret_cast<uint64_t>(scriptFrame);
        vm().topCallFrame = CallFrame::fromRegisters(nativeFrame);
        vm().throwException(globalObject(), jsNumber(1));
    },
        ::testing::KilledBySignal(SIGTRAP), "Throwing exception in call frame " + printed(RawPointer(scriptFrame)) + " for code block <null codeBlock>\n");
}

TEST_F(VMThrowDeathTest, BreakOnThrowIsSilentForTheTermination)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({
        Options::breakOnThrow() = true;
        vm().throwException(globalObject(), vm().terminationException());
        vm().throwException(globalObject(), jsNumber(1));
        std::exit(0);
    },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ZVN
