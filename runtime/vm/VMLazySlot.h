#pragma once

// A VM member made on first use. Until then the slot holds the address of its
// creator's entry in a constant table, plus 1; bit 1 is set while the
// creator runs; afterwards the slot holds the member's address. A reader that
// finds bit 0 set calls the creator with the VM and the slot.

#include "ktl/core/Compiler.h"

#include <cstdint>

namespace ZVN {

class VM;
struct VMLazySlotCreator;

class VMLazySlot {
public:
    explicit VMLazySlot(const VMLazySlotCreator& creator)
        : m_word(reinterpret_cast<uintptr_t>(&creator) | pendingBit)
    {
    }
    VMLazySlot(const VMLazySlot&) = delete;
    VMLazySlot& operator=(const VMLazySlot&) = delete;

    ALWAYS_INLINE void* get(VM& vm)
    {
        if (UNLIKELY(m_word & pendingBit))
            return create(vm);
        return reinterpret_cast<void*>(m_word);
    }
    bool isCreated() const { return !(m_word & pendingBit); }
    // The member, or null when it was never made.
    void* createdOrNull() const { return isCreated() ? reinterpret_cast<void*>(m_word) : nullptr; }
    const VMLazySlotCreator* creator() const { return isCreated() ? nullptr : reinterpret_cast<const VMLazySlotCreator*>(m_word & ~(pendingBit | creatingBit)); }

    static constexpr uintptr_t pendingBit = 1;
    static constexpr uintptr_t creatingBit = 2;

private:
    void* create(VM&);

    uintptr_t m_word;
};

struct VMLazySlotCreator {
    // Allocates and initialises the member.
    void* (*make)(VM&);
    // Releases a member it made.
    void (*destroy)(void*);
};

} // namespace ZVN
