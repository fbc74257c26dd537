#include "heap/BlockDirectory.h"
#include "heap/FastMallocBlockAllocator.h"
#include "heap/Heap.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/Subspace.h"
#include "runtime/options/Options.h"

#include <benchmark/benchmark.h>

namespace ZVN {
namespace {

// One block of 32-byte cells with every other cell live: sweeping it into a
// free list and allocating every free cell, the two costs an allocation
// slow path pays per block.
struct HalfLiveBlock {
    HalfLiveBlock()
    {
        Options::initialize();
        space.addBlockDirectory(&directory);
        handle = directory.tryCreateBlock(heap);
        directory.addBlock(handle);
    }

    ~HalfLiveBlock()
    {
        directory.stopAllAllocatorsForGood();
    }

    void makeHalfLive()
    {
        MarkedBlock::Header& header = handle->block().header();
        header.m_newlyAllocated.clearAll();
        header.m_newlyAllocatedVersion = space.newlyAllocatedVersion();
        for (unsigned atom = handle->startAtom(); atom < MarkedBlock::atomsPerBlock; atom += 4)
            header.m_newlyAllocated.set(atom);
        Locker locker { directory.bitvectorLock() };
        directory.setBit(BlockBit::Empty, handle->index(), false);
        directory.setBit(BlockBit::InUse, handle->index(), true);
    }

    FastMallocBlockAllocator memory;
    Heap heap;
    MarkedSpace& space { heap.objectSpace() };
    Subspace subspace { "benchmark", heap, {}, memory };
    BlockDirectory directory { 32, subspace };
    MarkedBlock::Handle* handle;
};

void sweepAndAllocateHalfLiveBlock(benchmark::State& state)
{
    HalfLiveBlock fixture;
    FreeList list(32);
    for (auto _ : state) {
        fixture.makeHalfLive();
        fixture.handle->sweep(&list);
        unsigned count = 0;
        while (list.allocate([] { return nullptr; }))
            ++count;
        benchmark::DoNotOptimize(count);
        fixture.handle->freeListUsedUp();
        Locker locker { fixture.directory.bitvectorLock() };
        fixture.directory.setBit(BlockBit::Allocated, fixture.handle->index(), false);
    }
}
BENCHMARK(sweepAndAllocateHalfLiveBlock);

} // namespace
} // namespace ZVN
