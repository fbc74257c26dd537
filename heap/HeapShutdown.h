#pragma once

// The heap's last finalisation, when its VM is destroyed.
//
// Stand-in for the heap's own member of this name: it lives beside the heap
// until the heap's header can take it. No collector thread exists to stop.

namespace ZVN {

class Heap;

// Every weak handle dies and its owner finalises it while its cell is still
// intact; then every cell still alive is destroyed, while the VM's
// structures, identifiers and caches still exist; then the heap's blocks go
// back. No collection runs afterwards, and the heap's own destruction finds
// nothing left to finalise or free. Running it twice does nothing more.
void finalizeAllForShutdown(Heap&);

} // namespace ZVN
