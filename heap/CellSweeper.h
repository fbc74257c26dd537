#pragma once

// How the dead cells of one kind are destroyed when their blocks are swept.
//
// Stand-in: only the sweep entry that marked blocks call; the heap's kinds of
// cell sweepers and their destroy rules come later.

#include "heap/MarkedBlock.h"

namespace ZVN {

class CellSweeper {
public:
    virtual ~CellSweeper();
    // Sweeps a block whose cells need destruction: runs the destructor of
    // every dead cell not yet zapped and zaps it, builds the free list when
    // one is given, and updates the block's directory bits. Typically
    // MarkedBlock::Handle::specializedSweep with the kind's destroy function.
    virtual void sweepBlock(MarkedBlock::Handle&, FreeList*, bool blockLockIsHeld) = 0;
};

} // namespace ZVN
