#pragma once

// The heap's strong-handle slots: 8-byte slots that each hold one value and
// are roots of every collection. Slots come from 16 KB blocks of 2,041
// slots, so that a slot finds its block by masking its address; a freed slot
// holds a number-tagged link to the next freed slot of its block, so that
// marking never takes it for a cell.

#include "ktl/core/Compiler.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class AbstractSlotVisitor;
class HandleSet;
class SlotVisitor;
class VM;

using HandleSlot = uint64_t*;

struct HandleSetBlockLink {
    HandleSetBlockLink* next { nullptr };
    HandleSetBlockLink* previous { nullptr };

    bool isLinked() const { return next; }
    void makeSentinel() { next = previous = this; }
    void appendTo(HandleSetBlockLink& sentinel)
    {
        previous = sentinel.previous;
        next = &sentinel;
        sentinel.previous->next = this;
        sentinel.previous = this;
    }
    void unlink()
    {
        previous->next = next;
        next->previous = previous;
        next = previous = nullptr;
    }
};

class HandleSetBlock {
public:
    static constexpr size_t blockSize = 16384;
    static constexpr unsigned slotCount = 2041;
    static constexpr uint16_t retiredReuseThreshold = slotCount - 64;

    static HandleSetBlock* blockFor(const void* slot) { return reinterpret_cast<HandleSetBlock*>(reinterpret_cast<uintptr_t>(slot) & ~(blockSize - 1)); }
    static HandleSetBlock* fromAllBlocksLink(HandleSetBlockLink* link) { return reinterpret_cast<HandleSetBlock*>(reinterpret_cast<char*>(link) - offsetof(HandleSetBlock, m_allBlocks)); }
    static HandleSetBlock* fromReusableLink(HandleSetBlockLink* link) { return reinterpret_cast<HandleSetBlock*>(reinterpret_cast<char*>(link) - offsetof(HandleSetBlock, m_reusable)); }

    uint64_t* firstSlot() { return m_slots; }
    uint64_t* end() { return m_slots + slotCount; }
    uint16_t liveCount() const { return m_liveCount; }
    uint16_t reuseThreshold() const { return m_reuseThreshold; }
    bool isCurrent() const { return m_current; }
    bool isOnReusableList() const { return m_reusable.isLinked(); }

private:
    friend class HandleSet;

    uint16_t m_liveCount;
    uint16_t m_reuseThreshold;
    uint8_t m_current;
    HandleSet* m_owner;
    HandleSetBlockLink m_allBlocks;
    HandleSetBlockLink m_reusable;
    uint64_t* m_freeList;
    uint64_t m_slots[slotCount];
};

static_assert(sizeof(HandleSetBlock) <= HandleSetBlock::blockSize);

class HandleSet {
public:
    // A freed slot's tag: the word reads as a number.
    static constexpr uint64_t freedSlotTag = 0xfffe000000000000ull;
    static constexpr uint64_t freedSlotLinkMask = 0x1ffffffffffffull;

    explicit HandleSet(VM*);
    ~HandleSet();
    HandleSet(const HandleSet&) = delete;
    HandleSet& operator=(const HandleSet&) = delete;

    // A slot holding 0 (the empty value).
    ALWAYS_INLINE HandleSlot allocate()
    {
        uint64_t* slot;
        if (m_freeList) {
            slot = m_freeList;
            m_freeList = reinterpret_cast<uint64_t*>(*slot & freedSlotLinkMask);
        } else if (m_cursor != m_end)
            slot = m_cursor++;
        else
            return allocateSlow();
        ++m_currentBlock->m_liveCount;
        *slot = 0;
        return slot;
    }
    void deallocate(HandleSlot);

    // Appends every cell held in a slot in use.
    void markStrongHandles(SlotVisitor&);
    void markStrongHandles(AbstractSlotVisitor&);

    VM* vm() const { return m_vm; }
    HandleSetBlock* currentBlock() const { return m_currentBlock; }
    HandleSetBlock* spareBlock() const { return m_spareBlock; }
    unsigned blockCount() const { return m_blockCount; }
    // The first block of the reusable list, or null.
    HandleSetBlock* firstReusableBlock() const { return m_reusableBlocks.next == &m_reusableBlocks ? nullptr : HandleSetBlock::fromReusableLink(m_reusableBlocks.next); }
    uint64_t* cursor() const { return m_cursor; }

private:
    NEVER_INLINE HandleSlot allocateSlow();
    void releaseEmptyBlock(HandleSetBlock*);
    void freeBlock(HandleSetBlock*);
    template<typename Function>
    void forEachSlotInUse(const Function&);

    VM* m_vm;
    uint64_t* m_cursor { nullptr };
    uint64_t* m_end { nullptr };
    uint64_t* m_freeList { nullptr };
    HandleSetBlock* m_currentBlock { nullptr };
    HandleSetBlockLink m_allBlocks;
    HandleSetBlockLink m_reusableBlocks;
    HandleSetBlock* m_spareBlock { nullptr };
    uint32_t m_blockCount { 0 };
};

} // namespace ZVN
