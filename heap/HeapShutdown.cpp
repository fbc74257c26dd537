#include "heap/HeapShutdown.h"

#include "heap/Heap.h"
#include "heap/HeapTimers.h"
#include "heap/WeakSet.h"

namespace ZVN {

void finalizeAllForShutdown(Heap& heap)
{
    if (heap.isShuttingDown())
        return;
    heap.setIsShuttingDown(true);
    // No collection runs any more: the deferral is never lowered again.
    heap.incrementDeferralDepth();
    // Scheduled timers are held by the run loop's list; none may fire for
    // this heap any more.
    if (SweepTimer* timer = heap.sweepTimer())
        timer->stop();
    if (CollectionTimer* timer = heap.fullActivityTimer())
        timer->cancel();
    if (CollectionTimer* timer = heap.edenActivityTimer())
        timer->cancel();
    // Weak handles first, while their cells are intact: from here on every
    // cell counts as unmarked.
    WeakSet& sets = heap.weakSets();
    for (WeakSet* set = sets.nextOnList(); set != &sets; set = set->nextOnList())
        set->markDeadHandles();
    for (WeakSet* set = sets.nextOnList(); set != &sets;) {
        WeakSet* next = set->nextOnList();
        set->sweep();
        set = next;
    }
    heap.objectSpace().finalizeBeforeTeardown();
    // The memory goes now rather than with the heap: the VM's own subspaces
    // go before its heap, and the space would otherwise walk their
    // directories after they are gone.
    heap.objectSpace().freeAllMemory();
}

} // namespace ZVN
