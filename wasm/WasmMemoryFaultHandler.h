#pragma once

// WebAssembly code does not test every memory access: an access beyond a
// memory's accessible pages, or through a null reference, faults in hardware.
// The memory-fault handler turns such a fault into a trap: when the faulting
// instruction belongs to WebAssembly code, it records in the current instance
// which trap happened and where, and resumes the thread at the interpreter's
// fault trampoline, which raises the trap. Every other fault is not handled.

#include "ktl/core/Allocation.h"
#include "ktl/core/ProcessConfig.h"

#include <cstdint>

namespace ZVN::Wasm {

constexpr uint32_t trapKindOutOfBoundsMemoryAccess = 0;
constexpr uint32_t trapKindNullAccess = 25;

class WasmMemoryFaultHandler final : public KTL::FaultHandler {
    KTL_MAKE_FAST_ALLOCATED;

public:
    enum Result : int32_t {
        Handled = 0,
        NotHandled = 1,
    };

    ~WasmMemoryFaultHandler() final;
    // Runs in signal context on the faulting thread: takes at most two locks,
    // one after the other and only once the instruction is known to be in
    // WebAssembly code, and allocates nothing.
    int32_t handle(KTL::FaultKind, const KTL::FaultInfo*, KTL::PlatformRegisters*) final;
};

// Registers the handler for access faults once per process, when useWasm and
// useWasmFaultSignalHandler hold; later calls do nothing. Only before the
// configuration is frozen.
void registerWasmFaultHandler();

} // namespace ZVN::Wasm
