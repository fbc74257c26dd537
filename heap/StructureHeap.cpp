#include "heap/StructureHeap.h"

#include "heap/HeapCrash.h"
#include "ktl/containers/BitVector.h"
#include "ktl/os/OSMemory.h"
#include "ktl/print/PrintStream.h"
#include "runtime/options/Options.h"

#include <bit>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include "ktl/threading/LeakCheckAtoms.h"
#include "ktl/threading/Thread.h"

#include <sanitizer/lsan_interface.h>
#endif

// Generated code reads the three words in this order.
static_assert(offsetof(KTL::Config, structureIDBase) == offsetof(KTL::Config, structureHeapBase) + 8);
static_assert(offsetof(KTL::Config, structureHeapSize) == offsetof(KTL::Config, structureHeapBase) + 16);

namespace ZVN {

namespace {

// The process-wide record of the region. The region's blocks are always
// handed out from the bit vector, never from an arena of the general
// allocator.
struct StructureHeap {
    Lock lock;
    uint8_t bitVectorMode { 1 };
    KTL::BitVector usedBlocks;
};

StructureHeap& structureHeap()
{
    alignas(StructureHeap) static unsigned char storage[sizeof(StructureHeap)];
    static StructureHeap* heap = new (storage) StructureHeap;
    return *heap;
}

constexpr unsigned maximumReservationAttempts = 8;

} // namespace

uint64_t structureHeapAddressSize()
{
    return uint64_t(4) << 30;
}

void reserveStructureHeap()
{
    // A second reservation would move the region under every ID handed out.
    RELEASE_ASSERT(!g_config.structureHeapBase);

    StructureHeap& heap = structureHeap();
    heap.usedBlocks.clearAll();

    uint64_t requested = Options::structureHeapSizeInKB()
        ? static_cast<uint64_t>(Options::structureHeapSizeInKB()) * 1024
        : structureHeapAddressSize();
    if (!std::has_single_bit(requested))
        crashWithReason(110);

    void* base = nullptr;
    uint64_t size = 0;
    for (unsigned attempt = 0; attempt < maximumReservationAttempts && !base; ++attempt) {
        size = requested >> attempt;
        base = SystemMemory::reserveAligned(size, size, nullptr, true, false);
    }
    if (!base || reinterpret_cast<uintptr_t>(base) % size)
        CRASH();

    uint64_t address = reinterpret_cast<uintptr_t>(base);
    g_config.structureHeapSize = size;
    g_config.structureHeapBase = address;
    g_config.structureIDBase = address & ~static_cast<uint64_t>(0xffffffff);

    heap.bitVectorMode = 1;
    heap.usedBlocks.set(0);

#if defined(__SANITIZE_ADDRESS__)
    // Structures hold the only pointers to their property tables, transition
    // tables and rare data. LeakSanitizer scans none of the OS layer's
    // reservations, so without this everything a process-lifetime VM's
    // structures reach would be reported as leaked at exit. It reads only
    // the region's readable pages: the committed blocks. The region is never
    // released, so it is never unregistered.
    __lsan_register_root_region(base, size);
    // Property tables hold their keys, atoms, only as packed addresses.
    KTL::keepAtomsVisibleToLeakCheckAtExit(KTL::Thread::current());
#endif
}

StructureBlockAllocator::~StructureBlockAllocator() = default;

void* StructureBlockAllocator::allocateAligned(uint64_t, uint64_t)
{
    StructureHeap& heap = structureHeap();
    uint64_t index;
    {
        Locker locker { heap.lock };
        index = heap.usedBlocks.findBit(0, false);
        if (g_config.structureHeapSize > structureHeapAddressSize())
            crashWithReason(193);
        if (index * structureBlockSize >= g_config.structureHeapSize)
            return nullptr;
#if defined(__SANITIZE_ADDRESS__)
        // Grown bits are kept behind a shifted pointer that LeakSanitizer
        // cannot follow; the record lives as long as the process.
        __lsan::ScopedDisabler disabler;
#endif
        heap.usedBlocks.set(index);
    }
    void* block = reinterpret_cast<void*>(g_config.structureHeapBase + index * structureBlockSize);
    if (!SystemMemory::setAccess(block, structureBlockSize, true, true))
        CRASH();
    return block;
}

void StructureBlockAllocator::freeAligned(void* block)
{
    // The address is checked before anything is decommitted, so that a bad
    // address never gives back memory that the region does not own.
    uint64_t address = reinterpret_cast<uintptr_t>(block);
    if (address < g_config.structureHeapBase || address - g_config.structureHeapBase >= g_config.structureHeapSize)
        crashWithReason(220);
    if (address % structureBlockSize)
        crashWithReason(221);

    SystemMemory::decommit(block, structureBlockSize);

    StructureHeap& heap = structureHeap();
    Locker locker { heap.lock };
    heap.usedBlocks.clear((address - g_config.structureHeapBase) / structureBlockSize);
}

void StructureBlockAllocator::dump(PrintStream& out) const
{
    out.print("Structure(", static_cast<const void*>(this), ")");
}

void* StructureBlockAllocator::allocate(uint64_t)
{
    return nullptr;
}

void StructureBlockAllocator::free(void*)
{
    crashWithReason(81);
}

void* StructureBlockAllocator::reallocate(void*, uint64_t)
{
    crashWithReason(87);
}

} // namespace ZVN
