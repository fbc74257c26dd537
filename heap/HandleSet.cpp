#include "heap/HandleSet.h"

#include "heap/HeapCrash.h"
#include "heap/SlotVisitor.h"
#include "heap/SlotVisitorInlines.h"
#include "ktl/core/Allocation.h"

#include <cstring>

namespace ZVN {

HandleSet::HandleSet(VM* vm)
    : m_vm(vm)
{
    m_allBlocks.makeSentinel();
    m_reusableBlocks.makeSentinel();
}

HandleSet::~HandleSet()
{
    while (m_allBlocks.next != &m_allBlocks) {
        HandleSetBlock* block = HandleSetBlock::fromAllBlocksLink(m_allBlocks.next);
        block->m_allBlocks.unlink();
        freeMemory(block);
    }
}

HandleSlot HandleSet::allocateSlow()
{
    if (HandleSetBlock* block = m_currentBlock) {
        if (block->m_liveCount != HandleSetBlock::slotCount)
            crashWithReason(95);
        // Retired full: it comes back once 64 of its slots were released.
        block->m_freeList = m_freeList;
        block->m_reuseThreshold = HandleSetBlock::retiredReuseThreshold;
        block->m_current = 0;
        m_cursor = m_end = m_freeList = nullptr;
        m_currentBlock = nullptr;
    }

    HandleSetBlock* block;
    if (m_reusableBlocks.next != &m_reusableBlocks) {
        block = HandleSetBlock::fromReusableLink(m_reusableBlocks.next);
        block->m_reusable.unlink();
    } else if (m_spareBlock)
        block = std::exchange(m_spareBlock, nullptr);
    else {
        block = static_cast<HandleSetBlock*>(alignedMallocOrCrash(HandleSetBlock::blockSize, HandleSetBlock::blockSize));
        memset(static_cast<void*>(block), 0, offsetof(HandleSetBlock, m_slots));
        block->m_owner = this;
        block->m_allBlocks.appendTo(m_allBlocks);
        ++m_blockCount;
    }

    block->m_current = 1;
    // A reused block serves only its freed slots.
    m_cursor = block->m_liveCount ? block->end() : block->firstSlot();
    m_end = block->end();
    m_freeList = block->m_freeList;
    block->m_reuseThreshold = 0;
    m_currentBlock = block;

    uint64_t* slot;
    if (m_freeList) {
        slot = m_freeList;
        m_freeList = reinterpret_cast<uint64_t*>(*slot & freedSlotLinkMask);
    } else {
        if (m_cursor == m_end)
            crashWithReason(153);
        slot = m_cursor++;
    }
    ++block->m_liveCount;
    *slot = 0;
    return slot;
}

void HandleSet::deallocate(HandleSlot slot)
{
    HandleSetBlock* block = HandleSetBlock::blockFor(slot);
    if (block->m_current) {
        if (reinterpret_cast<uintptr_t>(m_freeList) > freedSlotLinkMask)
            crashWithReason(196);
        *slot = reinterpret_cast<uintptr_t>(m_freeList) | freedSlotTag;
        m_freeList = slot;
        if (!block->m_liveCount)
            crashWithReason(223);
        if (!--block->m_liveCount)
            releaseEmptyBlock(block);
        return;
    }
    if (reinterpret_cast<uintptr_t>(block->m_freeList) > freedSlotLinkMask)
        crashWithReason(196);
    *slot = reinterpret_cast<uintptr_t>(block->m_freeList) | freedSlotTag;
    block->m_freeList = slot;
    if (!block->m_liveCount)
        crashWithReason(223);
    uint16_t live = --block->m_liveCount;
    if (live > block->m_reuseThreshold)
        return;
    if (!live) {
        releaseEmptyBlock(block);
        return;
    }
    if (block->isOnReusableList())
        crashWithReason(72);
    block->m_reusable.appendTo(m_reusableBlocks);
    block->m_reuseThreshold = 0;
}

void HandleSet::freeBlock(HandleSetBlock* block)
{
    if (block->isOnReusableList())
        block->m_reusable.unlink();
    block->m_allBlocks.unlink();
    --m_blockCount;
    freeMemory(block);
}

void HandleSet::releaseEmptyBlock(HandleSetBlock* block)
{
    if (block->m_current) {
        // The whole block is unused again.
        m_cursor = block->firstSlot();
        m_end = block->end();
        m_freeList = nullptr;
        if (m_spareBlock)
            freeBlock(std::exchange(m_spareBlock, nullptr));
        return;
    }
    if (block->isOnReusableList())
        block->m_reusable.unlink();
    block->m_freeList = nullptr;
    if (m_spareBlock || (m_currentBlock && !m_currentBlock->m_liveCount)) {
        freeBlock(block);
        return;
    }
    m_spareBlock = block;
}

template<typename Function>
void HandleSet::forEachSlotInUse(const Function& function)
{
    for (HandleSetBlockLink* link = m_allBlocks.next; link != &m_allBlocks; link = link->next) {
        HandleSetBlock* block = HandleSetBlock::fromAllBlocksLink(link);
        if (!block->m_liveCount)
            continue;
        uint64_t* end = block->m_current ? m_cursor : block->end();
        for (uint64_t* slot = block->firstSlot(); slot < end; ++slot) {
            uint64_t value = *slot;
            // Numbers, freed-slot links and the non-cell constants.
            if (!value || (value & 0xfffe000000000002ull))
                continue;
            function(reinterpret_cast<JSCell*>(value));
        }
    }
}

void HandleSet::markStrongHandles(SlotVisitor& visitor)
{
    forEachSlotInUse([&](JSCell* cell) { visitor.append(cell); });
}

void HandleSet::markStrongHandles(AbstractSlotVisitor& visitor)
{
    forEachSlotInUse([&](JSCell* cell) { visitor.appendIfUnmarked(cell); });
}

} // namespace ZVN
