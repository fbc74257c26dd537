#pragma once

#include "heap/HeapCrash.h"
#include "heap/StructureHeap.h"
#include "runtime/options/Options.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace ZVN {

// Options as the engine's initialisation leaves them, environment included.
inline void initializeOptionsForTesting()
{
    g_config.environmentOptionsDisabled = 0;
    Options::initialize();
}

// Reserves the structure region with the size the environment asks for, as
// the engine's start does once per process: only a child process may call it.
inline void reserveStructureHeapOfKB(const char* kilobytes)
{
    setenv("ZVN_structureHeapSizeInKB", kilobytes, 1);
    initializeOptionsForTesting();
    reserveStructureHeap();
}

inline void printCrashReason(int reason)
{
    fprintf(stderr, "crash reason %d\n", reason);
}

inline std::string crashReasonPattern(int reason)
{
    return "crash reason " + std::to_string(reason) + "\n";
}

} // namespace ZVN

// The statement must end the process through the numbered crash path with
// exactly this reason.
#define EXPECT_CRASH_REASON(statement, reason)                            \
    EXPECT_EXIT({                                                         \
        ::ZVN::setCrashReasonObserverForTesting(::ZVN::printCrashReason); \
        statement;                                                        \
    },                                                                    \
        ::testing::KilledBySignal(SIGABRT), ::ZVN::crashReasonPattern(reason))
