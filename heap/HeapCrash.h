#pragma once

// The collector's numbered crash path: a broken heap invariant ends the
// process keeping a reason number that a debugger or crash dump shows.

namespace ZVN {

[[noreturn]] void crashWithReason(int reason);

// An allocation that may not fail found no memory: the memory-exhaustion
// report under the allocation path's own file, line and function names, then
// the exhaustion exit or an abort.
[[noreturn]] void crashBecauseMemoryIsExhausted(const char* file, int line, const char* function);

// Tests only: called with the reason just before the process ends, so that a
// death test can tell which invariant failed.
using CrashReasonObserver = void (*)(int reason);
void setCrashReasonObserverForTesting(CrashReasonObserver);

} // namespace ZVN
