#pragma once

// The process-wide manager of array-buffer and WebAssembly memory
// reservations; the WebAssembly fault handler asks it whether a faulting
// address lies in any of them.
//
// Stand-in until buffer memories exist: it reserves nothing, and its table of
// reservations holds only what tests note in it.

#include "ktl/containers/Vector.h"
#include "ktl/threading/Lock.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class BufferMemoryManager {
public:
    static BufferMemoryManager& shared();

    // Whether address lies in [start, start + size) of a reservation. Takes
    // the manager's lock; allocates nothing.
    bool containsAddress(const void* address);

    KTL::Lock& getLock() { return m_lock; }

    void noteReservation(const void* start, size_t size);
    void forgetReservation(const void* start);

private:
    BufferMemoryManager() = default;

    struct Reservation {
        uintptr_t start;
        uintptr_t end;
    };

    KTL::Lock m_lock;
    KTL::Vector<Reservation> m_reservations;
};

} // namespace ZVN
