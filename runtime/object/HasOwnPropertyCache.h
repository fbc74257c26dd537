#pragma once

// The VM's memo of hasOwnProperty answers, keyed by structure and property
// key: 2048 entries of 16 bytes (key, structure id with bit 0 cleared,
// result), probed at (structure id + key hash) & 2047. Generated code reads
// the same layout. The collector empties it after every collection, so a
// reused structure id never meets a stale entry.

#include "ktl/core/Allocation.h"
#include "ktl/text/StringImpl.h"
#include "runtime/object/StructureID.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class JSGlobalObject;
class JSObject;
class PropertyName;
class VM;

class HasOwnPropertyCache {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned size = 2048;
    static constexpr unsigned mask = size - 1;

    struct Entry {
        StringImpl* key;
        uint32_t structureID;
        uint8_t result;

        static constexpr ptrdiff_t offsetOfKey() { return 0; }
        static constexpr ptrdiff_t offsetOfStructureID() { return 8; }
        static constexpr ptrdiff_t offsetOfResult() { return 12; }
    };
    static_assert(sizeof(Entry) == 16);

    HasOwnPropertyCache();
    ~HasOwnPropertyCache();
    HasOwnPropertyCache(const HasOwnPropertyCache&) = delete;
    HasOwnPropertyCache& operator=(const HasOwnPropertyCache&) = delete;

    static uint32_t entryIndex(uint32_t structureID, StringImpl* key) { return (structureID + key->hash()) & mask; }

    // The cached answer: 1 own, 0 not own, -1 no entry.
    int lookup(uint32_t structureID, StringImpl* key) const
    {
        const Entry& entry = m_entries[entryIndex(structureID, key)];
        if (entry.structureID != structureID || entry.key != key)
            return -1;
        return entry.result;
    }
    // Overwrites the entry of the pair; never allocates.
    void insert(uint32_t structureID, StringImpl* key, bool result);
    // Releases every key and zero-fills the table.
    void clearAll();

    const Entry& entryAt(unsigned index) const { return m_entries[index]; }

private:
    Entry m_entries[size];
};
static_assert(sizeof(HasOwnPropertyCache) == 32768);

// Whether the object has an own property of the key, from the VM's cache when
// possible. False when an exception is pending afterwards.
bool hasOwnPropertyThroughCache(JSGlobalObject*, JSObject*, PropertyName);

// The VM's cache, made (and tied to the collector's emptying) on first use.
HasOwnPropertyCache& ensureHasOwnPropertyCache(VM&);

} // namespace ZVN
