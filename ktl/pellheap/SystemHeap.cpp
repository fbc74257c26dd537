#include "ktl/pellheap/SystemHeap.h"

#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/os/OSMemory.h"
#include "ktl/pellheap/PellheapEnvironment.h"

namespace pellheap {

std::atomic<uintptr_t> systemHeapCache { 0 };

SystemHeap::SystemHeap(const LockHolder&)
    : m_pageSize(KTL::pageSize())
{
}

SystemHeap* SystemHeap::tryGetSlowCase()
{
    if (!Environment::get().isSystemHeapPermitted()) {
        systemHeapCache.store(1, std::memory_order_release);
        return nullptr;
    }
    SystemHeap* heap = StaticPerProcess<SystemHeap>::get();
    RELEASE_ASSERT(heap);
    systemHeapCache.store(reinterpret_cast<uintptr_t>(heap), std::memory_order_release);
    return heap;
}

SystemHeap* SystemHeap::forLargeVirtualAllocations()
{
    SystemHeap* heap = tryGet();
    if (heap && Environment::get().isSystemHeapEnabled())
        return heap;
    return nullptr;
}

void* SystemHeap::reserveAligned(size_t alignment, size_t size)
{
    // A zero-size block still keeps a page, so that its address stays its own
    // until it is freed and cannot be handed out twice.
    size_t reservedSize = size ? size : m_pageSize;
    size_t totalSize;
    if (__builtin_add_overflow(alignment, reservedSize, &totalSize))
        return nullptr;
    void* reservation = SystemMemory::reserveAligned(totalSize, m_pageSize, nullptr, true, true);
    if (!reservation)
        return nullptr;

    // Keep the aligned part; give back what lies before and after it.
    uintptr_t base = reinterpret_cast<uintptr_t>(reservation);
    uintptr_t end = base + totalSize;
    uintptr_t start = (base + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
    RELEASE_ASSERT(start >= base && start <= end && end - start >= reservedSize);
    SystemMemory::releaseReservation(reservation, start - base);
    SystemMemory::releaseReservation(reinterpret_cast<void*>(start + reservedSize), end - (start + reservedSize));

    LockHolder lock(mutex());
    RELEASE_ASSERT(m_sizes.add(start, reservedSize).isNewEntry);
    return reinterpret_cast<void*>(start);
}

void SystemHeap::release(void* block)
{
    uint64_t size;
    {
        LockHolder lock(mutex());
        auto entry = m_sizes.find(reinterpret_cast<uintptr_t>(block));
        RELEASE_ASSERT(entry != m_sizes.end());
        size = entry->value;
        m_sizes.remove(entry);
    }
    SystemMemory::releaseReservation(block, size);
}

uint64_t SystemHeap::recordedSize(void* block)
{
    LockHolder lock(mutex());
    return m_sizes.get(reinterpret_cast<uintptr_t>(block));
}

} // namespace pellheap
