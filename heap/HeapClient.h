#pragma once

// The allocators through which one VM allocates the cells of the per-class
// spaces of its heap (heap/ClassSpaces.h), one slot per row. A cell's class
// allocates with allocateCell; the first cell of a lazy row makes the
// heap's space (once per heap) and this client's allocator.
//
// Stand-in: the allocators of the complete subspaces still belong to those
// subspaces, and the heap's readiness to collect is the heap's own.

#include "heap/AllocationFailureMode.h"
#include "heap/CellSweeper.h"
#include "heap/ClassSpaces.h"
#include "heap/LocalAllocator.h"
#include "ktl/core/Compiler.h"

#include <cstring>

namespace ZVN {

class Heap;
class HeapCell;

class HeapClient {
public:
    // Right after the heap: the eager rows get their allocators now.
    explicit HeapClient(Heap&);
    // Gives every allocator's block back before the heap tears down.
    ~HeapClient();
    HeapClient(const HeapClient&) = delete;
    HeapClient& operator=(const HeapClient&) = delete;

    Heap& heap() const { return *m_heap; }

    // Null until the row's first cell in this client.
    LocalAllocator* allocatorFor(ClassSpace space) const { return m_allocators[classSpaceIndex(space)]; }
    // Out of line, called only when the slot is empty: makes the heap's
    // space when it has none and this client's allocator for it.
    NEVER_INLINE LocalAllocator* ensureClassAllocator(ClassSpace, CellDestroyFunction);

    // Whether the client makes the row's allocator when it is constructed:
    // every eager row, each appended at the tail of its directory's list.
    static constexpr bool hasAllocatorFromTheStart(ClassSpace space) { return classSpaceRow(space).isEager; }

    // Zero-filled memory for a new cell of class T in its space; null only
    // with ReturnNull when memory is exhausted. After the first cell: one
    // load and test of the slot (one load for the rows whose allocator exists
    // from the start), then the allocator's inline fast path.
    template<ClassSpace space, typename T>
    ALWAYS_INLINE void* allocateCell(AllocationFailureMode failureMode = AllocationFailureMode::Assert)
    {
        static_assert(sizeof(T) <= classSpaceCellSize(space), "the class outgrew its space's cell size");
        LocalAllocator* allocator = m_allocators[classSpaceIndex(space)];
        if constexpr (!hasAllocatorFromTheStart(space)) {
            if (UNLIKELY(!allocator))
                allocator = ensureClassAllocator(space, &T::destroy);
        }
        void* cell = allocator->allocate(*m_heap, classSpaceCellSize(space), nullptr, failureMode);
        if (cell)
            memset(cell, 0, sizeof(T));
        return cell;
    }

private:
    Heap* m_heap;
    LocalAllocator* m_allocators[numberOfClassSpaces] {};
};

} // namespace ZVN
