#pragma once

// The collector's numbered crash path: a broken heap invariant ends the
// process keeping a reason number that a debugger or crash dump shows.

namespace ZVN {

class JSCell;

[[noreturn]] void crashWithReason(int reason);

// A cell whose 32-bit header word is 0 (zapped by a destructor) was reached
// while dumpZappedCellCrashData holds: reports it and ends the process.
// Stand-in: reports the cell's address and first words only; it does not
// search the VM's directories for the cell's subspace and block yet.
[[noreturn]] void crashForZappedCell(const JSCell*);

// An allocation that may not fail found no memory: the memory-exhaustion
// report under the allocation path's own file, line and function names, then
// the exhaustion exit or an abort.
[[noreturn]] void crashBecauseMemoryIsExhausted(const char* file, int line, const char* function);

// Tests only: called with the reason just before the process ends, so that a
// death test can tell which invariant failed.
using CrashReasonObserver = void (*)(int reason);
void setCrashReasonObserverForTesting(CrashReasonObserver);

} // namespace ZVN
