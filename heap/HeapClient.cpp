#include "heap/HeapClient.h"

#include "heap/Heap.h"
#include "heap/PerClassSubspace.h"

namespace ZVN {

HeapClient::HeapClient(Heap& heap)
    : m_heap(&heap)
{
    // A row destroyed by its class's own function learns that function from
    // its first cell, which therefore goes through ensureClassAllocator.
    for (size_t index = 0; index < numberOfEagerClassSpaces; ++index) {
        auto space = static_cast<ClassSpace>(index);
        if (hasAllocatorFromTheStart(space))
            m_allocators[index] = new LocalAllocator(&heap.classSpace(space)->directory());
    }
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
