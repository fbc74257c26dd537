#pragma once

// pellheap's environment: whether the malloc debugging environment variables
// ask for large virtual allocations to go to the system heap instead, read
// once per process.

#include "ktl/pellheap/StaticPerProcess.h"

namespace pellheap {

class Environment {
public:
    // Reads the environment variables; the caller holds the mutex of the
    // process's environment storage.
    KTL_EXPORT explicit Environment(const LockHolder&);

    // The process's environment, read on first use.
    static Environment& get() { return *StaticPerProcess<Environment>::get(); }

    // Whether the system heap object may be made at all.
    bool isSystemHeapPermitted() const { return m_systemHeapPermitted; }
    // Whether large virtual allocations go to the system heap.
    bool isSystemHeapEnabled() const { return m_systemHeapEnabled; }

private:
    bool m_systemHeapPermitted;
    bool m_systemHeapEnabled;
};

} // namespace pellheap
