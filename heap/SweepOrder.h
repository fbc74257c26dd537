#pragma once

// The order of sweeps that a dead structure imposes. The base cell sweeper
// destroys a dead cell through its structure's class, and the structure may
// have died in the same collection: the cell must be destroyed before the
// structure's block is swept and the structure's memory goes to another
// structure. The structures themselves are destroyed through the VM's
// structure of structures, which lives as long as the VM.

namespace ZVN {

class BlockDirectory;
class Heap;

// Whether the directory's blocks are structure blocks.
bool holdsStructures(Heap&, const BlockDirectory&);

// Sweeps now the blocks of every space, the structure spaces aside, whose
// dead cells are destroyed through their structure. Run at the end of each
// collection, before any allocation can sweep a dead structure.
void sweepCellsDestroyedThroughTheirStructures(Heap&);

} // namespace ZVN
