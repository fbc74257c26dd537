#include "heap/Subspace.h"

#include "heap/BlockDirectory.h"
#include "heap/CellSweeper.h"
#include "heap/Heap.h"

namespace ZVN {

Subspace::Subspace(const char* name, Heap& heap, CellAttributes attributes, BlockMemoryAllocator& blockMemoryAllocator, CellSweeper* cellSweeper)
    : m_name(name)
    , m_heap(&heap)
    , m_attributes(attributes)
    , m_blockMemoryAllocator(&blockMemoryAllocator)
    , m_cellSweeper(cellSweeper)
{
    heap.objectSpace().addSubspace(this);
}

Subspace::~Subspace() = default;

void Subspace::didResizeBits(unsigned)
{
}

void Subspace::didRemoveBlock(unsigned)
{
}

void Subspace::didBeginSweepingToFreeList(MarkedBlock::Handle*)
{
}

void Subspace::addDirectory(BlockDirectory& directory)
{
    directory.setNextDirectoryInSubspace(m_firstDirectory);
    m_firstDirectory = &directory;
}

MarkedSpace& Subspace::space() const
{
    return m_heap->objectSpace();
}

} // namespace ZVN
