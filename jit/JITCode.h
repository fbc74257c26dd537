#pragma once

// The machine code that runs an executable: a counted record of its entry
// address and of the entry for callers that must check the argument count.
//
// Stand-in until the JIT tiers exist: it holds no code memory, tier or
// code-kind information, and takes both addresses from its creator.

#include "ktl/core/Allocation.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

namespace ZVN {

class JITCode : public KTL::ThreadSafeRefCounted<JITCode> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    JITCode(void* entry, void* arityCheckEntry)
        : m_entry(entry)
        , m_arityCheckEntry(arityCheckEntry)
    {
    }

    void* entry() const { return m_entry; }
    // Whether the caller must check arity: the arity-checking entry, or the plain one.
    void* addressForCall(bool mustCheckArity) const { return mustCheckArity ? m_arityCheckEntry : m_entry; }

private:
    void* m_entry;
    void* m_arityCheckEntry;
};

} // namespace ZVN
