// Services of the heap outside the collection cycle: protection counts,
// making the marked space walkable, the statistics dump, releasing retained
// strings, and the synchronous sweep.

#include "heap/BlockDirectory.h"
#include "heap/CellSweeper.h"
#include "heap/Heap.h"
#include "heap/HeapSizing.h"
#include "heap/HeapTimers.h"
#include "heap/MarkedBlockInlines.h"
#include "heap/Subspace.h"
#include "heap/SweepOrder.h"
#include "heap/WeakBlock.h"
#include "ktl/print/DataLog.h"
#include "ktl/time/MonotonicTime.h"
#include "runtime/object/ClassInfo.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"
#include "runtime/object/Structure.h"
#include "runtime/options/Options.h"
#include "runtime/vm/VM.h"

#include <typeinfo>

namespace ZVN {

void Heap::protect(JSCell* cell)
{
    ++m_protectedCells.add(cell, 0).iterator->value;
}

bool Heap::unprotect(JSCell* cell)
{
    auto iterator = m_protectedCells.find(cell);
    if (iterator == m_protectedCells.end())
        return false;
    if (--iterator->value)
        return false;
    m_protectedCells.remove(iterator);
    return true;
}

void Heap::beginHeapIteration()
{
    m_objectSpace.stopAllocating();
}

void Heap::endHeapIteration()
{
    m_preparedForConservativeScan = false;
    m_objectSpace.resumeAllocating();
}

namespace {

// The heap's finalizer owner whose context is a plain function: it calls the
// function with the dead cell, then gives the handle back.
class FunctionFinalizerOwner final : public WeakOwner {
public:
    void finalize(WeakHandleSlot& slot, void* context) final
    {
        reinterpret_cast<Heap::CellFinalizer>(context)(slot.jsValue().asCell());
        WeakBlock::deallocateHandle(&slot);
    }
};

// Stateless and shared by every heap; never destroyed, since handles of a
// heap still being torn down at exit may name it.
FunctionFinalizerOwner& functionFinalizerOwner()
{
    static FunctionFinalizerOwner* owner = new FunctionFinalizerOwner;
    return *owner;
}

} // namespace

void Heap::addFinalizer(JSCell* cell, CellFinalizer finalizer)
{
    WeakBlock::allocateHandle(*this, cell, &functionFinalizerOwner(), reinterpret_cast<void*>(finalizer));
}

void Heap::dumpHeapStatistics()
{
    // A walk already in progress keeps its stopped allocators.
    bool stopsAllocation = !m_objectSpace.isAllocationStopped();
    if (stopsAllocation)
        m_objectSpace.stopAllocating();
    HeapVersion markingVersion = m_objectSpace.markingVersion();
    HeapVersion newlyAllocatedVersion = m_objectSpace.newlyAllocatedVersion();
    bool fullCollection = m_objectSpace.isMarkingFullCollection();
    PrintStream& out = dataLogStream();
    unsigned blockNumber = 0;
    for (BlockDirectory* directory = m_objectSpace.firstDirectory(); directory; directory = directory->nextDirectory()) {
        directory->forEachLiveBlock([&](MarkedBlock::Handle* handle) {
            MarkedBlock& block = handle->block();
            unsigned step = handle->atomsPerCell();
            auto forEachLiveCell = [&](const auto& func) {
                for (unsigned atom = handle->startAtom(); atom + step <= MarkedBlock::atomsPerBlock; atom += step) {
                    char* cell = block.atomAt(atom);
                    if (handle->isLive(markingVersion, newlyAllocatedVersion, fullCollection, cell))
                        func(reinterpret_cast<JSCell*>(cell));
                }
            };
            unsigned live = 0;
            forEachLiveCell([&](JSCell*) { ++live; });
            size_t cellSize = handle->cellSize();
            unsigned capacity = cellSize <= MarkedSpace::blockPayload ? static_cast<unsigned>(MarkedSpace::blockPayload / cellSize) : 0;
            double percentage = static_cast<double>(live) / capacity * 100;
            dataLogF("[%u] %llu, %u / %u %lf%% ", blockNumber++, static_cast<unsigned long long>(cellSize), live, capacity, percentage);
            dataLog(handle->attributes(), " ", directory->subspace()->name(), "\n");
            if (handle->attributes().cellKind != HeapCellKind::JSCell)
                return;
            forEachLiveCell([&](JSCell* cell) {
                out.print("    ");
                if (cell->isObject())
                    out.print(JSValue(cell));
                else
                    cell->classInfo()->methodTable.dumpCell(cell, out);
                out.print("\n");
            });
        });
    }
    m_preparedForConservativeScan = false;
    if (stopsAllocation)
        m_objectSpace.resumeAllocating();
}

void Heap::releaseRetainedStringsIfSafe()
{
    if ((m_vm && m_vm->entryScope()) || !m_retainedStringCount || m_mutatorShouldBeFenced)
        return;
    // No compiler thread exists that could still read a retained body.
    for (uint64_t index = 0; index < m_retainedStringCount; ++index)
        retainedStringEntry(index).body = nullptr;
    m_retainedStringCount = 0;
    for (RetainedString* bucket : m_retainedStringBuckets)
        delete[] bucket;
    m_retainedStringBuckets.clear();
}

uint64_t Heap::size()
{
    uint64_t extra = saturatingAdd(m_visitedExtraMemory.load(), m_arrayBufferBytes);
    return saturatingAdd(m_objectSpace.markedBytes(), std::min(extra, UINT64_MAX - m_objectSpace.capacity()));
}

uint64_t Heap::capacity()
{
    return saturatingAdd(saturatingAdd(m_visitedExtraMemory.load(), m_arrayBufferBytes), m_objectSpace.capacity());
}

bool holdsStructures(Heap& heap, const BlockDirectory& directory)
{
    return directory.subspace() && &directory.subspace()->blockMemoryAllocator() == &heap.structureBlockAllocator();
}

void sweepCellsDestroyedThroughTheirStructures(Heap& heap)
{
    for (BlockDirectory* directory = heap.objectSpace().firstDirectory(); directory; directory = directory->nextDirectory()) {
        // Only the base kind reads the structure; the other kinds know
        // their class or keep it in the cell.
        const Subspace* subspace = directory->subspace();
        const CellSweeper* sweeper = subspace ? subspace->cellSweeper() : nullptr;
        if (sweeper && typeid(*sweeper) == typeid(CellSweeper) && sweeper->attributes().needsDestruction() && !holdsStructures(heap, *directory))
            directory->sweepAll();
    }
}

void Heap::sweepSynchronously()
{
    if (!Options::useGC())
        return;
    bool logging = Options::logGC() != GCLogLevel::None;
    MonotonicTime before;
    if (logging) {
        dataLog("Full sweep: ", capacity() / 1024, "kb ");
        before = MonotonicTime::now();
    }
    if (m_sweepTimer)
        m_sweepTimer->stop();
    // A dead cell may be destroyed through its structure, which may be dead
    // too: the structures are swept after every other block.
    for (BlockDirectory* directory = m_objectSpace.firstDirectory(); directory; directory = directory->nextDirectory()) {
        if (!holdsStructures(*this, *directory))
            directory->sweepAll();
    }
    for (BlockDirectory* directory = m_objectSpace.firstDirectory(); directory; directory = directory->nextDirectory()) {
        if (holdsStructures(*this, *directory))
            directory->sweepAll();
    }
    for (BlockDirectory* directory = m_objectSpace.firstDirectory(); directory; directory = directory->nextDirectory())
        directory->releaseEmptyBlocks();
    while (!m_weakBlockPool.isEmpty()) {
        WeakBlock::destroy(m_weakBlockPool.takeFirst());
        --m_weakBlockCount;
        m_blockBytes -= WeakBlock::blockSize;
    }
    if (logging)
        dataLogF("=> %llukb, %lfms", static_cast<unsigned long long>(capacity() / 1024), (MonotonicTime::now() - before).milliseconds());
}

} // namespace ZVN
