#pragma once

// What the marking visitors report the live heap to while a heap snapshot
// is built: a node for every cell whose children a visitor scanned from its
// own collector stack, and an edge for every cell it appended.
//
// Stand-in: only the two reports marking makes; the named, indexed and
// variable edges, reachability reasons and labels, and the recorder that
// implements it, come with the heap snapshot.

#include "heap/RootReason.h"

namespace ZVN {

class JSCell;

class HeapGraphListener {
public:
    virtual ~HeapGraphListener() = default;
    virtual void noteNode(JSCell*) = 0;
    // from is null while the visitor appends roots.
    virtual void noteEdge(JSCell* from, JSCell* to, RootReason) = 0;
};

} // namespace ZVN
