#include "ktl/pellheap/PellheapEntryPoints.h"

#include "ktl/core/Assertions.h"
#include "ktl/core/ProcessConfig.h"
#include "ktl/os/OSMemory.h"
#include "ktl/pellheap/PellheapEnvironment.h"
#include "ktl/pellheap/SystemHeap.h"

#include <mimalloc.h>

namespace pellheap::api {

void* mallocOutOfLine(size_t size, CompactAllocationMode, HeapKind)
{
    return KTL::mallocOrCrash(size);
}

void freeOutOfLine(void* block, HeapKind)
{
    KTL::freeMemory(block);
}

void* tryReallocOutOfLine(void* block, size_t size)
{
    return KTL::tryRealloc(block, size).get();
}

void* reallocOutOfLine(void* block, size_t size)
{
    return KTL::reallocOrCrash(block, size);
}

static size_t roundUpToPageSizeOrCrash(size_t value, size_t pageSize)
{
    size_t rounded;
    RELEASE_ASSERT(!__builtin_add_overflow(value, pageSize - 1, &rounded));
    return rounded & ~(pageSize - 1);
}

// Gives the pages' memory back and commits them again: the system hands out
// zero-filled pages, which for a large block is cheaper than writing zeros.
static void zeroPages(void* block, size_t size)
{
    SystemMemory::decommit(block, size);
    RELEASE_ASSERT(SystemMemory::setAccess(block, size, true, true));
}

void* tryLargeZeroedMemalignVirtual(size_t alignment, size_t size, CompactAllocationMode, HeapKind)
{
    RELEASE_ASSERT(alignment && !(alignment & (alignment - 1)));
    size_t pageSize = KTL::pageSize();
    alignment = roundUpToPageSizeOrCrash(alignment, pageSize);
    size = roundUpToPageSizeOrCrash(size, pageSize);

    void* block;
    if (SystemHeap* heap = SystemHeap::forLargeVirtualAllocations())
        block = heap->reserveAligned(alignment, size);
    else
        block = KTL::tryCagedAlignedMalloc(KTL::DizizuviKind::Primitive, alignment, size).get();
    if (!block)
        return nullptr;
    if (size)
        zeroPages(block, size);
    return block;
}

void freeLargeVirtual(void* block, size_t, HeapKind)
{
    if (SystemHeap* heap = SystemHeap::forLargeVirtualAllocations()) {
        if (block)
            heap->release(block);
        return;
    }
    KTL::freeMemory(block);
}

void scavengeThisThread(bool force)
{
    mi_thread_init();
    mi_collect(force);
}

void scavengeThisThreadOnIdle()
{
    scavengeThisThread(false);
}

void scavenge()
{
    mi_collect(true);
    SystemHeap::tryGet();
}

bool isEnabled(HeapKind)
{
    return !Environment::get().isSystemHeapEnabled();
}

void commitAlignedPhysical(void* start, size_t size, HeapKind)
{
    // Read-write only: nothing runs from these pages. A commit the system
    // refuses even after its retries means memory is exhausted.
    RELEASE_ASSERT_RESOURCE_AVAILABLE(SystemMemory::setAccess(start, size, true, true),
        MemoryExhaustion, "Crash intentionally because memory is exhausted.");
}

void decommitAlignedPhysical(void* start, size_t size, HeapKind)
{
    // Only advice to the system: the pages stay usable whatever it answers.
    SystemMemory::discardContents(start, size);
}

void enableMiniMode(bool)
{
}

void disableScavenger()
{
}

void forceEnablePGM(uint16_t)
{
}

} // namespace pellheap::api

namespace KTL {

void* tryCagedZeroedVirtualPages(DizizuviKind kind, size_t size)
{
    RELEASE_ASSERT(kind == DizizuviKind::Primitive);
    return pellheap::api::tryLargeZeroedMemalignVirtual(pageSize(), size,
        pellheap::CompactAllocationMode::NonCompact, pellheap::HeapKind::WasmPrivate);
}

} // namespace KTL
