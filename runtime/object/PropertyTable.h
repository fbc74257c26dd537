#pragma once

// The cell that maps the named-property keys of one structure to their offset
// and attributes, entries kept in insertion order (the order of own-property
// enumeration).
//
// The index and the entry array share one zero-filled block; bit 0 of the
// block pointer marks the compact form (8-bit index slots, 64-bit entries
// packing a 48-bit key address, the attribute byte and an 8-bit offset), used
// below 510 index slots. The full form has 32-bit index slots and 16-byte
// entries. An index slot holds 0 (empty), an entry number from 1, or the
// deleted marker (index size / 2 + 1, the never-filled last element). Deleted
// entries keep their place with key 1 until a rehash drops them.

#include "ktl/containers/Vector.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/PropertyOffset.h"

#include <cstdint>

namespace KTL {
class StringImpl;
}

namespace ZVN {

using KTL::StringImpl;

class JSObject;

struct PropertyMapEntry {
    StringImpl* key { nullptr };
    PropertyOffset offset { invalidOffset };
    uint8_t attributes { 0 };
};

// What a lookup, removal or addition finds: offset -1 when absent.
struct PropertyTableLookup {
    PropertyOffset offset { invalidOffset };
    unsigned attributes { 0 };
};

struct PropertyTableAddResult {
    bool isNewEntry;
    PropertyOffset offset;
    unsigned attributes;
};

class PropertyTable : public JSCell {
public:
    DECLARE_INFO;

    static constexpr size_t cellSize = 40;
    static constexpr uintptr_t deletedKey = 1;
    // Tables below this many index slots are compact.
    static constexpr unsigned compactIndexLimit = 510;
    // Extra memory is reported for data blocks above this size.
    static constexpr size_t extraMemoryThreshold = 256;

    static Structure* createStructure(VM&);
    static PropertyTable* create(VM&, unsigned capacity);
    static PropertyTable* clone(VM&, const PropertyTable&);
    static PropertyTable* cloneWithCapacity(VM&, unsigned capacity, const PropertyTable&);

    // 16 below 8, else twice the smallest power of two above the capacity.
    static unsigned sizeForCapacity(unsigned capacity);

    PropertyTableLookup get(const StringImpl* key) const;
    PropertyTableAddResult add(VM&, const PropertyMapEntry&);
    PropertyTableLookup remove(VM&, const StringImpl* key);
    // Sets the attributes of a present key; false when absent.
    bool setAttributes(const StringImpl* key, unsigned attributes);
    void rehash(VM&, unsigned newCapacity, bool canStayCompact);

    unsigned indexSize() const { return m_indexSize; }
    unsigned indexMask() const { return m_indexMask; }
    bool isCompact() const { return reinterpret_cast<uintptr_t>(m_data) & 1; }
    unsigned size() const { return m_keyCount; }
    bool isEmpty() const { return !m_keyCount; }
    unsigned deletedCount() const { return m_deletedCount; }
    size_t dataSize() const { return dataSize(m_indexSize, isCompact()); }

    // Offsets freed by deletions, reused by the next additions (last first).
    Vector<PropertyOffset>* deletedOffsets() const { return m_deletedOffsets; }
    Vector<PropertyOffset>& ensureDeletedOffsets();
    bool hasDeletedOffset() const { return m_deletedOffsets && !m_deletedOffsets->isEmpty(); }
    PropertyOffset takeDeletedOffset();
    void addDeletedOffset(PropertyOffset);
    unsigned deletedOffsetCount() const { return m_deletedOffsets ? m_deletedOffsets->size() : 0; }

    // Live entries in insertion order.
    template<typename Functor>
    void forEachProperty(const Functor& functor) const
    {
        unsigned used = m_keyCount + m_deletedCount;
        for (unsigned i = 0; i < used; ++i) {
            PropertyMapEntry entry = entryAt(i);
            if (reinterpret_cast<uintptr_t>(entry.key) == deletedKey || entry.offset == invalidOffset)
                continue;
            if (!functor(entry))
                return;
        }
    }

    // Every key but private names becomes not deletable; freezing also makes
    // data properties read-only. The queries ignore private names too.
    void seal();
    void freeze();
    bool isSealed() const;
    bool isFrozen() const;

    // Renumbers the live entries 0, 1, ... (inline first, then from 64),
    // appending each one's current value in the object to `values` first.
    // Returns the largest new offset, -1 when there is none.
    PropertyOffset compactOffsets(JSObject*, unsigned inlineCapacity, Vector<JSValue>& values);

    static void destroy(JSCell*);

    static constexpr ptrdiff_t offsetOfIndexSize() { return 8; }
    static constexpr ptrdiff_t offsetOfIndexMask() { return 12; }
    static constexpr ptrdiff_t offsetOfData() { return 16; }
    static constexpr ptrdiff_t offsetOfKeyCount() { return 24; }
    static constexpr ptrdiff_t offsetOfDeletedCount() { return 28; }
    static constexpr ptrdiff_t offsetOfDeletedOffsets() { return 32; }

private:
    friend struct PropertyTableLayoutChecks;

    PropertyTable(VM&, unsigned indexSize, bool compact);

    static size_t entryCount(unsigned indexSize) { return indexSize / 2 + 1; }
    static size_t dataSize(unsigned indexSize, bool compact)
    {
        return compact ? indexSize + 8 * entryCount(indexSize) : 4 * static_cast<size_t>(indexSize) + 16 * entryCount(indexSize);
    }
    static uint8_t* allocateData(unsigned indexSize, bool compact);
    static unsigned hashOf(const StringImpl*);

    uint8_t* dataBlock() const { return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(m_data) & ~static_cast<uintptr_t>(1)); }
    unsigned deletedMarker() const { return m_indexSize / 2 + 1; }
    unsigned indexAt(unsigned slot) const;
    void setIndexAt(unsigned slot, unsigned value);
    PropertyMapEntry entryAt(unsigned element) const;
    void setEntryAt(unsigned element, const PropertyMapEntry&);
    void markEntryDeleted(unsigned element);
    void setEntryAttributes(unsigned element, unsigned attributes);
    void setEntryOffset(unsigned element, PropertyOffset);

    // The slot holding the key's entry number, or the empty slot ending the
    // probe (found false).
    struct Probe {
        bool found;
        unsigned slot;
        unsigned element;
    };
    Probe probe(const StringImpl* key) const;
    // The probe of a present entry whose offset is not -1.
    Probe findLiveEntry(const StringImpl* key) const;
    // Writes entry `element` and points the first free index slot at it.
    void appendToEmptySlot(unsigned element, const PropertyMapEntry&);
    // Places the live entries of `source` in order into this empty table.
    void insertLiveEntriesOf(const PropertyTable& source);
    void copyDeletedOffsetsOf(const PropertyTable& source);
    template<typename Functor>
    void forEachUsedNonPrivateEntry(const Functor&) const;

    uint32_t m_indexSize;
    uint32_t m_indexMask;
    uint8_t* m_data;
    uint32_t m_keyCount { 0 };
    uint32_t m_deletedCount { 0 };
    Vector<PropertyOffset>* m_deletedOffsets { nullptr };
};

} // namespace ZVN
