#include "ktl/core/Allocation.h"

#include "ktl/core/Assertions.h"

#include <bit>
#include <malloc.h>
#include <mimalloc.h>

namespace KTL {

#if KTL_SYSTEM_ALLOCATOR
static void* zeroedAllocate(size_t size)
{
    return calloc(1, size ? size : 1);
}
static void* reallocate(void* block, size_t size) { return realloc(block, size ? size : 1); }
static void* smallAllocate(size_t size) { return malloc(size); }
static void releaseBlock(void* block) { free(block); }
static size_t usableSize(void* block) { return malloc_usable_size(block); }
static void* alignedAllocateLarge(size_t size, size_t alignment)
{
    // The C library wants a size that is a multiple of the alignment.
    size_t rounded = (size + alignment - 1) & ~(alignment - 1);
    return rounded >= size ? aligned_alloc(alignment, rounded ? rounded : alignment) : nullptr;
}
#else
static void* zeroedAllocate(size_t size)
{
    return mi_zalloc(size);
}
static void* reallocate(void* block, size_t size) { return mi_realloc(block, size); }
static void* smallAllocate(size_t size) { return mi_malloc_small(size); }
static void releaseBlock(void* block) { mi_free(block); }
static size_t usableSize(void* block) { return mi_usable_size(block); }
static void* alignedAllocateLarge(size_t size, size_t alignment) { return mi_malloc_aligned_at(size, alignment, 0); }
#endif

void* zeroedMallocOrCrash(size_t size)
{
    void* result = zeroedAllocate(size);
    if (UNLIKELY(!result))
        allocationFailureCrash();
    return result;
}

void* reallocOrCrash(void* block, size_t newSize)
{
    void* result = reallocate(block, newSize);
    if (UNLIKELY(!result))
        allocationFailureCrash();
    return result;
}

size_t usableAllocationSize(void* block)
{
    return usableSize(block);
}

TryAllocationResult tryRealloc(void* block, size_t newSize)
{
    // mimalloc leaves the old block untouched when it cannot satisfy the request.
    return { reallocate(block, newSize) };
}

static void* alignedAllocate(size_t alignment, size_t size)
{
    if (size <= smallAllocationLimit && alignment <= size) {
        // The small path serves the request when the block it hands out already
        // has the alignment; otherwise the block goes back and the aligned path runs.
        void* candidate = smallAllocate(size);
        if (candidate && !(reinterpret_cast<uintptr_t>(candidate) & (alignment - 1)))
            return candidate;
        releaseBlock(candidate);
    }
    return alignedAllocateLarge(size, alignment);
}

void* alignedMallocOrCrash(size_t alignment, size_t size)
{
    if (!std::has_single_bit(alignment))
        crashWithInfo(__LINE__, nullptr, nullptr);
    void* result = alignedAllocate(alignment, size);
    if (UNLIKELY(!result))
        allocationFailureCrash();
    return result;
}

TryAllocationResult tryAlignedMalloc(size_t alignment, size_t size)
{
    if (!std::has_single_bit(alignment))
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
