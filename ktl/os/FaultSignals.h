#pragma once

// Hardware faults arrive as signals: SIGSEGV and SIGBUS (access faults),
// SIGILL (illegal instructions) and SIGFPE (floating-point faults). The
// dispatcher turns them into calls of the handlers in the fault-handler
// registry; a fault that no handler takes goes on to the handler that was
// installed before, or ends the process as the system would have.

#include "ktl/core/Compiler.h"
#include "ktl/os/FaultTypes.h"

#include <csignal>
#include <cstdint>
#include <ucontext.h>

namespace KTL {

// Maps the signal to a fault kind and calls every handler of that kind in the
// registry, the last added first. ContinueExecution when at least one
// answered 0.
FaultDispatchResult dispatchFault(const FaultHandlerRegistryStorage&, int signalNumber, const siginfo_t*, PlatformRegisters*);

// Whether a SIGFPE code is one of the floating-point exceptions that are
// dispatched (integer division faults are not).
bool isDispatchedFloatingPointCode(int code);

// General-purpose registers in the processor's encoding order.
enum class MachineRegister : uint8_t {
    rax,
    rcx,
    rdx,
    rbx,
    rsp,
    rbp,
    rsi,
    rdi,
    r8,
    r9,
    r10,
    r11,
    r12,
    r13,
    r14,
    r15,
};

ALWAYS_INLINE uintptr_t instructionPointer(const PlatformRegisters* context)
{
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
}

ALWAYS_INLINE void setInstructionPointer(PlatformRegisters* context, uintptr_t address)
{
    context->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(address);
}

uint64_t machineRegister(const PlatformRegisters*, MachineRegister);
void setMachineRegister(PlatformRegisters*, MachineRegister, uint64_t);

namespace OS {

// Installs the fault dispatcher for SIGSEGV, SIGBUS, SIGILL and SIGFPE, keeping
// the previous actions to pass unhandled faults on to. Once per process; the
// registry must outlive the process's last fault.
void installFaultSignalHandlers(const FaultHandlerRegistryStorage&);

} // namespace OS

} // namespace KTL
