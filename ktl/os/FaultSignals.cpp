#include "ktl/os/FaultSignals.h"

#include "ktl/core/Assertions.h"

#include <cerrno>
#include <cstring>

namespace KTL {

FaultHandler::~FaultHandler() = default;

static constexpr int faultSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE };
static constexpr unsigned numberOfFaultSignals = sizeof(faultSignals) / sizeof(faultSignals[0]);
static constexpr uintptr_t unknownFaultAddress = ~static_cast<uintptr_t>(0);

// The actions in place before the dispatcher was installed. Written once,
// before the dispatcher can run.
static struct sigaction s_previousActions[numberOfFaultSignals];

static int faultSignalIndex(int signalNumber)
{
    for (unsigned i = 0; i < numberOfFaultSignals; ++i) {
        if (faultSignals[i] == signalNumber)
            return static_cast<int>(i);
    }
    return -1;
}

bool isDispatchedFloatingPointCode(int code)
{
    // The floating-point exceptions of the x87 and SSE units: division by
    // zero, overflow, underflow (denormal operands are reported as underflow),
    // inexact result, invalid operation, stack fault and unclassified.
    switch (code) {
    case FPE_FLTDIV:
    case FPE_FLTOVF:
    case FPE_FLTUND:
    case FPE_FLTRES:
    case FPE_FLTINV:
    case FPE_FLTSUB:
#ifdef FPE_FLTUNK
    case FPE_FLTUNK:
#endif
        return true;
    default:
        return false;
    }
}

FaultDispatchResult dispatchFault(const FaultHandlerRegistryStorage& registry, int signalNumber, const siginfo_t* info, PlatformRegisters* context)
{
    // A code of 0 or below marks a signal that a process sent; that is no
    // fault, and its fields hold no fault address.
    if (info->si_code <= 0)
        return FaultDispatchResult::ContinueSearch;

    FaultKind kind;
    FaultInfo faultInfo { nullptr };
    switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS:
        kind = FaultKind::AccessFault;
        // A general-protection fault (a non-canonical address, for one) comes
        // from the kernel with no data address. It is reported as all ones, an
        // address no memory holds, so that it is never taken for an access
        // near null.
        faultInfo.faultingAddress = info->si_code == SI_KERNEL ? reinterpret_cast<void*>(unknownFaultAddress) : info->si_addr;
        break;
    case SIGILL:
        kind = FaultKind::IllegalInstruction;
        break;
    case SIGFPE:
        if (!isDispatchedFloatingPointCode(info->si_code))
            return FaultDispatchResult::ContinueSearch;
        kind = FaultKind::FloatingPoint;
        break;
    default:
        return FaultDispatchResult::ContinueSearch;
    }

    unsigned index = static_cast<unsigned>(kind);
    unsigned count = registry.counts[index];
    if (!count)
        return FaultDispatchResult::ContinueSearch;

    // Every handler is asked, whatever the others answered.
    bool handled = false;
    for (unsigned i = count; i--;) {
        if (!registry.handlers[index][i]->handle(kind, &faultInfo, context))
            handled = true;
    }
    return handled ? FaultDispatchResult::ContinueExecution : FaultDispatchResult::ContinueSearch;
}

static int gregIndex(MachineRegister reg)
{
    static constexpr int indices[] = {
        REG_RAX,
        REG_RCX,
        REG_RDX,
        REG_RBX,
        REG_RSP,
        REG_RBP,
        REG_RSI,
        REG_RDI,
        REG_R8,
        REG_R9,
        REG_R10,
        REG_R11,
        REG_R12,
        REG_R13,
        REG_R14,
        REG_R15,
    };
    unsigned index = static_cast<unsigned>(reg);
    RELEASE_ASSERT(index < sizeof(indices) / sizeof(indices[0]));
    return indices[index];
}

uint64_t machineRegister(const PlatformRegisters* context, MachineRegister reg)
{
    return static_cast<uint64_t>(context->uc_mcontext.gregs[gregIndex(reg)]);
}

void setMachineRegister(PlatformRegisters* context, MachineRegister reg, uint64_t value)
{
    context->uc_mcontext.gregs[gregIndex(reg)] = static_cast<greg_t>(value);
}

namespace OS {

static void endWithDefaultAction(int signalNumber)
{
    struct sigaction defaultAction;
    memset(&defaultAction, 0, sizeof(defaultAction));
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signalNumber, &defaultAction, nullptr);
    // The signal is blocked while its handler runs, so this stays pending and
    // ends the process with the default action as soon as the handler returns.
    raise(signalNumber);
}

static void passOn(int signalNumber, siginfo_t* info, void* context)
{
    int index = faultSignalIndex(signalNumber);
    if (index < 0) {
        endWithDefaultAction(signalNumber);
        return;
    }
    const struct sigaction& previous = s_previousActions[index];
    if (previous.sa_handler == SIG_IGN) {
        // An ignored signal sent by a process stays ignored; a real fault
        // cannot be ignored.
        if (info->si_code <= 0)
            return;
    } else if (previous.sa_handler != SIG_DFL) {
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(signalNumber, info, context);
        else
            previous.sa_handler(signalNumber);
        return;
    }
    endWithDefaultAction(signalNumber);
}

// The registry the dispatcher reads. Written once, before the dispatcher can
// run.
static const FaultHandlerRegistryStorage* s_registry;

static void faultSignalHandler(int signalNumber, siginfo_t* info, void* context)
{
    int savedErrno = errno;
    if (dispatchFault(*s_registry, signalNumber, info, static_cast<PlatformRegisters*>(context)) != FaultDispatchResult::ContinueExecution)
        passOn(signalNumber, info, context);
    errno = savedErrno;
}

void installFaultSignalHandlers(const FaultHandlerRegistryStorage& registry)
{
    static bool installed;
    RELEASE_ASSERT(!installed);
    installed = true;
    s_registry = &registry;
    for (unsigned i = 0; i < numberOfFaultSignals; ++i) {
        RELEASE_ASSERT(!sigaction(faultSignals[i], nullptr, &s_previousActions[i]));
        struct sigaction action;
        memset(&action, 0, sizeof(action));
        action.sa_sigaction = faultSignalHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        RELEASE_ASSERT(!sigaction(faultSignals[i], &action, nullptr));
    }
}

} // namespace OS

} // namespace KTL
