#pragma once

// For tests that construct VMs of their own in a child process: the engine's
// initialisation with the given options in the environment (collections
// off), then a default VM, whose reference the caller holds.

#include "runtime/options/Options.h"
#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>

// A check inside such a child: a failure prints its text and exits 1, which
// the parent's exit-status expectation reports.
#define CHECK(condition)                                       \
    do {                                                       \
        if (!(condition)) {                                    \
            fprintf(stderr, "check failed: %s\n", #condition); \
            exit(1);                                           \
        }                                                      \
    } while (0)

namespace ZVN {

inline VM& constructVMWithOptions(std::initializer_list<std::pair<const char*, const char*>> options)
{
    setenv("ZVN_useGC", "false", 1);
    for (auto& [name, value] : options)
        setenv(name, value, 1);
    initialize();
    return *VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
}

// A VM whose heap collects, whatever useGC says at the moment, for a suite
// that keeps it to the end of the process and runs real collections.
inline VM* createCollectingVM()
{
    bool saved = Options::useGC();
    Options::useGC() = true;
    VM* created = VM::create().release();
    Options::useGC() = saved;
    return created;
}

} // namespace ZVN
