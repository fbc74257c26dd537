#pragma once

// The interpreter's process-wide data: its opcode maps, the WebAssembly
// handler-table bases, the call entries and the exception-instruction area,
// all in the configuration block's interpreter page, filled once by
// LLInt::initialize during engine initialisation and read-only afterwards.

#include "ktl/core/Config.h"
#include "llint/LLIntOpcode.h"

#include <cstdint>

namespace ZVN::LLInt {

enum class OpcodeSize : unsigned {
    Narrow = 1,
    Wide16 = 2,
    Wide32 = 4,
};

using OpcodeMap = uintptr_t[numberOfOpcodeIDs];

// Fills the opcode maps and the WebAssembly table bases, prepares the
// exception-instruction area and chooses the call entries (thunks with the
// JIT, the interpreter's trampolines without). Ends the process on a layout
// error. Called once by engine initialisation.
void initialize();

// Stores the handler address of every opcode id into the three maps; ends
// the process when engine initialisation has already completed.
void fillOpcodeMaps(OpcodeMap& narrow, OpcodeMap& wide16, OpcodeMap& wide32);
// Stores the five WebAssembly handler-table bases after the wide32 map and
// checks that every table's handlers lie at its stride.
void fillWasmHandlerTableBases(uintptr_t (&bases)[KTL::Config::InterpreterArea::numberOfWasmHandlerTables]);

inline const OpcodeMap& opcodeMap(OpcodeSize size)
{
    unsigned index = size == OpcodeSize::Narrow ? 0 : size == OpcodeSize::Wide16 ? 1
                                                                                 : 2;
    return g_config.interpreter.opcodeMaps[index];
}
inline void* getCodePtr(OpcodeID id, OpcodeSize size = OpcodeSize::Narrow) { return reinterpret_cast<void*>(opcodeMap(size)[id]); }

// What a slow path that threw answers as its instruction: 43 bytes of 0xCC,
// so that any dispatch from it traps.
inline const uint8_t* exceptionInstructions() { return g_config.interpreter.exceptionInstructions; }

// Where interpreted call sites go on a cache miss, and where compiled
// code's arity-check entries fix up arguments (0 without the JIT).
inline uintptr_t defaultCallEntry() { return g_config.interpreter.defaultCallEntry; }
inline uintptr_t arityFixupEntry() { return g_config.interpreter.arityFixupEntry; }
// The entry of unlinked call sites; the VM's placeholder call records take
// it when the VM is made.
uintptr_t unlinkedCallEntry();

} // namespace ZVN::LLInt
