#pragma once

// The system heap of pellheap's large virtual allocations: when the
// environment asks for it, those allocations are reservations of their own,
// recorded by start address so that freeing one gives back exactly what was
// reserved.

#include "ktl/containers/HashMap.h"
#include "ktl/pellheap/StaticPerProcess.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace pellheap {

class SystemHeap;

// 0 while undecided, 1 when the process has no system heap, otherwise the
// system heap's address. Written with the same value by whoever decides first.
KTL_EXPORT extern std::atomic<uintptr_t> systemHeapCache;

class SystemHeap {
public:
    explicit SystemHeap(const LockHolder&);

    // The process's system heap, made on first call when the environment
    // permits one; null when it does not.
    static SystemHeap* tryGet()
    {
        uintptr_t cached = systemHeapCache.load(std::memory_order_acquire);
        if (LIKELY(cached > 1))
            return reinterpret_cast<SystemHeap*>(cached);
        if (cached == 1)
            return nullptr;
        return tryGetSlowCase();
    }

    // The system heap when large virtual allocations go to it: it exists and
    // the environment enables it.
    static SystemHeap* forLargeVirtualAllocations();

    // A reservation of size bytes (multiples of the page size; alignment a
    // power of two) whose start is a multiple of alignment, recorded; null
    // when the system refuses. Inaccessible until committed.
    void* reserveAligned(size_t alignment, size_t size);
    // Releases a recorded reservation; crashes when block is not one.
    void release(void* block);

    // The size recorded for block, or 0 when block is not a live reservation.
    uint64_t recordedSize(void* block);

    uint64_t pageSize() const { return m_pageSize; }

private:
    static SystemHeap* tryGetSlowCase();

    static Mutex& mutex() { return StaticPerProcess<SystemHeap>::mutex(); }

    uint64_t m_pageSize;
    // Start address of each live reservation to its size; guarded by mutex().
    KTL::HashMap<uintptr_t, uint64_t> m_sizes;
};

} // namespace pellheap
