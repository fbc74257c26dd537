#include "ktl/os/FaultSignals.h"

#include "ktl/core/Allocation.h"
#include "ktl/core/ProcessConfig.h"

#include "ktl/tests/ChildCheck.h"
#include <csignal>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

// Fault handling is process-wide: each scenario runs in a fresh death-test
// child that reports a failed check on standard error and exits with status 1,
// or exits with 0 when every check held.

namespace {

using KTL::FaultHandler;
using KTL::FaultHandlerRegistry;
using KTL::FaultInfo;
using KTL::FaultKind;
using KTL::PlatformRegisters;

// Where the last deliberate fault happens and where execution should go on.
struct ResumePoint {
    uintptr_t faulting;
    uintptr_t resume;
};
ResumePoint s_resumePoint;

// Loads a 32-bit value from address. A handler that moves the instruction
// pointer from the load to the label after it leaves 7 as the result.
NEVER_INLINE uint32_t loadWithRecovery(uintptr_t address)
{
    uint32_t result;
    asm volatile(
        "leaq 1f(%%rip), %%rax\n\t"
        "movq %%rax, %[faulting]\n\t"
        "leaq 2f(%%rip), %%rax\n\t"
        "movq %%rax, %[resume]\n\t"
        "movl $7, %[result]\n\t"
        "1: movl (%[address]), %[result]\n\t"
        "2:\n\t"
        : [result] "=&r"(result), [faulting] "=m"(s_resumePoint.faulting), [resume] "=m"(s_resumePoint.resume)
        : [address] "r"(address)
        : "rax", "memory");
    return result;
}

NEVER_INLINE void illegalInstructionWithRecovery()
{
    asm volatile(
        "leaq 1f(%%rip), %%rax\n\t"
        "movq %%rax, %[faulting]\n\t"
        "leaq 2f(%%rip), %%rax\n\t"
        "movq %%rax, %[resume]\n\t"
        "1: ud2\n\t"
        "2:\n\t"
        : [faulting] "=m"(s_resumePoint.faulting), [resume] "=m"(s_resumePoint.resume)
        :
        : "rax", "memory");
}

// Divides with the divide-by-zero exception unmasked; a handler that skips the
// division leaves the dividend.
NEVER_INLINE double divideWithRecovery(double dividend, double divisor)
{
    uint32_t savedControl;
    asm volatile("stmxcsr %0"
                 : "=m"(savedControl));
    // Clear the sticky flags (bits 0-5) and unmask divide by zero (bit 9).
    uint32_t trapping = savedControl & ~0x3fu & ~(1u << 9);
    asm volatile("ldmxcsr %0"
                 :
                 : "m"(trapping));
    asm volatile(
        "leaq 1f(%%rip), %%rax\n\t"
        "movq %%rax, %[faulting]\n\t"
        "leaq 2f(%%rip), %%rax\n\t"
        "movq %%rax, %[resume]\n\t"
        "1: divsd %[divisor], %[dividend]\n\t"
        "2:\n\t"
        : [dividend] "+x"(dividend), [faulting] "=m"(s_resumePoint.faulting), [resume] "=m"(s_resumePoint.resume)
        : [divisor] "x"(divisor)
        : "rax", "memory");
    savedControl &= ~0x3fu;
    asm volatile("ldmxcsr %0"
                 :
                 : "m"(savedControl));
    return dividend;
}

NEVER_INLINE int divideIntegers(int dividend, int divisor)
{
    volatile int a = dividend;
    volatile int b = divisor;
    return a / b;
}

// What handlers saw, in call order. Written in signal context, hence volatile.
struct Call {
    int handler;
    FaultKind kind;
    void* address;
};
volatile Call s_calls[16];
volatile unsigned s_callCount;

// Records its call; answers 0 after moving the instruction pointer to the
// resume point when asked to and when the fault is the expected one.
class RecordingHandler final : public FaultHandler {
    KTL_MAKE_FAST_ALLOCATED;

public:
    RecordingHandler(int identifier, bool resumes)
        : m_identifier(identifier)
        , m_resumes(resumes)
    {
    }

