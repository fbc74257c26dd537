#include "heap/MarkedSpace.h"

#include "heap/BlockDirectory.h"
#include "heap/BlockMemoryAllocator.h"
#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "runtime/options/Options.h"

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
    if (*scope == CollectionScope::Eden)
        m_edenVersion = nextVersion(m_edenVersion);
    else {
        forEachDirectory([](BlockDirectory& directory) { directory.beginMarkingForFullCollection(); });
        if (nextVersion(m_markingVersion) == initialVersion)
            resetBlockMarks();
        m_markingVersion = nextVersion(m_markingVersion);
    }
    m_isMarking = true;
}

void MarkedSpace::endMarking()
{
    if (nextVersion(m_newlyAllocatedVersion) == initialVersion)
        resetBlockNewlyAllocated();
    m_newlyAllocatedVersion = nextVersion(m_newlyAllocatedVersion);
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

void MarkedSpace::addBlockDirectory(BlockDirectory* directory)
{
    Locker locker { m_directoryLock };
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
}

void MarkedSpace::freeAllMemory()
{
    forEachLiveBlock([&](MarkedBlock::Handle* handle) { freeBlock(handle); });
}

} // namespace ZVN
