#pragma once

// The heap's default block memory: the general allocator's aligned
// allocations, 16 KB blocks from the warm stock once it runs
// (heap/WarmBlockStock.h).

#include "heap/BlockMemoryAllocator.h"

namespace ZVN {

class FastMallocBlockAllocator final : public BlockMemoryAllocator {
public:
    FastMallocBlockAllocator() = default;
    ~FastMallocBlockAllocator() final;

    // Null when the alignment is not a power of two or memory runs out.
    void* allocateAligned(uint64_t alignment, uint64_t size) final;
    void freeAligned(void*) final;
    // "FastMalloc".
    void dump(PrintStream&) const final;
    void* allocate(uint64_t size) final;
    void free(void*) final;
    void* reallocate(void*, uint64_t size) final;
};

} // namespace ZVN
