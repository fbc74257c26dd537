#pragma once

// An object outside the heap that holds cells weakly and asks the collector
// to let it drop them: once registered with Heap::addClient, it is told at
// every collection, after marking and with the world stopped, so that it can
// forget the cells the collection found dead (Heap::isMarkedOrNewlyAllocated
// says which still live). The heap neither owns nor destroys its clients;
// each owner removes its object (Heap::removeClient) before destroying it.
//
// Not to be confused with HeapClient (heap/HeapClient.h), the VM's record of
// allocators over the heap's spaces: this is the interface of the objects in
// the heap's client set.

#include <cstdint>

namespace ZVN {

class Heap;
enum class CollectionScope : uint8_t;

class HeapClientObject {
public:
    virtual ~HeapClientObject() = default;
    // Called once per collection, on the thread that finishes it, with the
    // world stopped. It must not add or remove clients of the heap.
    virtual void finalizeUnconditionally(Heap&, CollectionScope) = 0;
};

} // namespace ZVN
