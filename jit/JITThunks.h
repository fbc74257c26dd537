#pragma once

// The VM's cache of generated thunks: common thunks made ahead of use, the
// host-function executables and the internal-function trampolines. Also the
// type of the VM's two shared JIT tables (inline-cache handler code and stub
// code).
//
// Stand-in until the JIT infrastructure exists: an empty record, made only
// with useJIT; it generates no thunk and holds no executable memory.

#include "ktl/core/Allocation.h"

namespace ZVN {

class VM;

class JITThunks {
    KTL_MAKE_FAST_ALLOCATED;

public:
    JITThunks() = default;
    JITThunks(const JITThunks&) = delete;
    JITThunks& operator=(const JITThunks&) = delete;

    // Generates the common thunks ahead of use.
    void preinitializeThunks(VM&) { }
};

} // namespace ZVN
