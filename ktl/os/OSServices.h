#pragma once

// The operating-system layer of the foundation library. Nothing above ktl/os
// calls the operating system directly.

#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <execinfo.h>

namespace KTL::OS {

bool isDebuggerAttached();
// Whether the system has a channel for text sent to an attached debugger. It
// has none here: standard error carries all diagnostics.
constexpr bool hasDebuggerOutput = false;
void writeToDebugger(const char* text);
// Return addresses of the calling thread, innermost first, the first being the
// return address into the function that this is inlined into; returns the count.
ALWAYS_INLINE int captureReturnAddresses(void** buffer, int capacity)
{
    return capacity > 0 ? backtrace(buffer, capacity) : 0;
}
[[noreturn]] void terminateProcess(int exitStatus);

size_t systemPageSize();

// The id of this process.
int32_t currentProcessID();
// The lowest address the system lets a process map.
uint64_t minimumMappingAddress();
// Fills the buffer from the system's random source; ends the process if the
// source fails.
void systemRandomBytes(void* buffer, size_t length);

} // namespace KTL::OS
