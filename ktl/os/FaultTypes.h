#pragma once

// The kinds of hardware fault, what a handler learns about one, the handler
// interface and the storage of the fault-handler registry. The registry's
// storage sits in the configuration block; its operations are
// FaultHandlerRegistry's (ktl/core/ProcessConfig.h), and the signal side that
// calls the handlers is ktl/os/FaultSignals.h.

#include <cstdint>

// The interrupted thread's saved registers (the signal's user context).
struct ucontext_t;

namespace KTL {

using PlatformRegisters = ::ucontext_t;

enum class FaultKind : uint8_t {
    FloatingPoint = 0,
    IllegalInstruction = 1,
    AccessFault = 2,
};
constexpr unsigned numberOfFaultKinds = 3;
constexpr unsigned maxFaultHandlersPerKind = 4;

// What a fault handler learns about the fault besides its kind.
struct FaultInfo {
    // The data address whose access faulted (all ones when the system does
    // not know it); null for the other kinds.
    void* faultingAddress;
};

// A handler of one kind of hardware fault. It runs on the faulting thread, in
// signal context: it may read and change the registers, and answers 0 when it
// handled the fault (execution resumes with the possibly changed registers) or
// anything else when it did not.
class FaultHandler {
public:
    virtual ~FaultHandler();
    virtual int32_t handle(FaultKind, const FaultInfo*, PlatformRegisters*) = 0;
};

enum class FaultDispatchResult : int32_t {
    ContinueSearch = 0,
    ContinueExecution = -1,
};

enum FaultHandlerRegistryState : uint8_t {
    FaultHandlerRegistryUninitialized = 0,
    FaultHandlerRegistryInitialized = 1, // handlers may be added
    FaultHandlerRegistryDispatcherInstalled = 2, // no more handlers
};

// The registry's storage. The handler pointers own their handlers.
struct FaultHandlerRegistryStorage {
    uint8_t state;
    uint8_t counts[numberOfFaultKinds];
    FaultHandler* handlers[numberOfFaultKinds][maxFaultHandlersPerKind];
};

} // namespace KTL
