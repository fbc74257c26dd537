#pragma once

#include "assembler/ExecutableAllocator.h"
#include "runtime/options/Options.h"

namespace ZVN {

// The process's executable pool for tests that link code: 16 MiB, reserved on
// first use. Tests that need another reservation run in a death-test child.
inline void ensureExecutablePool()
{
    if (ExecutableAllocator::pool())
        return;
    Options::jitMemoryReservationSize() = 16 * 1024 * 1024;
    ExecutableAllocator::initialize();
}

} // namespace ZVN
