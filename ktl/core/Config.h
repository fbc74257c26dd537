#pragma once

// The process configuration block. Written during start-up, frozen when the
// first VM is constructed; every writer tests configFrozen first.

#include "ktl/os/FaultTypes.h"
#include "runtime/options/OptionsRecord.h"

#include <cstdint>

namespace ZVN {
class VM;
}

namespace KTL {

// What a stop handler of the VM list answers: a status (1: the reason is
// served) and the VM to own the stop next (0 none, 1 none with the hand-off
// mark cleared).
struct VMStopHandlerResult {
    uint32_t status;
    uintptr_t successor;
};

struct Config {
    uint64_t lowestValidAddress;
    uint64_t highestValidAddress;
    uint8_t configFrozen;
    uint8_t freezingDisabled;
    FaultHandlerRegistryStorage faultHandlerRegistry;
    ZVN::OptionsRecord options;
    // Two bytes of the option system that only an embedder sets, before
    // engine initialisation; the system itself never writes them.
    // 1 lets restricted options be set and dumped.
    uint8_t restrictedOptionsAllowed;
    // Non-zero keeps option initialisation from reading the environment.
    uint8_t environmentOptionsDisabled;

    // The structure region (heap/StructureHeap.h), written once by its
    // reservation: its first byte (a multiple of its size), that address with
    // the low 32 bits cleared (a structure ID decodes against it), and its
    // size in bytes (a power of two of at most 4 GiB).
    uint64_t structureHeapBase;
    uint64_t structureIDBase;
    uint64_t structureHeapSize;
    // The executable-memory reservation; 0 while none exists.
    uint64_t executableRegionStart;
    uint64_t executableRegionEnd;
    // The engine's side of the executable memory: the pool (an
    // ExecutableAllocatorFixedVMPool, written once) and its own copy of the
    // usable region [start, end), which the link buffer reads.
    void* executablePool;
    uint64_t jitRegionStart;
    uint64_t jitRegionEnd;

    // Engine initialisation: whether executable memory is refused (nothing
    // sets it), the lock around executable memory it makes, whether the JIT
    // may be used, and that the initialisation ran.
    uint8_t jitMemoryDisabled;
    uint8_t jitUsable;
    uint8_t engineInitialized;
    void* executableMemoryLock;
    // Set by an embedder that forbids running script in this process; the
    // interpreter then leaves its tables unwritten.
    uint8_t vmEntryDisallowed;

    // The VM: set means no VM may be constructed (nothing in this program sets
    // it); the host's timeout check, run on the script thread when its trap
    // is serviced; the handlers of the VM list's stop reasons 0x2, (unused),
    // 0x4 and 0x8, given the VM and the event.
    uint8_t vmCreationForbidden;
    void (*timeoutCheckHook)(ZVN::VM&);
    VMStopHandlerResult (*stopHandlers[4])(ZVN::VM&, uint32_t event);

    // The interpreter's page (llint/LLIntData.h), written once by its
    // initialisation: the narrow, wide16 and wide32 opcode maps (282 handler
    // addresses each), the five WebAssembly handler-table bases, the default
    // call and arity-fixup entries and the 43 bytes that a slow path which
    // threw answers as its instruction.
    struct alignas(16384) InterpreterArea {
        static constexpr unsigned numberOfOpcodeIDs = 282;
        static constexpr unsigned numberOfWasmHandlerTables = 5;
        static constexpr unsigned exceptionInstructionsSize = 43;
        uintptr_t opcodeMaps[3][numberOfOpcodeIDs];
        uintptr_t wasmHandlerTableBases[numberOfWasmHandlerTables];
        uintptr_t defaultCallEntry;
        uintptr_t arityFixupEntry;
        uint8_t exceptionInstructions[exceptionInstructionsSize];
    };
    InterpreterArea interpreter;
};
static_assert(sizeof(Config::InterpreterArea) == 16384);

} // namespace KTL

extern "C" KTL::Config g_config;
