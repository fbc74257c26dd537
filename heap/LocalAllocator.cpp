#include "heap/LocalAllocator.h"

#include "heap/BlockDirectory.h"

namespace ZVN {

LocalAllocator::LocalAllocator(BlockDirectory* directory)
    : m_directory(directory)
    , m_freeList(directory->cellSize())
{
    // Generated code allocates from these fields.
    static_assert(offsetof(LocalAllocator, m_link) == 0);
    static_assert(offsetof(LocalAllocator, m_freeList) == offsetOfFreeList());
    static_assert(offsetOfCellSize() == 60);
    directory->addLocalAllocator(this);
}

LocalAllocator::~LocalAllocator()
{
    Locker locker { m_directory->localAllocatorsLock() };
    if (m_link.isOnList())
        m_link.remove();
}

void LocalAllocator::reset()
{
    m_freeList.clear();
    m_currentBlock = nullptr;
    m_lastActiveBlock = nullptr;
    m_allocationCursor = 0;
}

void LocalAllocator::stopAllocatingForGood()
{
    if (m_currentBlock)
        m_currentBlock->stopAllocating(m_freeList, true);
    reset();
}

} // namespace ZVN
