#pragma once

// The structure region: one range of address space, reserved once per process
// and aligned to its own power-of-two size of at most 4 GiB, that holds every
// Structure. The low 32 bits of a structure's address are its ID; decoding
// adds the region's high bits back (g_config.structureIDBase).
//
// The region is handed out in 16 KB blocks, lowest free block first, tracked
// by a bit vector. Block 0 is never handed out, so no ID is 0.

#include "heap/BlockMemoryAllocator.h"
#include "ktl/core/Compiler.h"
#include "ktl/core/Config.h"

#include <cstdint>

namespace ZVN {

constexpr uint64_t structureBlockSize = 16384;

// The largest structure region: 4 GiB.
uint64_t structureHeapAddressSize();

// Reserves the region: the size of the option structureHeapSizeInKB (4 GiB
// when 0; a size that is not a power of two ends the process), halved up to
// seven times while the system refuses. Called once, by the engine's
// initialisation, before any VM exists.
void reserveStructureHeap();

// A structure's address from its ID; bit 0 of the ID (a nuked ID) is ignored.
ALWAYS_INLINE uintptr_t structureAddressFromID(uint32_t id)
{
    return static_cast<uintptr_t>(g_config.structureIDBase + (id & ~static_cast<uint32_t>(1)));
}

// The ID of a structure in the region: its address's low 32 bits.
ALWAYS_INLINE uint32_t structureIDFromAddress(const void* structure)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(structure));
}

// The block memory of a heap's structure spaces. Alignment and size requests
// are ignored: every block is 16 KB aligned to 16 KB, committed read-write.
class StructureBlockAllocator final : public BlockMemoryAllocator {
public:
    StructureBlockAllocator() = default;
    ~StructureBlockAllocator() final;

    // Null when the region has no free block.
    void* allocateAligned(uint64_t alignment, uint64_t size) final;
    void freeAligned(void*) final;
    // "Structure(0x...)".
    void dump(PrintStream&) const final;
    // Plain memory never comes from the region: null.
    void* allocate(uint64_t size) final;
    // No caller may free or reallocate plain memory here: both crash.
    void free(void*) final;
    void* reallocate(void*, uint64_t size) final;
};

} // namespace ZVN
