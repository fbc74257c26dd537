#include "heap/Heap.h"

#include "ktl/core/Assertions.h"

namespace ZVN {

Heap::Heap(VM* vm)
    : m_vm(vm)
    , m_objectSpace(this)
{
    MarkedSpace::buildSizeClassTable();
    for (CompleteSubspace* space : { &structureSpace, &brandedStructureSpace, &webAssemblyGCStructureSpace, &structureRareDataSpace, &structureChainSpace,
             &propertyTableSpace, &stringSpace, &cellSpace, &destructibleObjectSpace, &auxiliarySpace, &ropeStringSpace, &symbolSpace, &stringIteratorSpace })
        space->setHeap(this);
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

} // namespace ZVN
