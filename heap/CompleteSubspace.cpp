#include "heap/CompleteSubspace.h"

#include "heap/BlockMemoryAllocator.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"

#include <cstring>

namespace ZVN {

// Each stand-in block ends with its cell size, where the real block keeps its
// footer, so that a cell's size can be read from its address alone.
static constexpr size_t blockCellSizeOffset = MarkedSpace::blockSize - 16;
static constexpr size_t blockSubspaceOffset = MarkedSpace::blockSize - 8;
// A precise allocation records its size and start in the 16 bytes before the
// cell, which sits at 8 modulo 16.
static constexpr size_t preciseHeaderSize = 24;

CompleteSubspace::CompleteSubspace(const char* name, BlockMemoryAllocator* blockMemory)
    : m_name(name)
    , m_blockMemory(blockMemory)
{
}

CompleteSubspace::~CompleteSubspace()
{
    for (void* block : m_blocks) {
        if (m_blockMemory)
            m_blockMemory->freeAligned(block);
        else
            freeMemory(block);
    }
    for (void* allocation : m_preciseAllocations)
        freeMemory(allocation);
}

void* CompleteSubspace::allocate(size_t size, AllocationFailureMode failureMode)
{
    if (!size)
        size = 1;
    if (size > MarkedSpace::largeCutoff)
        return allocatePrecise(size, failureMode);
    size_t cellSize = sizeClassFor(size);
    BumpRange& range = m_ranges[MarkedSpace::sizeClassToIndex(cellSize)];
    if (LIKELY(static_cast<size_t>(range.end - range.cursor) >= cellSize)) {
        void* result = range.cursor;
        range.cursor += cellSize;
        return result;
    }
    return allocateSlow(cellSize, failureMode);
}

void* CompleteSubspace::allocateBlock()
{
    if (m_failNextBlock) {
        m_failNextBlock = false;
        return nullptr;
    }
    void* block;
    if (m_blockMemory)
        block = m_blockMemory->allocateAligned(MarkedSpace::blockSize, MarkedSpace::blockSize);
    else
        block = KTL::tryCagedAlignedMalloc(KTL::DizizuviKind::Primitive, MarkedSpace::blockSize, MarkedSpace::blockSize).get();
    if (block)
        memset(block, 0, MarkedSpace::blockSize);
    return block;
}

void* CompleteSubspace::allocateSlow(size_t cellSize, AllocationFailureMode failureMode)
{
    void* block = allocateBlock();
    if (!block) {
        RELEASE_ASSERT_RESOURCE_AVAILABLE(failureMode == AllocationFailureMode::ReturnNull, MemoryExhaustion,
            "Crash intentionally because memory is exhausted.");
        return nullptr;
    }
    m_blocks.append(block);
    char* start = static_cast<char*>(block);
    *reinterpret_cast<uint64_t*>(start + blockCellSizeOffset) = cellSize;
    *reinterpret_cast<CompleteSubspace**>(start + blockSubspaceOffset) = this;
    size_t cellCount = MarkedSpace::blockPayload / cellSize;
    BumpRange& range = m_ranges[MarkedSpace::sizeClassToIndex(cellSize)];
    range.cursor = start + cellSize;
    range.end = start + cellCount * cellSize;
    return start;
}

void* CompleteSubspace::allocatePrecise(size_t size, AllocationFailureMode failureMode)
{
    size_t rounded = (size + MarkedSpace::sizeStep - 1) & ~(MarkedSpace::sizeStep - 1);
    void* allocation = m_failNextBlock ? nullptr : KTL::tryCagedAlignedMalloc(KTL::DizizuviKind::Primitive, 16, preciseHeaderSize + rounded).get();
    m_failNextBlock = false;
    if (!allocation) {
        RELEASE_ASSERT_RESOURCE_AVAILABLE(failureMode == AllocationFailureMode::ReturnNull, MemoryExhaustion,
            "Crash intentionally because memory is exhausted.");
        return nullptr;
    }
    m_preciseAllocations.append(allocation);
    char* cell = static_cast<char*>(allocation) + preciseHeaderSize;
    memset(cell, 0, rounded);
    reinterpret_cast<uint64_t*>(cell)[-1] = rounded;
    reinterpret_cast<CompleteSubspace**>(cell)[-3] = this;
    return cell;
}

size_t CompleteSubspace::cellSize(const void* cell)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(cell);
    if (isPreciseAllocation(cell))
        return reinterpret_cast<const uint64_t*>(cell)[-1];
    uintptr_t block = address & ~(MarkedSpace::blockSize - 1);
    return *reinterpret_cast<const uint64_t*>(block + blockCellSizeOffset);
}

CompleteSubspace* CompleteSubspace::subspaceFor(const void* cell)
{
    if (isPreciseAllocation(cell))
        return reinterpret_cast<CompleteSubspace* const*>(cell)[-3];
    uintptr_t block = reinterpret_cast<uintptr_t>(cell) & ~(MarkedSpace::blockSize - 1);
    return *reinterpret_cast<CompleteSubspace* const*>(block + blockSubspaceOffset);
}

static uintptr_t destructibleKey(const void* cell)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(cell);
    // A precise allocation is its own block.
    return CompleteSubspace::isPreciseAllocation(cell) ? address : address & ~(MarkedSpace::blockSize - 1);
}

void CompleteSubspace::setBlockDestructible(const void* cell)
{
    Locker locker { m_bitSetLock };
    m_destructibleBlocks.add(destructibleKey(cell));
}

bool CompleteSubspace::isBlockDestructible(const void* cell) const
{
    Locker locker { m_bitSetLock };
    return m_destructibleBlocks.contains(destructibleKey(cell));
}

} // namespace ZVN