    int32_t handle(FaultKind kind, const FaultInfo* info, PlatformRegisters* context) override
    {
        unsigned index = s_callCount;
        if (index < 16) {
            s_calls[index].handler = m_identifier;
            s_calls[index].kind = kind;
            s_calls[index].address = info->faultingAddress;
            s_callCount = index + 1;
        }
        if (!m_resumes || KTL::instructionPointer(context) != s_resumePoint.faulting)
            return 1;
        KTL::setInstructionPointer(context, s_resumePoint.resume);
        return 0;
    }

private:
    int m_identifier;
    bool m_resumes;
};

void addHandler(FaultKind kind, int identifier, bool resumes)
{
    FaultHandlerRegistry::add(kind, std::make_unique<RecordingHandler>(identifier, resumes));
}

// Writes the marker with a plain system call: it runs in signal context.
class AnnouncingHandler final : public FaultHandler {
    KTL_MAKE_FAST_ALLOCATED;

public:
    int32_t handle(FaultKind, const FaultInfo*, PlatformRegisters*) override
    {
        constexpr char text[] = "handler asked\n";
        ssize_t ignored = write(STDERR_FILENO, text, sizeof(text) - 1);
        (void)ignored;
        return 1;
    }
};

class FaultSignalsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FaultSignalsDeathTest, HandlerResumesAccessFault)
{
    EXPECT_EXIT({
        KTL::initialize();
        addHandler(FaultKind::AccessFault, 1, true);
        KTL::freezeProcessConfig();
        CHILD_CHECK(loadWithRecovery(0x10) == 7);
        CHILD_CHECK(s_callCount == 1);
        CHILD_CHECK(s_calls[0].kind == FaultKind::AccessFault);
        CHILD_CHECK(s_calls[0].address == reinterpret_cast<void*>(0x10));
        // The dispatcher stays in place for the next fault.
        CHILD_CHECK(loadWithRecovery(0x20) == 7);
        CHILD_CHECK(s_callCount == 2 && s_calls[1].address == reinterpret_cast<void*>(0x20));
        // A readable address does not fault.
        uint32_t value = 99;
        CHILD_CHECK(loadWithRecovery(reinterpret_cast<uintptr_t>(&value)) == 99);
        CHILD_CHECK(s_callCount == 2);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(FaultSignalsDeathTest, NonCanonicalAddressFaultHasNoKnownAddress)
{
    // The processor raises a general-protection fault, not a page fault, for a
    // non-canonical address; the kernel then reports no address. The handler
    // must not see null, which would read as an access near null.
    EXPECT_EXIT({
        KTL::initialize();
        addHandler(FaultKind::AccessFault, 1, true);
        KTL::freezeProcessConfig();
        CHILD_CHECK(loadWithRecovery(0x8000000000000000ull) == 7);
        CHILD_CHECK(s_callCount == 1);
        CHILD_CHECK(s_calls[0].kind == FaultKind::AccessFault);
        CHILD_CHECK(s_calls[0].address == reinterpret_cast<void*>(UINTPTR_MAX));
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(FaultSignalsDeathTest, EveryHandlerIsAskedLastAddedFirst)
{
    EXPECT_EXIT({
        KTL::initialize();
        addHandler(FaultKind::AccessFault, 1, true);
        addHandler(FaultKind::AccessFault, 2, false);
        addHandler(FaultKind::AccessFault, 3, true);
        addHandler(FaultKind::IllegalInstruction, 4, true);
        KTL::freezeProcessConfig();
        CHILD_CHECK(loadWithRecovery(0x30) == 7);
        CHILD_CHECK(s_callCount == 3);
        CHILD_CHECK(s_calls[0].handler == 3 && s_calls[1].handler == 2 && s_calls[2].handler == 1);
        for (unsigned i = 0; i < 3; ++i)
            CHILD_CHECK(s_calls[i].kind == FaultKind::AccessFault && s_calls[i].address == reinterpret_cast<void*>(0x30));
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(FaultSignalsDeathTest, IllegalInstructionAndFloatingPointFaults)
{
    EXPECT_EXIT({
        KTL::initialize();
        addHandler(FaultKind::IllegalInstruction, 1, true);
        addHandler(FaultKind::FloatingPoint, 2, true);
        KTL::freezeProcessConfig();
        illegalInstructionWithRecovery();
        CHILD_CHECK(s_callCount == 1);
        CHILD_CHECK(s_calls[0].handler == 1 && s_calls[0].kind == FaultKind::IllegalInstruction && !s_calls[0].address);
        CHILD_CHECK(divideWithRecovery(6, 0) == 6);
        CHILD_CHECK(s_callCount == 2);
        CHILD_CHECK(s_calls[1].handler == 2 && s_calls[1].kind == FaultKind::FloatingPoint && !s_calls[1].address);
        // With the exception masked again, division by zero gives infinity.
        CHILD_CHECK(divideIntegers(6, 3) == 2);
        volatile double zero = 0;
        CHILD_CHECK(1 / zero > 1e308);
        _exit(0);
    },
        ::testing::ExitedWithCode(0), "^$");
}

TEST_F(FaultSignalsDeathTest, UnhandledFaultStillCrashes)
{
    // A handler that declines: the fault ends the process with its signal.
    EXPECT_EXIT({
        KTL::initialize();
        FaultHandlerRegistry::add(FaultKind::AccessFault, std::make_unique<AnnouncingHandler>());
        KTL::freezeProcessConfig();
        loadWithRecovery(0x40);
    },
        ::testing::KilledBySignal(SIGSEGV), "^handler asked\n$");
    // No handler of the kind: the dispatcher is installed for the other kind.
    EXPECT_EXIT({
        KTL::initialize();
        FaultHandlerRegistry::add(FaultKind::FloatingPoint, std::make_unique<AnnouncingHandler>());
        KTL::freezeProcessConfig();
        illegalInstructionWithRecovery();
    },
        ::testing::KilledBySignal(SIGILL), "^$");
    // No handler at all: nothing is installed.
    EXPECT_EXIT({
        KTL::initialize();
        KTL::freezeProcessConfig();
        loadWithRecovery(0x40);
    },
        ::testing::KilledBySignal(SIGSEGV), "^$");
}

TEST_F(FaultSignalsDeathTest, IntegerDivisionIsNeverDispatched)
{
    EXPECT_EXIT({
        KTL::initialize();
        FaultHandlerRegistry::add(FaultKind::FloatingPoint, std::make_unique<AnnouncingHandler>());
        KTL::freezeProcessConfig();
        divideIntegers(1, 0);
    },
        ::testing::KilledBySignal(SIGFPE), "^$");
}

void previousSegvHandler(int, siginfo_t* info, void*)
{
    _exit(info->si_addr == reinterpret_cast<void*>(0x50) ? 3 : 4);
}

TEST_F(FaultSignalsDeathTest, UnhandledFaultGoesToThePreviousHandler)
{
    EXPECT_EXIT({
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = previousSegvHandler;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &action, nullptr);
        KTL::initialize();
        FaultHandlerRegistry::add(FaultKind::AccessFault, std::make_unique<AnnouncingHandler>());
        KTL::freezeProcessConfig();
        loadWithRecovery(0x50);
    },
        ::testing::ExitedWithCode(3), "^handler asked\n$");
}

TEST_F(FaultSignalsDeathTest, SignalsSentByProcessesAreNotFaults)
{
    EXPECT_EXIT({
        KTL::initialize();
        FaultHandlerRegistry::add(FaultKind::AccessFault, std::make_unique<AnnouncingHandler>());
        KTL::freezeProcessConfig();
        raise(SIGSEGV);
    },
        ::testing::KilledBySignal(SIGSEGV), "^$");
}

siginfo_t makeSignalInfo(int signalNumber, int code, void* address)
{
    siginfo_t info;
    memset(&info, 0, sizeof(info));
    info.si_signo = signalNumber;
    info.si_code = code;
    info.si_addr = address;
    return info;
}

void checkSignalCodeMapping()
{
    KTL::initialize();
    addHandler(FaultKind::FloatingPoint, 0, false);
    addHandler(FaultKind::IllegalInstruction, 1, false);
    addHandler(FaultKind::AccessFault, 2, false);

    void* address = reinterpret_cast<void*>(0x1234);
    struct Case {
        int signalNumber;
        int code;
        int expectedHandler; // -1: not dispatched; 3: access fault, unknown address
    };
    const Case cases[] = {
        { SIGSEGV, SEGV_MAPERR, 2 },
        { SIGSEGV, SEGV_ACCERR, 2 },
        { SIGSEGV, SI_KERNEL, 3 }, // general protection: the address is unknown
        { SIGBUS, BUS_ADRERR, 2 },
        { SIGBUS, BUS_ADRALN, 2 },
        { SIGILL, ILL_ILLOPN, 1 },
        { SIGILL, ILL_PRVOPC, 1 },
        { SIGFPE, FPE_FLTDIV, 0 },
        { SIGFPE, FPE_FLTOVF, 0 },
        { SIGFPE, FPE_FLTUND, 0 },
        { SIGFPE, FPE_FLTRES, 0 },
        { SIGFPE, FPE_FLTINV, 0 },
        { SIGFPE, FPE_FLTSUB, 0 },
        { SIGFPE, FPE_INTDIV, -1 },
        { SIGFPE, FPE_INTOVF, -1 },
        { SIGSEGV, SI_USER, -1 },
        { SIGSEGV, SI_TKILL, -1 },
        { SIGTRAP, TRAP_BRKPT, -1 },
        { SIGUSR1, 1, -1 },
    };
    ucontext_t context;
    memset(&context, 0, sizeof(context));
    for (const Case& testCase : cases) {
        s_callCount = 0;
        siginfo_t info = makeSignalInfo(testCase.signalNumber, testCase.code, address);
        KTL::FaultDispatchResult result = KTL::dispatchFault(g_config.faultHandlerRegistry, testCase.signalNumber, &info, &context);
        // Every handler here declines.
        CHILD_CHECK(result == KTL::FaultDispatchResult::ContinueSearch);
        if (testCase.expectedHandler < 0) {
            CHILD_CHECK(!s_callCount);
            continue;
        }
        CHILD_CHECK(s_callCount == 1);
        if (testCase.expectedHandler == 3) {
            CHILD_CHECK(s_calls[0].handler == 2 && s_calls[0].kind == FaultKind::AccessFault);
            CHILD_CHECK(s_calls[0].address == reinterpret_cast<void*>(UINTPTR_MAX));
            continue;
        }
        CHILD_CHECK(s_calls[0].handler == testCase.expectedHandler);
        CHILD_CHECK(static_cast<int>(s_calls[0].kind) == testCase.expectedHandler);
        CHILD_CHECK(s_calls[0].address == (testCase.expectedHandler == 2 ? address : nullptr));
    }
    _exit(0);
}

TEST_F(FaultSignalsDeathTest, SignalCodesMapToKinds)
{
    EXPECT_EXIT(checkSignalCodeMapping(), ::testing::ExitedWithCode(0), "^$");
}

TEST(FaultSignals, RegisterAccessors)
{
    ucontext_t context;
    memset(&context, 0, sizeof(context));
    KTL::setInstructionPointer(&context, 0x401000);
    EXPECT_EQ(KTL::instructionPointer(&context), 0x401000u);
    EXPECT_EQ(static_cast<uint64_t>(context.uc_mcontext.gregs[REG_RIP]), 0x401000u);
    KTL::setMachineRegister(&context, KTL::MachineRegister::r13, 0xabcdef);
    EXPECT_EQ(static_cast<uint64_t>(context.uc_mcontext.gregs[REG_R13]), 0xabcdefu);
    EXPECT_EQ(KTL::machineRegister(&context, KTL::MachineRegister::r13), 0xabcdefu);
    context.uc_mcontext.gregs[REG_RBX] = 17;
    EXPECT_EQ(KTL::machineRegister(&context, KTL::MachineRegister::rbx), 17u);
}

} // namespace
