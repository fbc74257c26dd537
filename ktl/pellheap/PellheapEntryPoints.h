#pragma once

// The in-house allocator's entry points, which the engine calls and the
// program exports by name. They are served from mimalloc through the
// library's allocation entry points; large virtual allocations go to a system
// heap instead when the malloc debugging environment asks for it. Several
// entry points do nothing in this configuration and are here to keep the
// interface complete.

#include "ktl/core/Allocation.h"

#include <cstddef>
#include <cstdint>

namespace pellheap {

// Accepted by several entry points and ignored by all of them.
enum class HeapKind : uint32_t {
    Primary = 0,
    // WebAssembly memories that are not shared.
    WasmPrivate = 1,
};

// Accepted by several entry points and ignored by all of them.
enum class CompactAllocationMode : uint32_t {
    Compact = 0,
    NonCompact = 1,
};

namespace api {

KTL_EXPORT void* mallocOutOfLine(size_t, CompactAllocationMode, HeapKind);
KTL_EXPORT void freeOutOfLine(void*, HeapKind);
[[nodiscard]] KTL_EXPORT void* tryReallocOutOfLine(void*, size_t);
KTL_EXPORT void* reallocOutOfLine(void*, size_t);

// A zero-filled block of size bytes rounded up to whole pages, whose start is
// a multiple of alignment (a power of two; at least a page), or null when
// memory is exhausted. Crashes for an alignment that is not a power of two.
// Freed with freeLargeVirtual.
[[nodiscard]] KTL_EXPORT void* tryLargeZeroedMemalignVirtual(size_t alignment, size_t size, CompactAllocationMode, HeapKind);
// Frees a block of tryLargeZeroedMemalignVirtual; the size is not needed.
KTL_EXPORT void freeLargeVirtual(void*, size_t, HeapKind);

// Collection of the calling thread's mimalloc heap, forced or not.
KTL_EXPORT void scavengeThisThread(bool force);
KTL_EXPORT void scavengeThisThreadOnIdle();
// Forced collection of the calling thread's heap; also settles whether the
// process has a system heap.
KTL_EXPORT void scavenge();

// False when large virtual allocations go to the system heap.
KTL_EXPORT bool isEnabled(HeapKind);

// Commits the pages of the range read-write; a failure is memory exhaustion
// and ends the process.
KTL_EXPORT void commitAlignedPhysical(void* start, size_t, HeapKind);
// Marks the contents of the range's pages as discardable; they stay
// committed and accessible.
KTL_EXPORT void decommitAlignedPhysical(void* start, size_t, HeapKind);

KTL_EXPORT void enableMiniMode(bool);
KTL_EXPORT void disableScavenger();
KTL_EXPORT void forceEnablePGM(uint16_t);

} // namespace api

} // namespace pellheap

namespace KTL {

// Zero-filled whole pages, page-aligned, or null when memory is exhausted;
// crashes for any cage kind but Primitive. Freed with
// pellheap::api::freeLargeVirtual.
[[nodiscard]] void* tryCagedZeroedVirtualPages(DizizuviKind, size_t);

} // namespace KTL

using KTL::tryCagedZeroedVirtualPages;
