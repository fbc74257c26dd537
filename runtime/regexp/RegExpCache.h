#pragma once

// The VM's cache of compiled patterns: the recently used patterns, kept alive
// as roots, and one further cell.
// Stand-in: holds and visits the recent cells; compiling, looking patterns up
// and dropping compiled code come with the pattern compiler, so
// discardCompiledCode only counts its calls.

#include "ktl/core/Allocation.h"

#include <cstdint>

namespace ZVN {

class JSCell;

class RegExpCache {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned recentCount = 64;

    RegExpCache() = default;
    RegExpCache(const RegExpCache&) = delete;
    RegExpCache& operator=(const RegExpCache&) = delete;

    // Remembers a pattern as recently used, replacing the oldest.
    void addRecent(JSCell* pattern)
    {
        m_recent[m_nextRecent] = pattern;
        m_nextRecent = (m_nextRecent + 1) % recentCount;
    }
    JSCell* recent(unsigned index) const { return m_recent[index]; }
    void setFurtherCell(JSCell* cell) { m_furtherCell = cell; }

    template<typename Visitor>
    void visitRoots(Visitor& visitor) const
    {
        for (JSCell* cell : m_recent)
            visitor.appendUnbarriered(cell);
        visitor.appendUnbarriered(m_furtherCell);
    }

    void discardCompiledCode() { ++m_discardCount; }
    uint64_t discardCount() const { return m_discardCount; }

private:
    JSCell* m_recent[recentCount] {};
    JSCell* m_furtherCell { nullptr };
    unsigned m_nextRecent { 0 };
    uint64_t m_discardCount { 0 };
};

} // namespace ZVN
