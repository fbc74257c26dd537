#include "heap/CellSweepers.h"

#include "ktl/core/Assertions.h"

namespace ZVN {

// Every row a class space of its own kind sweeps by its class's function
// has a per-class sweeper of the same name.
static constexpr bool everyOwnClassSpaceHasASweeper()
{
    for (size_t index = 0; index < numberOfClassSpaces; ++index) {
        auto space = static_cast<ClassSpace>(index);
        bool isOwn = classSpaceRow(space).sweep == ClassSpaceSweep::Own;
        size_t sweeper = ownCellSweeperIndexOf(space);
        if (isOwn != (sweeper < numberOfCellSweepers))
            return false;
        if (isOwn && cellSweeperRows[sweeper].kind != CellSweeperKind::PerClass)
            return false;
    }
    return true;
}
static_assert(everyOwnClassSpaceHasASweeper());

CellSweepers::CellSweepers()
    : m_byIndex {
#define ZVN_CELL_SWEEPER_ADDRESS(identifier, kind, mode, cellKind, className, hasClassSpace) &m_##identifier,
        ZVN_FOR_EACH_CELL_SWEEPER(ZVN_CELL_SWEEPER_ADDRESS)
#undef ZVN_CELL_SWEEPER_ADDRESS
    }
{
}

PerClassCellSweeper& CellSweepers::perClass(CellSweeperID id) const
{
    RELEASE_ASSERT(cellSweeperRow(id).kind == CellSweeperKind::PerClass);
    return static_cast<PerClassCellSweeper&>((*this)[id]);
}

} // namespace ZVN
