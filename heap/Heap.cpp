#include "heap/Heap.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Thread.h"
#include "runtime/options/Options.h"

namespace ZVN {

Heap::Heap(VM* vm)
    : m_vm(vm)
    , m_objectSpace(this)
    , m_threadGroup(ThreadGroup::create())
{
    MarkedSpace::buildSizeClassTable();
    m_weakSets.makeListSentinel();
}

Heap::~Heap()
{
    m_objectSpace.finalizeBeforeTeardown();
    m_objectSpace.freeAllMemory();
    while (!m_weakBlockPool.isEmpty())
        WeakBlock::destroy(m_weakBlockPool.takeFirst());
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

} // namespace ZVN
