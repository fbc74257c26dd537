#include "heap/Heap.h"

#include "ktl/core/Assertions.h"

namespace ZVN {

Heap::Heap(VM* vm)
    : m_vm(vm)
    , m_objectSpace(this)
{
    MarkedSpace::buildSizeClassTable();
}

Heap::~Heap()
{
    m_objectSpace.finalizeBeforeTeardown();
    m_objectSpace.freeAllMemory();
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
