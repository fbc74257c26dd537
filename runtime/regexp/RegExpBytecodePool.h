#pragma once

// Where compiled patterns' bytecode lives: a chain of segments bump-allocated
// in order. Segments are carved from reservations of the system; the first
// segment of a reservation owns it (a non-zero reservation size), the later
// ones live inside it. Bytecode is never freed one pattern at a time: once
// every pattern's compiled code is dropped, shrink() rewinds the segments of
// the first reservation and gives every later reservation back.

#include "ktl/core/Allocation.h"
#include "ktl/threading/Lock.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class RegExpBytecodePool {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr size_t segmentSize = 64 * 1024;
    static constexpr size_t reservationSize = 16 * segmentSize;

    struct Segment {
        uint8_t* cursor;
        uint8_t* start;
        Segment* next;
        uint8_t* end;
        void* reservation;
        // 0 for a segment inside an earlier segment's reservation.
        size_t reservationSize;
    };

    RegExpBytecodePool() = default;
    ~RegExpBytecodePool();
    RegExpBytecodePool(const RegExpBytecodePool&) = delete;
    RegExpBytecodePool& operator=(const RegExpBytecodePool&) = delete;

    // size bytes, 8-aligned. A request larger than a segment gets a segment
    // of its size, in a reservation of its own when the newest one has no
    // room left for it.
    void* allocate(size_t size);
    void shrink();

    const Segment* head() const { return m_head; }
    unsigned segmentCount() const;
    unsigned reservationCount() const;

private:
    Segment* makeSegment(size_t dataSize);
    static void releaseReservationsFrom(Segment*);

    Lock m_lock;
    Segment* m_head { nullptr };
    // The segment allocations bump in; later segments in the chain are
    // rewound ones waiting for reuse.
    Segment* m_current { nullptr };
    // The unused rest of the newest reservation.
    uint8_t* m_reservationCursor { nullptr };
    uint8_t* m_reservationEnd { nullptr };
};

} // namespace ZVN
