#pragma once

// The set of a marked space's blocks, with a filter word (the OR of every
// block address) that rules most other pointers out with one test.

#include "ktl/containers/HashSet.h"

#include <cstdint>

namespace ZVN {

class MarkedBlock;

struct MarkedBlockHash {
    // Block addresses differ only above bit 14.
    static ALWAYS_INLINE unsigned hash(const MarkedBlock* block) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(block) >> 14); }
    static ALWAYS_INLINE bool equal(const MarkedBlock* a, const MarkedBlock* b) { return a == b; }
    static constexpr bool safeToCompareToEmptyOrDeleted = true;
};

class MarkedBlockSet {
public:
    void add(MarkedBlock* block)
    {
        m_filter |= reinterpret_cast<uintptr_t>(block);
        m_set.add(block);
    }

    void remove(MarkedBlock* block)
    {
        m_set.remove(block);
        recomputeFilter();
    }

    // False means certainly not a block of the set.
    ALWAYS_INLINE bool mayContain(const MarkedBlock* block) const
    {
        uintptr_t bits = reinterpret_cast<uintptr_t>(block);
        return (bits & m_filter) == bits;
    }
    bool contains(MarkedBlock* block) const { return mayContain(block) && m_set.contains(block); }

    uintptr_t filter() const { return m_filter; }
    const KTL::HashSet<MarkedBlock*, MarkedBlockHash>& set() const { return m_set; }

private:
    void recomputeFilter()
    {
        uintptr_t filter = 0;
        for (MarkedBlock* block : m_set)
            filter |= reinterpret_cast<uintptr_t>(block);
        m_filter = filter;
    }

    uintptr_t m_filter { 0 };
    KTL::HashSet<MarkedBlock*, MarkedBlockHash> m_set;
};

} // namespace ZVN
