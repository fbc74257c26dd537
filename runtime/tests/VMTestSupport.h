#pragma once

// For tests that construct VMs of their own in a child process: the engine's
// initialisation with the given options in the environment (collections
// off), then a default VM, whose reference the caller holds.

#include "runtime/vm/Initialization.h"
#include "runtime/vm/VM.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace ZVN {

inline VM& constructVMWithOptions(std::initializer_list<std::pair<const char*, const char*>> options)
{
    setenv("ZVN_useGC", "false", 1);
    for (auto& [name, value] : options)
        setenv(name, value, 1);
    initialize();
    return *VM::create(VMType::Default, HeapType::Small, nullptr, nullptr);
}

} // namespace ZVN
