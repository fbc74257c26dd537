#pragma once

// The VM-wide megamorphic property cache: eight direct-mapped tables keyed by
// (structure ID, property uid), filled by the runtime on misses and probed
// inline by generated code at fixed offsets, followed by the 16-bit current
// epoch. An entry counts only while its stamp equals the epoch, so moving the
// epoch on invalidates every entry at once; the stamps are cleared when the
// epoch wraps and after every full collection.
//
// Stand-in: the record, its layout and its ageing; the probes and the fills
// come with the JIT.

#include "heap/Heap.h"
#include "ktl/core/Allocation.h"
#include "ktl/text/StringImpl.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class MegamorphicCache {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned loadPrimarySize = 2048;
    static constexpr unsigned loadSecondarySize = 512;
    static constexpr unsigned storePrimarySize = 2048;
    static constexpr unsigned storeSecondarySize = 512;
    static constexpr unsigned hasPrimarySize = 512;
    static constexpr unsigned hasSecondarySize = 128;
    static constexpr unsigned getterPrimarySize = 256;
    static constexpr unsigned getterSecondarySize = 64;

    // Load and getter tables.
    struct LoadEntry {
        StringImpl* uid;
        uint32_t structureID;
        uint16_t epoch;
        uint16_t offset;
        // 0: absent; 1: on the object itself; else the holding cell.
        uintptr_t holder;
    };
    struct StoreEntry {
        StringImpl* uid;
        uint32_t oldStructureID;
        uint32_t newStructureID;
        uint16_t epoch;
        uint16_t offset;
        uint8_t reallocating;
    };
    struct HasEntry {
        StringImpl* uid;
        uint32_t structureID;
        uint16_t epoch;
        uint16_t result;
    };

    // Entries start cleared; the first epoch is 1 (0 never is current).
    MegamorphicCache();
    ~MegamorphicCache();
    MegamorphicCache(const MegamorphicCache&) = delete;
    MegamorphicCache& operator=(const MegamorphicCache&) = delete;

    uint16_t epoch() const { return m_epoch; }

    // After each collection: the epoch moves on; a full collection, or the
    // epoch wrapping to 0, clears every entry (the epoch then restarts at 1).
    void age(CollectionScope);
    // Releases every entry's uid and clears its stamp.
    void clearEntries();

    LoadEntry& loadPrimary(unsigned index) { return m_loadPrimary[index]; }
    LoadEntry& loadSecondary(unsigned index) { return m_loadSecondary[index]; }
    StoreEntry& storePrimary(unsigned index) { return m_storePrimary[index]; }
    StoreEntry& storeSecondary(unsigned index) { return m_storeSecondary[index]; }
    HasEntry& hasPrimary(unsigned index) { return m_hasPrimary[index]; }
    HasEntry& hasSecondary(unsigned index) { return m_hasSecondary[index]; }
    LoadEntry& getterPrimary(unsigned index) { return m_getterPrimary[index]; }
    LoadEntry& getterSecondary(unsigned index) { return m_getterSecondary[index]; }

    static void assertLayout();

private:
    LoadEntry m_loadPrimary[loadPrimarySize];
    LoadEntry m_loadSecondary[loadSecondarySize];
    StoreEntry m_storePrimary[storePrimarySize];
    StoreEntry m_storeSecondary[storeSecondarySize];
    HasEntry m_hasPrimary[hasPrimarySize];
    HasEntry m_hasSecondary[hasSecondarySize];
    LoadEntry m_getterPrimary[getterPrimarySize];
    LoadEntry m_getterSecondary[getterSecondarySize];
    uint16_t m_epoch { 1 };
};

} // namespace ZVN
