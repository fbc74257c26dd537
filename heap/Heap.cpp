#include "heap/Heap.h"

#include "ktl/core/Assertions.h"

namespace ZVN {

Heap::Heap()
{
    MarkedSpace::buildSizeClassTable();
}

Heap::~Heap() = default;

void Heap::decrementDeferralDepthAndGCIfNeeded()
{
    RELEASE_ASSERT(m_deferralDepth);
    if (!--m_deferralDepth)
        collectOrDeferWhenDue();
}

} // namespace ZVN
