#pragma once

// Weak handles: a handle refers to a cell without keeping it alive. Handles
// live in 1 KB weak blocks of 40 handles each; the blocks of one cell
// container (a marked block or a precise allocation) form its weak set.
//
// A handle slot is live when made, turns dead after a collection that did
// not mark its cell, finalized when the set is swept (its owner is told),
// and deallocated when its handle is destroyed. A block whose handles are
// all finalized but still in use leaves its set for the heap's list of
// logically empty blocks; one with no handle in use is pooled or freed.

#include "heap/WeakSet.h"
#include "ktl/core/Compiler.h"
#include "runtime/object/JSValue.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class AbstractSlotVisitor;
class Heap;
class MarkedBlock;
class PreciseAllocation;
struct WeakHandleSlot;

enum class WeakHandleState : uintptr_t {
    Live = 0,
    Dead = 1,
    Finalized = 2,
    Deallocated = 3,
};

// What a weak handle's user supplies: whether the handle's cell is still
// reachable through the opaque roots the visitor found, and what to do once
// the handle has died.
class WeakOwner {
public:
    virtual ~WeakOwner();
    // When reason is given, the owner may point it at a text saying why.
    virtual bool isReachable(JSValue, void* context, AbstractSlotVisitor&, const char** reason);
    virtual void finalize(WeakHandleSlot&, void* context);
};

struct WeakHandleSlot {
    static constexpr uintptr_t stateMask = 3;

    // The referred value; in a free slot, the next free slot.
    EncodedJSValue value;
    uintptr_t ownerAndState;
    void* context;

    JSValue jsValue() const { return JSValue::decode(value); }
    WeakHandleState state() const { return static_cast<WeakHandleState>(ownerAndState & stateMask); }
    void setState(WeakHandleState state) { ownerAndState = (ownerAndState & ~stateMask) | static_cast<uintptr_t>(state); }
    WeakOwner* owner() const { return reinterpret_cast<WeakOwner*>(ownerAndState & ~stateMask); }
    WeakHandleSlot* nextFree() const { return reinterpret_cast<WeakHandleSlot*>(value); }
};

static_assert(sizeof(WeakHandleSlot) == 24);

class alignas(1024) WeakBlock {
public:
    static constexpr size_t blockSize = 1024;
    static constexpr unsigned handleCount = 40;
    static constexpr uintptr_t preciseAllocationTag = 1;

    enum class Detachment : uint8_t {
        InWeakSet = 0,
        LogicallyEmpty = 1,
        Pooled = 2,
    };

    // A new block attached to nothing, all of its slots free, slot 39 first.
    // Counts its bytes on the heap; exhausted memory ends the process.
    static WeakBlock* create(Heap&, uintptr_t container);
    // Frees the memory; the caller takes the bytes back from the heap.
    static void destroy(WeakBlock*);

    static WeakBlock* blockFor(const WeakHandleSlot* slot) { return reinterpret_cast<WeakBlock*>(reinterpret_cast<uintptr_t>(slot) & ~(blockSize - 1)); }
    static uintptr_t containerFor(const void* cell);
    static WeakSet& weakSetOf(uintptr_t container);

    uintptr_t container() const { return m_container; }
    Heap& heap() const { return *m_heap; }
    WeakBlock* next() const { return m_next; }
    WeakBlock* previous() const { return m_previous; }
    WeakHandleSlot* slot(unsigned index) { return &m_slots[index]; }
    bool hasFreeSlot() const { return m_freeList; }
    unsigned handlesInUse() const { return m_handlesInUse; }
    unsigned liveHandles() const { return m_liveHandles; }
    unsigned deadHandles() const { return m_deadHandles; }
    Detachment detachment() const { return m_detachment; }
    bool isSweeping() const { return m_sweeping; }
    // Neither live nor dead handles left (finalized ones may still be in use).
    bool hasNoLiveOrDeadHandles() const { return !m_liveHandles && !m_deadHandles; }

    // A live weak handle to the cell in the weak set of the cell's container
    // (the set's allocating block, else one findAllocator supplies), counted
    // as 24 allocated bytes on the heap.
    static WeakHandleSlot* allocateHandle(Heap&, JSCell*, WeakOwner*, void* context);
    // Destroys a handle made by allocateHandle (or allocate).
    static void deallocateHandle(WeakHandleSlot* slot) { blockFor(slot)->deallocate(slot); }

    // Takes the first free slot and makes it a live handle of the owner.
    WeakHandleSlot* allocate(JSValue, WeakOwner*, void* context);
    // The handle is destroyed: the slot becomes free, at the front of the
    // list; a block left with no handle in use is released when it may be.
    void deallocate(WeakHandleSlot*);

    // The cell is marked in the current cycle: its precise allocation's
    // flag, or its block's mark bit with the block's marks current.
    static bool isMarked(Heap&, uintptr_t container, const JSCell*);

    // Marks the cells of live handles whose owners find them reachable from
    // the visitor's opaque roots (heap/WeakBlockInlines.h).
    template<typename Visitor>
    void visitReachableHandles(Visitor&);

    // Called when the block's handles-in-use count fell to 0 or a sweep left
    // it without live or dead handles: detaches the block when it may be.
    void releaseIfEmpty();
    // Into the heap's pool: no container, detachment Pooled.
    void detachIntoPool()
    {
        m_container = 0;
        m_detachment = Detachment::Pooled;
    }

private:
    friend class WeakSet;
    friend class WeakBlockList;

    WeakBlock() = delete;

    void markDeadHandles();
    void sweep();
    void setContainer(uintptr_t container) { m_container = container; }

    uintptr_t m_container;
    WeakBlock* m_previous;
    WeakBlock* m_next;
    WeakHandleSlot* m_freeList;
    Heap* m_heap;
    uint16_t m_handlesInUse;
    uint16_t m_liveHandles;
    uint16_t m_deadHandles;
    Detachment m_detachment;
    uint8_t m_sweeping;
    WeakHandleSlot m_slots[handleCount];

    static void assertLayout();
};

static_assert(sizeof(WeakBlock) == WeakBlock::blockSize);

// A doubly linked list of detached weak blocks (the heap's logically empty
// blocks and its pool), linked through the blocks' own links.
class WeakBlockList {
public:
    WeakBlock* head() const { return m_head; }
    bool isEmpty() const { return !m_head; }
    unsigned size() const { return m_size; }
    bool contains(const WeakBlock*) const;
    void append(WeakBlock*);
    void prepend(WeakBlock*);
    void remove(WeakBlock*);
    WeakBlock* takeFirst();

private:
    void insertBetween(WeakBlock* previous, WeakBlock*, WeakBlock* next);

    WeakBlock* m_head { nullptr };
    WeakBlock* m_tail { nullptr };
    unsigned m_size { 0 };
};

} // namespace ZVN
