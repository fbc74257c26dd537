#include "heap/Heap.h"

#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/PreciseAllocation.h"
#include "heap/SlotVisitor.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Thread.h"
#include "runtime/options/Options.h"

namespace ZVN {

Heap::Heap(VM* vm)
    : m_vm(vm)
    , m_objectSpace(this)
    , m_ownedCollector(std::make_unique<HeapCollector>())
    , m_collector(m_ownedCollector.get())
    , m_mutatorVisitor(std::make_unique<SlotVisitor>(*m_collector, String("M")))
    , m_threadGroup(ThreadGroup::create())
{
    MarkedSpace::buildSizeClassTable();
    m_weakSets.makeListSentinel();
    m_collector->addHeap(*this);
    setMutatorShouldBeFenced(Options::forceFencedBarrier());
}

Heap::~Heap()
{
    m_objectSpace.finalizeBeforeTeardown();
    m_objectSpace.freeAllMemory();
    while (!m_weakBlockPool.isEmpty())
        WeakBlock::destroy(m_weakBlockPool.takeFirst());
    m_collector->removeHeap(*this);
}

unsigned Heap::weakBlockPoolLimit() const
{
    unsigned divisor = Options::weakBlockPoolDivisor();
    if (!divisor)
        return 0;
    uint64_t limit = m_objectSpace.capacity() / (static_cast<uint64_t>(divisor) * MarkedBlock::blockSize);
    if (limit < 8)
        limit = 8;
    if (limit > 1024)
        limit = 1024;
    return static_cast<unsigned>(limit);
}

void Heap::poolOrFreeWeakBlock(WeakBlock* block)
{
    if (block->next() || block->previous())
        crashWithReason(2705);
    if (m_weakBlockPool.size() < weakBlockPoolLimit()) {
        block->detachIntoPool();
        m_weakBlockPool.prepend(block);
        return;
    }
    WeakBlock::destroy(block);
    --m_weakBlockCount;
    m_blockBytes -= WeakBlock::blockSize;
}

void Heap::acquireAccessSlow()
{
    // The fast path failed, and only a mutator that already has access can
    // make it fail while no collector stops the world.
    RELEASE_ASSERT(hasHeapAccess());
    crashWithReason(2080);
}

void Heap::releaseAccessSlow()
{
    if (!hasHeapAccess()) {
        KTL::printfStderr("FATAL: Attempting to release access but the mutator does not have access.\n");
        crashWithReason(2109);
    }
    // The word holds more than the access bit: a stopped world, which
    // nothing can request yet.
    KTL::printfStderr("FATAL: Attempting to release access but the mutator is stopped.\n");
    crashWithReason(2113);
}

void Heap::decrementDeferralDepthAndGCIfNeeded()
{
    RELEASE_ASSERT(m_deferralDepth);
    if (!--m_deferralDepth)
        collectOrDeferWhenDue();
}

void Heap::collectOrDeferWhenDue(GCDeferralContext*)
{
    if (m_collectOrDeferHook)
        m_collectOrDeferHook(*this, m_collectOrDeferHookArgument);
}

// Marked in the space's current marking version; a block whose version is
// stale has no marked cell.
static bool isMarkedForBarrier(MarkedSpace& space, const JSCell* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return PreciseAllocation::fromCell(cell)->isMarked();
    return MarkedBlock::blockFor(cell)->isMarked(space.markingVersion(), cell);
}

void Heap::rememberWrittenCell(const JSCell* owner)
{
    ++m_barriersExecuted;
    if (m_mutatorShouldBeFenced && !isMarkedForBarrier(m_objectSpace, owner)) {
        // Unmarked while the mutator fences: only a full collection gets
        // here. The owner need not be remembered; a marker that marks it
        // later scans it anyway.
        RELEASE_ASSERT(collectionScope() == CollectionScope::Full);
        uint8_t expected = static_cast<uint8_t>(CellState::Black);
        if (!cellStateOf(owner).compare_exchange_strong(expected, static_cast<uint8_t>(CellState::White)))
            return;
        if (isMarkedForBarrier(m_objectSpace, owner))
            storeCellState(owner, CellState::Black);
        return;
    }
    storeCellState(owner, CellState::Grey);
    m_barrierMarkStack.append(owner);
}

} // namespace ZVN
