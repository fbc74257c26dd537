#pragma once

// The machine code that runs an executable: a counted record of its entry
// address and of the entry for callers that must check the argument count.
//
// Stand-in until the JIT tiers exist: it holds no code memory, tier or
// code-kind information, and takes both addresses (and the intrinsic of host
// code) from its creator.

#include "ktl/core/Allocation.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstdint>

namespace ZVN {

class JITCode : public KTL::ThreadSafeRefCounted<JITCode> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    JITCode(void* entry, void* arityCheckEntry, uint8_t intrinsic = 0)
        : m_entry(entry)
        , m_arityCheckEntry(arityCheckEntry)
        , m_intrinsic(intrinsic)
    {
    }

    void* entry() const { return m_entry; }
    // Whether the caller must check arity: the arity-checking entry, or the plain one.
    void* addressForCall(bool mustCheckArity) const { return mustCheckArity ? m_arityCheckEntry : m_entry; }
    uint8_t intrinsic() const { return m_intrinsic; }

private:
    void* m_entry;
    void* m_arityCheckEntry;
    uint8_t m_intrinsic;
};

} // namespace ZVN
