#pragma once

// The operating-system layer of the foundation library. Nothing above ktl/os
// calls the operating system directly.

#include "ktl/core/Compiler.h"

#include <cstddef>
#include <execinfo.h>

namespace KTL::OS {

bool isDebuggerAttached();
void writeToDebugger(const char* text);
// Return addresses of the calling thread, innermost first, the first being the
// return address into the function that this is inlined into; returns the count.
ALWAYS_INLINE int captureReturnAddresses(void** buffer, int capacity)
{
    return capacity > 0 ? backtrace(buffer, capacity) : 0;
}
[[noreturn]] void terminateProcess(int exitStatus);

} // namespace KTL::OS
