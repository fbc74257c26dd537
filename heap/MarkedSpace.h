#pragma once

// The marked space: the part of a heap that owns its marked blocks, their
// versions and their directories, and the process-wide table of size classes
// that maps every cell size up to largeCutoff to the class that serves it.

#include "ktl/core/Compiler.h"
#include "ktl/containers/Vector.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

// The version of a block's mark bits or newly-allocated bits. 0 is the null
// version of fresh blocks, 2 the first version of a space; after 0xffffffff
// comes 2 again, so 0 and 1 never recur.
using HeapVersion = uint32_t;
constexpr HeapVersion nullVersion = 0;
constexpr HeapVersion initialVersion = 2;

ALWAYS_INLINE constexpr HeapVersion nextVersion(HeapVersion version)
{
    ++version;
    if (version == nullVersion)
        version = initialVersion;
    return version;
}

class MarkedSpace {
public:
    static constexpr size_t atomSize = 16;
    static constexpr size_t sizeStep = atomSize;
    static constexpr size_t blockSize = 16384;
    static constexpr size_t blockHeaderSize = 304;
    static constexpr size_t blockPayload = blockSize - blockHeaderSize;
    // Sizes up to this one are always classes: every multiple of sizeStep.
    static constexpr size_t preciseCutoff = 80;
    // The largest cell served by blocks: half a block's payload, rounded down
    // to the size step. Larger cells are precise allocations.
    static constexpr size_t largeCutoff = (blockPayload / 2) & ~(sizeStep - 1);
    static constexpr size_t numSizeClasses = largeCutoff / sizeStep + 1;

    // The entry of sizeClassTable for a request of size bytes (1 to largeCutoff).
    static ALWAYS_INLINE constexpr size_t sizeClassToIndex(size_t size) { return (size + sizeStep - 1) / sizeStep; }
    static ALWAYS_INLINE constexpr size_t indexToSizeClass(size_t index) { return index * sizeStep; }

    // The size classes under the current options, ascending. Prints how they
    // were chosen when dumpSizeClasses holds.
    static Vector<size_t> computeSizeClasses();
    // Fills sizeClassTable once per process; later calls return at once. Run
    // by the heap's construction, before any allocation.
    static void buildSizeClassTable();
};

static_assert(MarkedSpace::blockPayload == 16080);
static_assert(MarkedSpace::largeCutoff == 8032);
static_assert(MarkedSpace::numSizeClasses == 503);

// Entry i is the size class that serves requests of up to 16 x i bytes; read
// only once buildSizeClassTable has run.
extern uint32_t sizeClassTable[MarkedSpace::numSizeClasses];

// The size class that serves a request of size bytes (1 to largeCutoff).
ALWAYS_INLINE uint32_t sizeClassFor(size_t size)
{
    return sizeClassTable[MarkedSpace::sizeClassToIndex(size)];
}

} // namespace ZVN
