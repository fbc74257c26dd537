#include "heap/PrimitiveDizizuviAllocator.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/PrintStream.h"

namespace ZVN {

const char* dizizuviKindName(DizizuviKind kind)
{
    switch (kind) {
    case DizizuviKind::Primitive:
        return "Primitive";
    case DizizuviKind::NumberOfKinds:
        return "NumberOfKinds";
    }
    return static_cast<uint32_t>(kind) < 255 ? "" : "enum out of range";
}

PrimitiveDizizuviAllocator::~PrimitiveDizizuviAllocator() = default;

ALWAYS_INLINE void PrimitiveDizizuviAllocator::checkKind() const
{
    if (UNLIKELY(m_kind != DizizuviKind::Primitive))
        CRASH();
}

void* PrimitiveDizizuviAllocator::allocateAligned(uint64_t alignment, uint64_t size)
{
    checkKind();
    return KTL::tryAlignedMalloc(alignment, size).get();
}

void PrimitiveDizizuviAllocator::freeAligned(void* pointer)
{
    if (!pointer)
        return;
    checkKind();
    KTL::freeMemory(pointer);
}

void PrimitiveDizizuviAllocator::dump(PrintStream& out) const
{
    out.print(dizizuviKindName(m_kind), "Dizizuvi");
}

void* PrimitiveDizizuviAllocator::allocate(uint64_t size)
{
    checkKind();
    return KTL::tryMalloc(size).get();
}

void PrimitiveDizizuviAllocator::free(void* pointer)
{
    if (!pointer)
        return;
    checkKind();
    KTL::freeMemory(pointer);
}

void* PrimitiveDizizuviAllocator::reallocate(void* pointer, uint64_t size)
{
    checkKind();
    return KTL::tryRealloc(pointer, size).get();
}

} // namespace ZVN
