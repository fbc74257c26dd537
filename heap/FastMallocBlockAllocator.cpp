#include "heap/FastMallocBlockAllocator.h"

#include "heap/WarmBlockStock.h"
#include "ktl/core/Allocation.h"
#include "ktl/print/PrintStream.h"

namespace ZVN {

FastMallocBlockAllocator::~FastMallocBlockAllocator() = default;

void* FastMallocBlockAllocator::allocateAligned(uint64_t alignment, uint64_t size)
{
    if (void* warm = WarmBlockStock::singleton().take(alignment, size))
        return warm;
    return KTL::tryAlignedMalloc(alignment, size).get();
}

void FastMallocBlockAllocator::freeAligned(void* block)
{
    freeMemory(block);
}

void FastMallocBlockAllocator::dump(PrintStream& out) const
{
    out.print("FastMalloc");
}

void* FastMallocBlockAllocator::allocate(uint64_t size)
{
    return tryMalloc(size).get();
}

void FastMallocBlockAllocator::free(void* pointer)
{
    freeMemory(pointer);
}

void* FastMallocBlockAllocator::reallocate(void* pointer, uint64_t size)
{
    return tryRealloc(pointer, size).get();
}

} // namespace ZVN
