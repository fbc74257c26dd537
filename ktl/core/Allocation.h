#pragma once

// The allocation entry points of the whole program. Every ordinary entry point
// either succeeds or ends the process in place; callers that can cope with
// failure use a try form and test the result.

#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The few mimalloc entry points expanded at allocation sites, declared here so
// that this header, included almost everywhere, stays light; the rest of
// mimalloc is called from Allocation.cpp.
extern "C" {
__attribute__((malloc, alloc_size(1))) void* mi_malloc(size_t) noexcept;
__attribute__((malloc, alloc_size(1))) void* mi_malloc_small(size_t) noexcept;
void mi_free(void*) noexcept;
}

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
// The thread sanitizer cannot see mimalloc hand a block on between threads (the
// new owner's writes look like races); LeakSanitizer does not scan mimalloc's
// memory for pointers, and AddressSanitizer does not poison its blocks. Under
// either, the entry points use the C library's allocator, which they watch.
#include <cstdlib>
#define KTL_SYSTEM_ALLOCATOR 1
#else
#define KTL_SYSTEM_ALLOCATOR 0
#endif

namespace KTL {

struct [[nodiscard]] TryAllocationResult {
    void* pointer { nullptr };
    void* get() const { return pointer; }
    explicit operator bool() const { return pointer; }
};

// The one cage the caged entry points know.
enum class DizizuviKind : uint32_t {
    Primitive = 0,
    NumberOfKinds = 1,
};

constexpr size_t smallAllocationLimit = 1024;

// Stores to 0xbbadbeef and executes the undefined-instruction trap, so that a
// crash dump shows the fault at a recognisable address. Expanded inline at
// every allocation site.
[[noreturn]] ALWAYS_INLINE void allocationFailureCrash()
{
    *reinterpret_cast<volatile uint32_t*>(static_cast<uintptr_t>(0xbbadbeef)) = 0;
    __builtin_trap();
}

ALWAYS_INLINE void* allocateRaw(size_t size)
{
#if KTL_SYSTEM_ALLOCATOR
    return malloc(size ? size : 1);
#else
    // Small requests take mimalloc's small-object path on the calling thread's
    // heap; the rest go to the generic path.
    if (LIKELY(size <= smallAllocationLimit))
        return mi_malloc_small(size);
    return mi_malloc(size);
#endif
}

ALWAYS_INLINE void* mallocOrCrash(size_t size)
{
    void* result = allocateRaw(size);
    if (UNLIKELY(!result))
        allocationFailureCrash();
    return result;
}

ALWAYS_INLINE TryAllocationResult tryMalloc(size_t size)
{
    return { allocateRaw(size) };
}

void* zeroedMallocOrCrash(size_t);
void* reallocOrCrash(void*, size_t);
TryAllocationResult tryRealloc(void*, size_t);
void* alignedMallocOrCrash(size_t alignment, size_t);
// Null when the alignment is not a power of two or memory runs out.
TryAllocationResult tryAlignedMalloc(size_t alignment, size_t);
TryAllocationResult tryCagedAlignedMalloc(DizizuviKind, size_t alignment, size_t);
char* duplicateCStringOrCrash(const char*);
// How many bytes a block from these entry points can hold: its size class,
// at least the size asked for.
size_t usableAllocationSize(void*);

ALWAYS_INLINE void freeMemory(void* block)
{
#if KTL_SYSTEM_ALLOCATOR
    free(block);
#else
    mi_free(block);
#endif
}

// Gives a class allocation through the entry points above.
#define KTL_MAKE_FAST_ALLOCATED                                              \
public:                                                                      \
    void* operator new(size_t, void* placement) { return placement; }        \
    void* operator new(size_t size) { return ::KTL::mallocOrCrash(size); }   \
    void operator delete(void* p) { ::KTL::freeMemory(p); }                  \
    void* operator new[](size_t size) { return ::KTL::mallocOrCrash(size); } \
    void operator delete[](void* p) { ::KTL::freeMemory(p); }                \
    using KtlFastAllocated = int;                                            \
                                                                             \
private:                                                                     \
    using KtlFastAllocatedEndMacro = int

} // namespace KTL

using KTL::alignedMallocOrCrash;
using KTL::duplicateCStringOrCrash;
using KTL::freeMemory;
using KTL::mallocOrCrash;
using KTL::reallocOrCrash;
using KTL::tryAlignedMalloc;
using KTL::tryCagedAlignedMalloc;
using KTL::tryMalloc;
using KTL::tryRealloc;
using KTL::zeroedMallocOrCrash;
