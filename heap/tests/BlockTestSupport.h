#pragma once

#include "heap/BlockDirectory.h"
#include "heap/CellSweeper.h"
#include "heap/FastMallocBlockAllocator.h"
#include "heap/Heap.h"
#include "heap/LocalAllocator.h"
#include "heap/MarkedBlock.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/MarkedSpace.h"
#include "heap/Subspace.h"
#include "heap/tests/HeapTestSupport.h"

#include <memory>
#include <optional>
#include <vector>

namespace ZVN {

// A subspace that records the directory hooks it receives.
class RecordingSubspace final : public Subspace {
public:
    using Subspace::Subspace;
    void didResizeBits(unsigned capacity) final { resizes.push_back(capacity); }
    void didRemoveBlock(unsigned index) final { removedIndices.push_back(index); }
    std::vector<unsigned> resizes;
    std::vector<unsigned> removedIndices;
};

// Destroys nothing but sweeps like every cell sweeper.
class PlainCellSweeper final : public CellSweeper {
public:
    PlainCellSweeper()
        : CellSweeper({ DestructionMode::NeedsDestruction, HeapCellKind::JSCell })
    {
    }
    void sweepBlock(MarkedBlock::Handle& handle, FreeList* freeList) final
    {
        handle.sweepCells(freeList, [](HeapCell*) {});
    }
};

// Block memory that hands out a fixed number of blocks, then none; its
// other memory fails when told to.
class LimitedBlockMemory final : public BlockMemoryAllocator {
public:
    explicit LimitedBlockMemory(unsigned blocks)
        : m_blocksLeft(blocks)
    {
    }
    void* allocateAligned(uint64_t alignment, uint64_t size) final
    {
        if (!m_blocksLeft)
            return nullptr;
        --m_blocksLeft;
        return m_memory.allocateAligned(alignment, size);
    }
    void freeAligned(void* memory) final { m_memory.freeAligned(memory); }
    void dump(PrintStream& out) const final { out.print("Limited"); }
    void* allocate(uint64_t size) final { return failOthers ? nullptr : m_memory.allocate(size); }
    void free(void* memory) final { m_memory.free(memory); }
    void* reallocate(void* memory, uint64_t size) final { return failOthers ? nullptr : m_memory.reallocate(memory, size); }

    bool failOthers { false };

private:
    FastMallocBlockAllocator m_memory;
    unsigned m_blocksLeft;
};

// A heap with the default options, and the subspaces and directories of a
// test. The heap goes first at the end, tearing its blocks down while their
// directories still exist.
class BlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        initializeOptionsForTesting();
        m_heap.emplace();
    }

    void TearDown() override
    {
        // Tests leave blocks and lists on their allocators, which the
        // allocators' destruction refuses.
        for (auto& allocator : m_allocators)
            allocator->stopAllocatingForGood();
        m_allocators.clear();
        m_heap.reset();
        m_directories.clear();
        m_subspaces.clear();
    }

    Heap& heap() { return *m_heap; }
    MarkedSpace& space() { return m_heap->objectSpace(); }

    RecordingSubspace& makeSubspace(CellAttributes attributes = {}, CellSweeper* sweeper = nullptr, BlockMemoryAllocator* memory = nullptr)
    {
        m_subspaces.push_back(std::make_unique<RecordingSubspace>("test", heap(), attributes, memory ? *memory : m_blockMemory, sweeper));
        return *m_subspaces.back();
    }

    BlockDirectory& makeDirectory(size_t cellSize, Subspace& subspace)
    {
        m_directories.push_back(std::make_unique<BlockDirectory>(cellSize, subspace));
        space().addBlockDirectory(m_directories.back().get());
        return *m_directories.back();
    }

    BlockDirectory& makeDirectory(size_t cellSize, CellAttributes attributes = {})
    {
        return makeDirectory(cellSize, makeSubspace(attributes, attributes.needsDestruction() ? &m_plainCellSweeper : nullptr));
    }

    LocalAllocator& makeAllocator(BlockDirectory& directory)
    {
        m_allocators.push_back(std::make_unique<LocalAllocator>(&directory));
        return *m_allocators.back();
    }

    // A new block in the directory: "Live", "Empty" and "InUse".
    MarkedBlock::Handle& addBlock(BlockDirectory& directory)
    {
        MarkedBlock::Handle* handle = directory.tryCreateBlock(heap());
        EXPECT_TRUE(handle);
        directory.addBlock(handle);
        return *handle;
    }

    // Makes exactly the cells at these indices live (through valid
    // newly-allocated bits) in a block that is not flagged empty.
    static void setLiveCells(MarkedBlock::Handle& handle, std::initializer_list<unsigned> cellIndices)
    {
        MarkedBlock::Header& header = handle.block().header();
        header.m_newlyAllocated.clearAll();
        header.m_newlyAllocatedVersion = handle.space().newlyAllocatedVersion();
        for (unsigned cell : cellIndices)
            header.m_newlyAllocated.set(handle.startAtom() + cell * handle.atomsPerCell());
        Locker locker { handle.directory()->bitvectorLock() };
        handle.directory()->setBit(BlockBit::Empty, handle.index(), false);
    }

    static char* cellAt(MarkedBlock::Handle& handle, unsigned cellIndex)
    {
        return handle.block().atomAt(handle.startAtom() + cellIndex * handle.atomsPerCell());
    }

    static bool bit(MarkedBlock::Handle& handle, BlockBit bit) { return handle.directory()->bit(bit, handle.index()); }

    // The free list's intervals as (start, length) pairs, decoded from the
    // links without consuming the list.
    static std::vector<std::pair<char*, uint32_t>> intervals(const FreeList& list)
    {
        std::vector<std::pair<char*, uint32_t>> result;
        if (!list.intervalStart())
            return result;
        result.push_back({ list.intervalStart(), static_cast<uint32_t>(list.intervalEnd() - list.intervalStart()) });
        for (char* interval = list.nextInterval(); !(reinterpret_cast<uintptr_t>(interval) & 1);) {
            uint64_t link = FreeList::linkOf(interval) ^ list.secret();
            result.push_back({ interval, static_cast<uint32_t>(link >> 32) });
            interval += static_cast<int32_t>(link);
        }
        return result;
    }

    std::optional<Heap> m_heap;
    FastMallocBlockAllocator m_blockMemory;
    PlainCellSweeper m_plainCellSweeper;
    std::vector<std::unique_ptr<RecordingSubspace>> m_subspaces;
    std::vector<std::unique_ptr<BlockDirectory>> m_directories;
    std::vector<std::unique_ptr<LocalAllocator>> m_allocators;
};

} // namespace ZVN
