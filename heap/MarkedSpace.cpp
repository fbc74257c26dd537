#include "heap/MarkedSpace.h"

#include "heap/BlockDirectory.h"
#include "heap/BlockMemoryAllocator.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/LocalAllocator.h"
#include "heap/PreciseAllocation.h"
#include "heap/Subspace.h"
#include "runtime/options/Options.h"

#include <algorithm>

namespace ZVN {

MarkedSpace::MarkedSpace(Heap* heap)
    : m_heap(heap)
{
}

MarkedSpace::~MarkedSpace() = default;

template<typename Func>
void MarkedSpace::forEachDirectory(const Func& func)
{
    for (BlockDirectory* directory = m_firstDirectory; directory; directory = directory->nextDirectory())
        func(*directory);
}

template<typename Func>
void MarkedSpace::forEachLiveBlock(const Func& func)
{
    forEachDirectory([&](BlockDirectory& directory) { directory.forEachLiveBlock(func); });
}

bool MarkedSpace::isMarkingFullCollection() const
{
    return m_isMarking && m_heap->collectionScope() == CollectionScope::Full;
}

void MarkedSpace::beginMarking()
{
    std::optional<CollectionScope> scope = m_heap->collectionScope();
    RELEASE_ASSERT(scope);
    if (*scope == CollectionScope::Eden) {
        m_collectionOffset = m_nurseryOffset;
        m_edenVersion = nextVersion(m_edenVersion);
    } else {
        m_collectionOffset = 0;
        forEachDirectory([](BlockDirectory& directory) { directory.beginMarkingForFullCollection(); });
        if (nextVersion(m_markingVersion) == initialVersion)
            resetBlockMarks();
        m_markingVersion = nextVersion(m_markingVersion);
        // The old marks keep the large cells they found alive until this
        // cycle's marks exist.
        for (PreciseAllocation* allocation : m_preciseAllocations) {
            if (allocation->isMarked())
                allocation->setIsNewlyAllocated(true);
            allocation->clearMarked();
        }
    }
    m_isMarking = true;
}

void MarkedSpace::endMarking()
{
    if (nextVersion(m_newlyAllocatedVersion) == initialVersion)
        resetBlockNewlyAllocated();
    m_newlyAllocatedVersion = nextVersion(m_newlyAllocatedVersion);
    // This cycle's marks now say which large cells live; the flag that kept
    // them alive while marking ran must not outlive it, or a dead large cell
    // would never be swept.
    for (size_t index = m_collectionOffset; index < m_preciseAllocations.size(); ++index)
        m_preciseAllocations[index]->setIsNewlyAllocated(false);
    forEachDirectory([](BlockDirectory& directory) { directory.finishMarking(); });
    m_isMarking = false;
}

void MarkedSpace::resetBlockMarks()
{
    forEachLiveBlock([&](MarkedBlock::Handle* handle) {
        MarkedBlock::Header& header = handle->block().header();
        if (header.m_markingVersion != m_markingVersion)
            header.m_marks.clearAll();
        header.m_markingVersion = nullVersion;
    });
}

void MarkedSpace::resetBlockNewlyAllocated()
{
    forEachLiveBlock([](MarkedBlock::Handle* handle) {
        MarkedBlock::Header& header = handle->block().header();
        header.m_newlyAllocated.clearAll();
        header.m_newlyAllocatedVersion = nullVersion;
    });
}

void MarkedSpace::stopAllocating()
{
    forEachDirectory([](BlockDirectory& directory) {
        directory.forEachLocalAllocator([](LocalAllocator& allocator) {
            MarkedBlock::Handle* block = allocator.currentBlock();
            if (!block)
                return;
            block->stopAllocating(allocator.freeList(), false);
            allocator.setLastActiveBlock(block);
            allocator.setCurrentBlock(nullptr);
            allocator.freeList().clear();
        });
    });
    m_isAllocationStopped = true;
}

void MarkedSpace::resumeAllocating()
{
    forEachDirectory([](BlockDirectory& directory) {
        directory.forEachLocalAllocator([](LocalAllocator& allocator) {
            MarkedBlock::Handle* block = allocator.lastActiveBlock();
            if (!block)
                return;
            block->resumeAllocating(allocator.freeList());
            allocator.setCurrentBlock(block);
            allocator.setLastActiveBlock(nullptr);
        });
    });
    m_isAllocationStopped = false;
}

void MarkedSpace::prepareForAllocation()
{
    forEachDirectory([](BlockDirectory& directory) { directory.resetAllocators(); });
}

void MarkedSpace::snapshotUnswept(CollectionScope scope)
{
    bool eden = scope == CollectionScope::Eden;
    forEachDirectory([&](BlockDirectory& directory) { directory.snapshotUnswept(eden); });
}

uint64_t MarkedSpace::markedBytes()
{
    uint64_t result = 0;
    forEachLiveBlock([&](MarkedBlock::Handle* handle) {
        result += static_cast<uint64_t>(handle->block().markCount()) * handle->cellSize();
    });
    for (PreciseAllocation* allocation : m_preciseAllocations) {
        if (allocation->isMarked())
            result += allocation->cellSize();
    }
    return result;
}

void MarkedSpace::prepareForConservativeScan()
{
    PreciseAllocation** begin = m_preciseAllocations.data() + m_collectionOffset;
    PreciseAllocation** end = m_preciseAllocations.data() + m_preciseAllocations.size();
    std::sort(begin, end);
    for (PreciseAllocation** entry = begin; entry != end; ++entry)
        (*entry)->setIndexInSpace(static_cast<uint32_t>(entry - m_preciseAllocations.data()));
    m_scanBegin = m_collectionOffset;
    m_scanEnd = m_preciseAllocations.size();
}

void MarkedSpace::registerPreciseAllocation(PreciseAllocation* allocation, bool countsTowardCapacity)
{
    allocation->setIndexInSpace(m_preciseAllocations.size());
    allocation->setHasValidCell(true);
    m_preciseAllocations.append(allocation);
    if (m_preciseAllocationSet)
        m_preciseAllocationSet->add(allocation->cell());
    if (countsTowardCapacity)
        m_capacity += allocation->cellSize();
}

void MarkedSpace::didMovePreciseAllocation(uint32_t index, HeapCell* oldCell, PreciseAllocation* allocation, size_t growth)
{
    RELEASE_ASSERT(index < m_preciseAllocations.size());
    if (m_preciseAllocationSet && allocation->cell() != oldCell) {
        m_preciseAllocationSet->remove(oldCell);
        m_preciseAllocationSet->add(allocation->cell());
    }
    m_preciseAllocations[index] = allocation;
    m_capacity += growth;
}

void MarkedSpace::enablePreciseAllocationSet()
{
    if (m_preciseAllocationSet)
        return;
    m_preciseAllocationSet = std::make_unique<HashSet<HeapCell*>>();
    for (PreciseAllocation* allocation : m_preciseAllocations)
        m_preciseAllocationSet->add(allocation->cell());
}

void MarkedSpace::prepareForPreciseAllocationSweep(CollectionScope scope)
{
    m_sweepOffset = scope == CollectionScope::Eden ? m_nurseryOffset : 0;
    m_nurseryOffset = m_preciseAllocations.size();
}

void MarkedSpace::sweepPreciseAllocations()
{
    if (m_nurseryOffset != m_preciseAllocations.size())
        crashWithReason(258);
    size_t destination = m_sweepOffset;
    for (size_t source = m_sweepOffset; source < m_preciseAllocations.size(); ++source) {
        PreciseAllocation* allocation = m_preciseAllocations[source];
        allocation->sweep();
        if (!allocation->isEmpty()) {
            allocation->setIndexInSpace(destination);
            m_preciseAllocations[destination++] = allocation;
            continue;
        }
        if (m_preciseAllocationSet)
            m_preciseAllocationSet->remove(allocation->cell());
        if (allocation->slotIndex() == PreciseAllocation::noSlot) {
            m_capacity -= allocation->cellSize();
            allocation->destroy();
            continue;
        }
        Subspace* subspace = allocation->subspace();
        allocation->reuseForSlot();
        if (subspace->freeSlotAllocations().isEmpty() && !m_subspacesWithFreeSlotAllocations.contains(subspace))
            m_subspacesWithFreeSlotAllocations.append(subspace);
        subspace->freeSlotAllocations().append(allocation);
    }
    m_preciseAllocations.shrink(destination);
    m_preciseAllocations.shrinkToFit();
    m_nurseryOffset = m_preciseAllocations.size();
}

void MarkedSpace::addBlockDirectory(BlockDirectory* directory)
{
    Locker locker { m_directoryLock };
    addBlockDirectory(locker, directory);
}

void MarkedSpace::addBlockDirectory(const AbstractLocker&, BlockDirectory* directory)
{
    if (!m_firstDirectory && m_lastDirectory)
        crashWithReason(42);
    if (m_lastDirectory)
        m_lastDirectory->setNextDirectory(directory);
    else
        m_firstDirectory = directory;
    m_lastDirectory = directory;
}

void MarkedSpace::didCreateBlock(MarkedBlock::Handle* handle)
{
    m_capacity += blockSize;
    m_blocks.add(&handle->block());
}

void MarkedSpace::freeBlock(MarkedBlock::Handle* handle)
{
    m_capacity -= blockSize;
    m_blocks.remove(&handle->block());
    handle->directory()->removeBlock(handle, true);
    if (handle->decommittedPages()) {
        if (Options::poisonDecommittedMarkedBlockPages())
            handle->restoreDecommittedPages();
        handle->setDecommittedPages(0);
    }
    handle->blockMemoryAllocator().freeAligned(&handle->block());
    m_heap->didRemoveBlock();
    if (handle->weakSet().hasWeakBlocks())
        crashWithReason(42);
    handle->weakSet().remove();
    delete handle;
}

void MarkedSpace::finalizeBeforeTeardown()
{
    forEachDirectory([](BlockDirectory& directory) { directory.stopAllAllocatorsForGood(); });
    forEachLiveBlock([](MarkedBlock::Handle* handle) { handle->finalizeBeforeTeardown(); });
    for (PreciseAllocation* allocation : m_preciseAllocations)
        allocation->finalizeBeforeTeardown();
}

void MarkedSpace::freeAllMemory()
{
    forEachLiveBlock([&](MarkedBlock::Handle* handle) { freeBlock(handle); });
    for (PreciseAllocation* allocation : m_preciseAllocations)
        allocation->destroy();
    m_preciseAllocations.clear();
    m_nurseryOffset = 0;
    for (Subspace* subspace : m_subspacesWithFreeSlotAllocations) {
        for (PreciseAllocation* allocation : subspace->freeSlotAllocations())
            allocation->destroy();
        subspace->freeSlotAllocations().clear();
    }
    m_subspacesWithFreeSlotAllocations.clear();
}

} // namespace ZVN
