#pragma once

// The scope offsets of a function's arguments that live in its scope object,
// shared by the scoped-arguments objects made for it. A table is locked
// before it is shared; writing to a locked table first replaces it by a clone.
//
// Stand-in until scoped arguments are built: only creation, cloning and the
// fields that symbol-table cloning reads and writes are here.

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
    static void destroy(JSCell*);

    uint32_t length() const { return m_length; }
    bool isLocked() const { return m_locked; }
    void lock() { m_locked = 1; }

    uint32_t get(uint32_t index) const { return m_scopeOffsets.at(index); }
    void set(uint32_t index, uint32_t scopeOffset) { m_scopeOffsets.at(index) = scopeOffset; }

    // The watchpoint set of the argument at `index`, or null.
    WatchpointSet* getWatchpointSet(uint32_t index) const { return index < m_watchpointSets.size() ? m_watchpointSets[index] : nullptr; }
    void trySetWatchpointSet(uint32_t index, WatchpointSet*);

private:
    ScopedArgumentsTable(VM&, Structure*, uint32_t length);

    uint8_t m_locked { 0 };
    uint32_t m_length { 0 };
    Vector<uint32_t> m_scopeOffsets;
    Vector<WatchpointSet*> m_watchpointSets;
};

} // namespace ZVN
