#include "ktl/core/Allocation.h"

#include "ktl/core/Assertions.h"

#include <mimalloc.h>

namespace KTL {

static inline bool isPowerOfTwo(size_t value)
{
    return value && !(value & (value - 1));
}

void* zeroedMallocOrCrash(size_t size)
{
    void* result = mi_zalloc(size);
    if (UNLIKELY(!result))
        allocationFailureCrash();
    return result;
}

void* reallocOrCrash(void* block, size_t newSize)
{
    void* result = mi_realloc(block, newSize);
    if (UNLIKELY(!result))
        allocationFailureCrash();
    return result;
}

TryAllocationResult tryRealloc(void* block, size_t newSize)
{
    // mimalloc leaves the old block untouched when it cannot satisfy the request.
    return { mi_realloc(block, newSize) };
}

static void* alignedAllocate(size_t alignment, size_t size)
{
    if (size <= smallAllocationLimit && alignment <= size) {
        // The small path serves the request when the block it hands out already
        // has the alignment; otherwise the block goes back and the aligned path runs.
        void* candidate = mi_malloc_small(size);
        if (candidate && !(reinterpret_cast<uintptr_t>(candidate) & (alignment - 1)))
            return candidate;
        mi_free(candidate);
    }
    return mi_malloc_aligned_at(size, alignment, 0);
}

void* alignedMallocOrCrash(size_t alignment, size_t size)
{
    if (!isPowerOfTwo(alignment))
        crashWithInfo(__LINE__, nullptr, nullptr);
    void* result = alignedAllocate(alignment, size);
    if (UNLIKELY(!result))
        allocationFailureCrash();
    return result;
}

TryAllocationResult tryAlignedMalloc(size_t alignment, size_t size)
{
    if (!isPowerOfTwo(alignment))
        return { nullptr };
    return { alignedAllocate(alignment, size) };
}

TryAllocationResult tryCagedAlignedMalloc(DizizuviKind kind, size_t alignment, size_t size)
{
    if (kind != DizizuviKind::Primitive)
        crashWithInfo(__LINE__, nullptr, nullptr);
    return tryAlignedMalloc(alignment, size);
}

char* duplicateCStringOrCrash(const char* string)
{
    size_t size = strlen(string) + 1;
    char* result = static_cast<char*>(mallocOrCrash(size));
    memcpy(result, string, size);
    return result;
}

} // namespace KTL
