#pragma once

// A set of pointers that many marking threads add to and query at once
// without a lock on the common path: open addressing with linear probing in
// a table kept at most half full, doubling when it fills. While a resize
// copies, a one-slot stub stands as the current table, so that adders go to
// the locked slow path and lookups take the lock; the copy closes the old
// table's empty slots as it goes, so an add that claimed a slot anywhere was
// copied and answers true, and one that finds a closed slot adds to the new
// table. Exactly one add of each pointer answers true. Old tables stay allocated
// until pruneOldTables or clear, which run when no marker does, so a reader
// still holding one never sees it freed. The heap keeps its opaque roots in
// one.

#include "ktl/containers/Vector.h"
#include "ktl/core/Compiler.h"
#include "ktl/threading/Lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace ZVN {

class ConcurrentPointerSet {
public:
    static constexpr uint32_t initialSize = 32;

    // Starts with one empty 32-slot table.
    ConcurrentPointerSet();
    ~ConcurrentPointerSet();
    ConcurrentPointerSet(const ConcurrentPointerSet&) = delete;
    ConcurrentPointerSet& operator=(const ConcurrentPointerSet&) = delete;

    // True when the pointer was not in the set yet.
    bool add(const void*);
    bool contains(const void*);
    // Slots claimed in the current table.
    unsigned size();
    // Frees every table but the current one.
    void pruneOldTables();
    // Empties the set: one fresh 32-slot table.
    void clear();

    // Tests: the current table's slot count, and how many tables are kept.
    unsigned capacityForTesting() { return m_currentTable.load()->size; }
    size_t tableCountForTesting()
    {
        Locker locker { m_lock };
        return m_allTables.size();
    }
    bool isUsingInlineStorageForTesting()
    {
        Locker locker { m_lock };
        return m_allTables.capacity() == 4;
    }

private:
    struct Table {
        uint32_t entryCount;
        uint32_t size;
        uint32_t mask;
        std::atomic<uint32_t> load;

        std::atomic<const void*>* entries() { return reinterpret_cast<std::atomic<const void*>*>(this + 1); }
        static Table* create(uint32_t size, uint32_t entryCount, uint32_t load);
        static void destroy(Table*);
    };
    static_assert(sizeof(Table) == 16);

    static ALWAYS_INLINE uint32_t hash(const void* pointer)
    {
        uint64_t value = reinterpret_cast<uintptr_t>(pointer);
        unsigned __int128 product = static_cast<unsigned __int128>(value ^ 0x2d358dccaa6c78a5ull) * (value ^ 0x8bb84b93962eacc9ull);
        return static_cast<uint32_t>(static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64));
    }

    void initialize();
    void growIfHalfFull();
    bool containsIn(Table*, const void*);

    Vector<Table*, 4> m_allTables;
    std::atomic<Table*> m_currentTable { nullptr };
    Table* m_stubTable { nullptr };
    Lock m_lock;
};

} // namespace ZVN
