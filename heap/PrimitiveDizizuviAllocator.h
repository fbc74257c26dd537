#pragma once

// The memory of the heap's primitive auxiliary space (typed-array and other
// primitive backing stores). There is no separate cage in this build: every
// request goes to the general allocator, and only the kind "Primitive" is
// accepted; any other kind ends the process.

#include "heap/BlockMemoryAllocator.h"
#include "ktl/core/Allocation.h"

namespace ZVN {

using KTL::DizizuviKind;

// "Primitive", "NumberOfKinds", the empty string for the other values below
// 255 and "enum out of range" from there up.
const char* dizizuviKindName(DizizuviKind);

class PrimitiveDizizuviAllocator final : public BlockMemoryAllocator {
public:
    explicit PrimitiveDizizuviAllocator(DizizuviKind kind = DizizuviKind::Primitive)
        : m_kind(kind)
    {
    }
    ~PrimitiveDizizuviAllocator() final;

    // Null when the alignment is not a power of two or memory runs out.
    void* allocateAligned(uint64_t alignment, uint64_t size) final;
    void freeAligned(void*) final;
    // The kind's name, then "Dizizuvi".
    void dump(PrintStream&) const final;
    void* allocate(uint64_t size) final;
    void free(void*) final;
    void* reallocate(void*, uint64_t size) final;

    DizizuviKind kind() const { return m_kind; }

private:
    void checkKind() const;

    DizizuviKind m_kind;
};

} // namespace ZVN
