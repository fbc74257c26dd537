#include "heap/Heap.h"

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

} // namespace ZVN
