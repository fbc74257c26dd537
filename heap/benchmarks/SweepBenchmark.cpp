#include "heap/BlockDirectory.h"
#include "heap/CellSweeper.h"
#include "heap/FastMallocBlockAllocator.h"
#include "heap/Heap.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/Subspace.h"
#include "runtime/options/Options.h"

#include <benchmark/benchmark.h>

namespace ZVN {
namespace {

// One block of 32-byte cells that need destruction, every fourth cell marked
// live, swept to a free list after a collection: the specialised form the
// allocation slow path takes, against the general routine on the same state.
struct DestructibleBlock {
    DestructibleBlock()
    {
        Options::initialize();
        space.addBlockDirectory(&directory);
        handle = directory.tryCreateBlock(heap);
        directory.addBlock(handle);
    }

    ~DestructibleBlock()
    {
        handle->stopAllocating(list, false);
    }

    void collected()
    {
        if (handle->isFreeListed())
            handle->stopAllocating(list, false);
        MarkedBlock::Header& header = handle->block().header();
        header.m_markingVersion = space.markingVersion();
        header.m_newlyAllocatedVersion = nullVersion;
        header.m_marks.clearAll();
        for (unsigned atom = handle->startAtom(); atom < MarkedBlock::atomsPerBlock; atom += 2) {
            *reinterpret_cast<uint32_t*>(handle->block().atomAt(atom)) = 0x100;
            if (!((atom - handle->startAtom()) % 8))
                header.m_marks.set(atom);
        }
        Locker locker { directory.bitvectorLock() };
        directory.setBit(BlockBit::Empty, handle->index(), false);
        directory.setBit(BlockBit::Destructible, handle->index(), true);
        directory.setBit(BlockBit::Unswept, handle->index(), true);
        directory.setBit(BlockBit::InUse, handle->index(), true);
    }

    FastMallocBlockAllocator memory;
    Heap heap;
    MarkedSpace& space { heap.objectSpace() };
    PerClassCellSweeper sweeper { { DestructionMode::NeedsDestruction, HeapCellKind::JSCell }, [](JSCell*) {} };
    Subspace subspace { "benchmark", heap, sweeper.attributes(), memory, &sweeper };
    BlockDirectory directory { 32, subspace };
    MarkedBlock::Handle* handle;
    FreeList list { 32 };
};

void sweepDestructibleBlock(benchmark::State& state)
{
    DestructibleBlock fixture;
    bool general = state.range(0);
    unsigned destroyed = 0;
    auto destroy = [&](HeapCell*) { ++destroyed; };
    for (auto _ : state) {
        fixture.collected();
        if (general)
            fixture.handle->sweepCellsGeneral(&fixture.list, destroy);
        else
            fixture.handle->sweepCells(&fixture.list, destroy);
        benchmark::DoNotOptimize(destroyed);
    }
}
BENCHMARK(sweepDestructibleBlock)->ArgName("general")->Arg(0)->Arg(1);

} // namespace
} // namespace ZVN
