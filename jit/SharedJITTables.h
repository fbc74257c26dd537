#pragma once

// The VM's two tables of JIT code that access sites share: inline-cache
// handler records by the case they serve, and generated stub routines by
// the access cases they were compiled for, so that sites with the same case
// link to one copy. Made with the VM when the JIT is in use.
//
// Stand-in until the inline-cache compiler exists: nothing adds entries, so
// both tables stay empty.

#include "ktl/containers/HashMap.h"
#include "ktl/core/Allocation.h"

#include <cstdint>

namespace ZVN {

class SharedJITHandlerTable {
    KTL_MAKE_FAST_ALLOCATED;

public:
    unsigned size() const { return m_handlers.size(); }

private:
    HashMap<uint64_t, void*> m_handlers;
};

class SharedJITStubTable {
    KTL_MAKE_FAST_ALLOCATED;

public:
    unsigned size() const { return m_stubs.size(); }

private:
    HashMap<uint64_t, void*> m_stubs;
};

} // namespace ZVN
