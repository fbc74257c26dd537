#pragma once

// The interpreter's thunks: small pieces of executable memory through which
// compiled code, exit code and the WebAssembly tiers reach the interpreter's
// labels, the arity fixup and the host-call return value. Each is made once
// per process on first request (the call-related three during
// initialisation) and lives for the process; every getter returns a new
// counted reference.

#include "assembler/ExecutableAllocator.h"
#include "llint/LLIntOpcode.h"

namespace ZVN {
class MacroAssembler;
}

namespace ZVN::LLInt {

using ThunkGenerator = void (*)(MacroAssembler&);

// "%s thunk": whatever the generator emits.
CodeRef generateThunk(ThunkGenerator, const char* name);
// Loads the target into the jump scratch register and jumps through it:
// "LLInt %s thunk".
CodeRef generateJumpThunk(const void* target, const char* name);
// The same to the narrow map's label of the id.
CodeRef generateLabelJumpThunk(OpcodeID, const char* name);
// The same, dumped as "LLInt %s jump to prologue thunk".
CodeRef generateJumpToPrologueThunk(OpcodeID, const char* name);
// Loads the target into r11 and jumps through it: "LLInt %s return point
// thunk".
CodeRef generateReturnPointThunk(const void* target, const char* name);

// The register the jump thunks load their target into.
constexpr int jumpThunkScratchRegister = 11;

CodeRef defaultCallThunk();
CodeRef unlinkedCallThunk();
CodeRef arityFixupThunk();
CodeRef getHostCallReturnValueThunk();
CodeRef fuzzerReturnEarlyFromLoopHintThunk();
// Width 1, 2 or 4 (the operand width in bytes); any other ends the process.
CodeRef genericReturnPointThunk(unsigned width);
CodeRef callToThrowThunk();
CodeRef handleUncaughtExceptionThunk();
CodeRef opCatchThunk(unsigned width);

// The return-location thunk of a return-location id (225-248; another ends
// the process) and width; a width other than 1, 2 or 4 gives a null
// reference.
CodeRef returnLocationThunk(OpcodeID, unsigned width);

// The WebAssembly interpreter's entry and catch entries. The entry is a
// thunk wherever executable memory exists; the catch entries are thunks with
// the JIT and the labels themselves (no handle) without.
CodeRef ipintEntryThunk();
CodeRef ipintCatchEntryThunk();
CodeRef ipintCatchAllEntryThunk();
CodeRef ipintTableCatchEntryThunk();
CodeRef ipintTableCatchRefEntryThunk();
CodeRef ipintTableCatchAllEntryThunk();
CodeRef ipintTableCatchAllrefEntryThunk();

// Where the unwinder sends an exception that nothing catches: the thunk with
// the JIT, the label without.
void* handleUncaughtExceptionEntry();

// Crash reason of returnLocationThunk for an id that is not a return
// location.
constexpr int invalidReturnLocationCrashReason = 783;

} // namespace ZVN::LLInt
