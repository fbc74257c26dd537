#pragma once

// Per-class subspaces followed by cell sets of their own, made right after
// the subspace part (so they join its list in this order) and destroyed
// right before it.
//
// An executable space's three sets: cellsWithCode (executables that have
// code installed), cellsWithConstraints (executables whose code blocks
// marking has not reached yet) and cellsToFinalize (global executables that
// the end of a collection finalizes). The unlinked function executables'
// space carries one set, of the executables whose unlinked code was made.

#include "heap/PerClassSubspace.h"
#include "heap/SubspaceCellSet.h"

namespace ZVN {

class ExecutableSubspace final : public PerClassSubspace {
public:
    using PerClassSubspace::PerClassSubspace;
    ~ExecutableSubspace() final = default;

    SubspaceCellSet cellsWithCode { *this };
    SubspaceCellSet cellsWithConstraints { *this };
    SubspaceCellSet cellsToFinalize { *this };
};

class CellSetSubspace final : public PerClassSubspace {
public:
    using PerClassSubspace::PerClassSubspace;
    ~CellSetSubspace() final = default;

    SubspaceCellSet cellSet { *this };
};

} // namespace ZVN
