#include "heap/Heap.h"

#include "heap/HeapCrash.h"
#include "ktl/core/Assertions.h"
#include "ktl/threading/Thread.h"

namespace ZVN {

Heap::Heap(VM* vm)
    : m_vm(vm)
    , m_objectSpace(this)
    , m_threadGroup(ThreadGroup::create())
{
    MarkedSpace::buildSizeClassTable();
}

Heap::~Heap()
{
    m_objectSpace.finalizeBeforeTeardown();
    m_objectSpace.freeAllMemory();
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
