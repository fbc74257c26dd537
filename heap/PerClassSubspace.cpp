#include "heap/PerClassSubspace.h"

#include "heap/CellSweeper.h"
#include "heap/MarkedSpace.h"

namespace ZVN {

static CellAttributes attributesOf(CellSweeper* cellSweeper)
{
    return cellSweeper ? cellSweeper->attributes() : CellAttributes {};
}

PerClassSubspace::PerClassSubspace(const char* name, Heap& heap, CellSweeper* cellSweeper, size_t cellSize, uint8_t lowerTierBudget, BlockMemoryAllocator& memory)
    : Subspace(name, heap, attributesOf(cellSweeper), memory, cellSweeper)
    , m_directory((cellSize + MarkedSpace::sizeStep - 1) & ~(MarkedSpace::sizeStep - 1), *this)
    , m_lowerTierBudget(lowerTierBudget)
{
    RELEASE_ASSERT(m_directory.cellSize() <= MarkedSpace::largeCutoff);
    space().addBlockDirectory(&m_directory);
}

PerClassSubspace::~PerClassSubspace() = default;

} // namespace ZVN
