#include "heap/HeapClient.h"

#include "heap/Heap.h"
#include "heap/PerClassSubspace.h"

namespace ZVN {

HeapClient::HeapClient(Heap& heap)
    : m_heap(&heap)
{
    // The heap made every eager space, its own-swept row with its class's
    // destroy function, so none waits for a first cell.
    for (size_t index = 0; index < numberOfEagerClassSpaces; ++index)
        m_allocators[index] = new LocalAllocator(&heap.classSpace(static_cast<ClassSpace>(index))->directory());
}

HeapClient::~HeapClient()
{
    for (size_t index = numberOfClassSpaces; index--;) {
        LocalAllocator* allocator = m_allocators[index];
        if (!allocator)
            continue;
        allocator->stopAllocatingForGood();
        delete allocator;
    }
}

LocalAllocator* HeapClient::ensureClassAllocator(ClassSpace space, CellDestroyFunction destroyFunction)
{
    LocalAllocator*& slot = m_allocators[classSpaceIndex(space)];
    PerClassSubspace& subspace = m_heap->ensureClassSpace(space, destroyFunction);
    if (!slot)
        slot = new LocalAllocator(&subspace.directory());
    return slot;
}

} // namespace ZVN
