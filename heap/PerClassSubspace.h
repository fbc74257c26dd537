#pragma once

// The subspace of one class: cells of one size in the blocks of the one
// directory it embeds, destroyed (or not) by the cell sweeper it names.
//
// Stand-in: no cell sets follow the subspace's blocks, and the allocation
// slow path does not yet spend the lower-tier budget (every cell comes from a
// block): a precise allocation that was newly allocated stays so until
// teardown, so a dead lower-tier cell would never be destroyed.

#include "heap/BlockDirectory.h"
#include "heap/Subspace.h"

#include <cstddef>

#include <cstdint>

namespace ZVN {

class PerClassSubspace final : public Subspace {
public:
    // Joins the heap's marked space: the directory becomes the last of the
    // space's list. Without a sweeper the cells need no destruction.
    PerClassSubspace(const char* name, Heap&, CellSweeper*, size_t cellSize, uint8_t lowerTierBudget, BlockMemoryAllocator&);
    ~PerClassSubspace() final;

    static constexpr uint32_t kind = 1;

    BlockDirectory& directory() { return m_directory; }
    size_t cellSize() const { return m_directory.cellSize(); }
    uint8_t lowerTierBudget() const { return m_lowerTierBudget; }

private:
    BlockDirectory m_directory;
    uint8_t m_lowerTierBudget;
};

} // namespace ZVN
