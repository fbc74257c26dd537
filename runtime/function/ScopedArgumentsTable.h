#pragma once

// The scope offsets of a function's arguments that live in its scope object,
// shared by the scoped-arguments objects made for it. A table is locked
// before it is shared; writing to a locked table first replaces it by a clone.

#include "ktl/containers/Vector.h"
#include "runtime/object/JSCell.h"

#include <cstdint>

namespace ZVN {

class WatchpointSet;

class ScopedArgumentsTable : public JSCell {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&);
    // Null when memory is exhausted.
    static ScopedArgumentsTable* tryCreate(VM&, uint32_t length);
    ScopedArgumentsTable* tryClone(VM&);
    // Grows an unlocked table in place; a locked one is copied into a new
    // table of the new length. Null when memory is exhausted.
    ScopedArgumentsTable* trySetLength(VM&, uint32_t newLength);
    static void destroy(JSCell*);

    static constexpr uint32_t invalidOffset = 0xffffffff;

    uint32_t length() const { return m_scopeOffsets.size(); }
    bool isLocked() const { return m_locked; }
    void lock() { m_locked = 1; }

    uint32_t get(uint32_t index) const { return m_scopeOffsets.at(index); }
    void set(uint32_t index, uint32_t scopeOffset) { m_scopeOffsets.at(index) = scopeOffset; }

    // The watchpoint set of the argument at `index`, or null.
    WatchpointSet* getWatchpointSet(uint32_t index) const { return index < m_watchpointSets.size() ? m_watchpointSets[index] : nullptr; }
    void trySetWatchpointSet(uint32_t index, WatchpointSet*);

    static constexpr ptrdiff_t offsetOfArguments() { return 8; }
    static constexpr ptrdiff_t offsetOfLength() { return 20; }
    static constexpr ptrdiff_t offsetOfWatchpointSets() { return 24; }
    static constexpr ptrdiff_t offsetOfLocked() { return 40; }

private:
    friend struct ScopedArgumentsTableLayout;

    ScopedArgumentsTable(VM&, Structure*);
    ~ScopedArgumentsTable() = default;
    bool tryGrow(uint32_t newLength);

    // Both vectors always have the table's length.
    Vector<uint32_t> m_scopeOffsets;
    Vector<WatchpointSet*> m_watchpointSets;
    uint8_t m_locked { 0 };
};

} // namespace ZVN
