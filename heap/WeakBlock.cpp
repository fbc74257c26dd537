#include "heap/WeakBlock.h"

#include "heap/Heap.h"
#include "heap/HeapCrash.h"
#include "heap/MarkedBlock.h"
#include "heap/MarkedSpace.h"
#include "heap/PreciseAllocation.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"

namespace ZVN {

void WeakBlock::assertLayout()
{
    // A 48-byte header, then the 40 handles.
    static_assert(offsetof(WeakBlock, m_slots) == 48);
    static_assert(offsetof(WeakBlock, m_detachment) == 46);
}

WeakOwner::~WeakOwner() = default;

bool WeakOwner::isReachable(JSValue, void*, AbstractSlotVisitor&, const char**)
{
    return false;
}

void WeakOwner::finalize(WeakHandleSlot&, void*) { }

WeakBlock* WeakBlock::create(Heap& heap, uintptr_t container)
{
    KTL::TryAllocationResult result = KTL::tryAlignedMalloc(blockSize, blockSize);
    void* memory = result.get();
    RELEASE_ASSERT(memory);
    RELEASE_ASSERT(!(reinterpret_cast<uintptr_t>(memory) & (blockSize - 1)));
    heap.didCreateWeakBlock();

    auto* block = static_cast<WeakBlock*>(memory);
    block->m_container = container;
    block->m_previous = nullptr;
    block->m_next = nullptr;
    block->m_heap = &heap;
    block->m_handlesInUse = 0;
    block->m_liveHandles = 0;
    block->m_deadHandles = 0;
    block->m_detachment = Detachment::InWeakSet;
    block->m_sweeping = 0;
    // Slot k + 1 links to slot k; the list starts at the last slot.
    for (unsigned i = 0; i < handleCount; ++i) {
        WeakHandleSlot& slot = block->m_slots[i];
        slot.value = i ? reinterpret_cast<EncodedJSValue>(&block->m_slots[i - 1]) : 0;
        slot.ownerAndState = static_cast<uintptr_t>(WeakHandleState::Deallocated);
        slot.context = nullptr;
    }
    block->m_freeList = &block->m_slots[handleCount - 1];
    return block;
}

void WeakBlock::destroy(WeakBlock* block)
{
    KTL::freeMemory(block);
}

uintptr_t WeakBlock::containerFor(const void* cell)
{
    if (PreciseAllocation::isPreciseCell(cell))
        return reinterpret_cast<uintptr_t>(PreciseAllocation::fromCell(cell)) | preciseAllocationTag;
    return reinterpret_cast<uintptr_t>(MarkedBlock::blockFor(cell));
}

WeakSet& WeakBlock::weakSetOf(uintptr_t container)
{
    if (container & preciseAllocationTag)
        return reinterpret_cast<PreciseAllocation*>(container & ~preciseAllocationTag)->weakSet();
    return reinterpret_cast<MarkedBlock*>(container)->handle().weakSet();
}

bool WeakBlock::isMarked(Heap& heap, uintptr_t container, const JSCell* cell)
{
    // The heap's last finalisation: no cell lives on.
    if (heap.isShuttingDown())
        return false;
    if (container & preciseAllocationTag)
        return reinterpret_cast<PreciseAllocation*>(container & ~preciseAllocationTag)->isMarked();
    MarkedBlock& block = *reinterpret_cast<MarkedBlock*>(container);
    MarkedSpace& space = heap.objectSpace();
    if (!MarkedBlock::marksAreValid(block.markingVersion(), space.markingVersion(), space.isMarkingFullCollection()))
        return false;
    return block.marks().get(MarkedBlock::atomNumber(cell));
}

WeakHandleSlot* WeakBlock::allocateHandle(Heap& heap, JSCell* cell, WeakOwner* owner, void* context)
{
    uintptr_t container = containerFor(cell);
    WeakSet& set = weakSetOf(container);
    WeakBlock* block = set.allocatingBlock();
    if (!block || !block->hasFreeSlot())
        block = set.findAllocator(heap, container);
    heap.countAllocatedBytes(sizeof(WeakHandleSlot));
    return block->allocate(JSValue::decode(reinterpret_cast<EncodedJSValue>(cell)), owner, context);
}

WeakHandleSlot* WeakBlock::allocate(JSValue value, WeakOwner* owner, void* context)
{
    WeakHandleSlot* slot = m_freeList;
    RELEASE_ASSERT(slot);
    m_freeList = slot->nextFree();
    ++m_handlesInUse;
    ++m_liveHandles;
    slot->value = JSValue::encode(value);
    slot->ownerAndState = reinterpret_cast<uintptr_t>(owner) | static_cast<uintptr_t>(WeakHandleState::Live);
    slot->context = context;
    return slot;
}

void WeakBlock::deallocate(WeakHandleSlot* slot)
{
    switch (slot->state()) {
    case WeakHandleState::Live:
        --m_liveHandles;
        break;
    case WeakHandleState::Dead:
        --m_deadHandles;
        break;
    case WeakHandleState::Finalized:
        break;
    case WeakHandleState::Deallocated:
        RELEASE_ASSERT_NOT_REACHED();
    }
    RELEASE_ASSERT(m_handlesInUse);
    slot->value = reinterpret_cast<EncodedJSValue>(m_freeList);
    slot->ownerAndState = static_cast<uintptr_t>(WeakHandleState::Deallocated);
    slot->context = nullptr;
    m_freeList = slot;
    if (!--m_handlesInUse)
        releaseIfEmpty();
}

void WeakBlock::markDeadHandles()
{
    if (!m_liveHandles)
        return;
    for (WeakHandleSlot& slot : m_slots) {
        if (slot.state() != WeakHandleState::Live)
            continue;
        JSValue value = slot.jsValue();
        if (value.isCell() && isMarked(*m_heap, m_container, value.asCell()))
            continue;
        slot.setState(WeakHandleState::Dead);
        --m_liveHandles;
        ++m_deadHandles;
    }
}

void WeakBlock::sweep()
{
    m_sweeping = 1;
    for (unsigned i = 0; i < handleCount && m_deadHandles; ++i) {
        WeakHandleSlot& slot = m_slots[i];
        if (slot.state() != WeakHandleState::Dead)
            continue;
        slot.setState(WeakHandleState::Finalized);
        --m_deadHandles;
        if (WeakOwner* owner = slot.owner())
            owner->finalize(slot, slot.context);
    }
    m_sweeping = 0;
}

void WeakBlock::releaseIfEmpty()
{
    switch (m_detachment) {
    case Detachment::InWeakSet: {
        if (m_sweeping || (m_handlesInUse && !hasNoLiveOrDeadHandles()))
            return;
        WeakSet& set = weakSetOf(m_container);
        if (set.m_allocatingBlock == this)
            return;
        set.release(this);
        return;
    }
    case Detachment::LogicallyEmpty:
        if (m_handlesInUse)
            return;
        m_heap->logicallyEmptyWeakBlocks().remove(this);
        m_heap->poolOrFreeWeakBlock(this);
        return;
    case Detachment::Pooled:
        crashWithReason(97);
    }
}

bool WeakBlockList::contains(const WeakBlock* block) const
{
    for (WeakBlock* current = m_head; current; current = current->m_next) {
        if (current == block)
            return true;
    }
    return false;
}

void WeakBlockList::insertBetween(WeakBlock* previous, WeakBlock* block, WeakBlock* next)
{
    block->m_previous = previous;
    block->m_next = next;
    (previous ? previous->m_next : m_head) = block;
    (next ? next->m_previous : m_tail) = block;
    ++m_size;
}

void WeakBlockList::append(WeakBlock* block)
{
    insertBetween(m_tail, block, nullptr);
}

void WeakBlockList::prepend(WeakBlock* block)
{
    insertBetween(nullptr, block, m_head);
}

void WeakBlockList::remove(WeakBlock* block)
{
    if (block->m_previous)
        block->m_previous->m_next = block->m_next;
    else
        m_head = block->m_next;
    if (block->m_next)
        block->m_next->m_previous = block->m_previous;
    else
        m_tail = block->m_previous;
    block->m_previous = nullptr;
    block->m_next = nullptr;
    --m_size;
}

WeakBlock* WeakBlockList::takeFirst()
{
    WeakBlock* block = m_head;
    RELEASE_ASSERT(block);
    remove(block);
    return block;
}

void WeakSet::appendBlock(WeakBlock* block)
{
    block->m_next = nullptr;
    if (!m_firstBlock) {
        block->m_previous = nullptr;
        m_firstBlock = block;
        return;
    }
    WeakBlock* last = m_firstBlock;
    while (last->m_next)
        last = last->m_next;
    last->m_next = block;
    block->m_previous = last;
}

void WeakSet::removeBlock(WeakBlock* block)
{
    if (m_nextAllocatingBlock == block)
        m_nextAllocatingBlock = block->m_next;
    if (block->m_previous)
        block->m_previous->m_next = block->m_next;
    else
        m_firstBlock = block->m_next;
    if (block->m_next)
        block->m_next->m_previous = block->m_previous;
    block->m_previous = nullptr;
    block->m_next = nullptr;
}

void WeakSet::release(WeakBlock* block)
{
    Heap& heap = *block->m_heap;
    removeBlock(block);
    if (block->m_handlesInUse) {
        // Finalized handles wait for their owners to let go.
        block->m_container = 0;
        block->m_detachment = WeakBlock::Detachment::LogicallyEmpty;
        heap.logicallyEmptyWeakBlocks().append(block);
    } else
        heap.poolOrFreeWeakBlock(block);
    if (!m_firstBlock && isOnList())
        remove();
}

void WeakSet::markDeadHandles()
{
    for (WeakBlock* block = m_firstBlock; block; block = block->m_next)
        block->markDeadHandles();
}

void WeakSet::sweep()
{
    for (WeakBlock* block = m_firstBlock; block;) {
        WeakBlock* next = block->m_next;
        block->sweep();
        if (block != m_allocatingBlock && block->hasNoLiveOrDeadHandles())
            release(block);
        block = next;
    }
    m_allocatingBlock = nullptr;
    m_nextAllocatingBlock = nullptr;
    for (WeakBlock* block = m_firstBlock; block;) {
        WeakBlock* next = block->m_next;
        if (block->hasNoLiveOrDeadHandles())
            release(block);
        block = next;
    }
    m_nextAllocatingBlock = m_firstBlock;
    if (!m_firstBlock && isOnList())
        remove();
}

WeakBlock* WeakSet::findAllocator(Heap& heap, uintptr_t container)
{
    if (m_allocatingBlock && m_allocatingBlock->hasFreeSlot())
        return m_allocatingBlock;
    while (WeakBlock* block = m_nextAllocatingBlock) {
        m_nextAllocatingBlock = block->m_next;
        if (block->hasFreeSlot()) {
            m_allocatingBlock = block;
            return block;
        }
    }
    if (!isOnList())
        appendToList(heap.weakSets());
    WeakBlock* block;
    if (!heap.weakBlockPool().isEmpty()) {
        block = heap.weakBlockPool().takeFirst();
        block->m_container = container;
        block->m_detachment = WeakBlock::Detachment::InWeakSet;
    } else {
        block = WeakBlock::create(heap, container);
        heap.countAllocatedBytes(WeakBlock::blockSize);
    }
    appendBlock(block);
    m_allocatingBlock = block;
    return block;
}

} // namespace ZVN
