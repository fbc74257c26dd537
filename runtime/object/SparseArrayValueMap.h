#pragma once

// The sparse map of an object's array storage: index to (value, attributes)
// for the indexed properties that do not live in the vector. Its cell lock
// guards the table, so compiler threads and markers never see it rebuilt.
//
// The table is open addressing over 16-byte buckets stored in place, with
// its counts in front of the first bucket.

#include "ktl/containers/Vector.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <cstddef>
#include <cstdint>

namespace ZVN {

class AbstractSlotVisitor;
class JSObject;
class SlotVisitor;
class SparseArrayValueMap;

struct SparseMapEntry {
    // Bucket states kept in the attribute word; a live entry's word stays at
    // most 0x3FFFFFFF.
    static constexpr uint32_t emptyBucket = 0x80000000u;
    static constexpr uint32_t deletedBucket = 0x40000000u;

    uint32_t attributes { 0 };
    uint32_t index { 0 };
    JSValue value { jsUndefined() };

    bool isLive() const { return !(attributes & (emptyBucket | deletedBucket)); }
    JSValue getValue() const { return value; }
    // Stores value and attributes; an accessor marks the map as holding one.
    void forceSet(VM&, SparseArrayValueMap*, JSValue, unsigned attributes);
    void setAttributes(SparseArrayValueMap*, unsigned attributes);
    // The store of a put: through the accessor pair's setter for an
    // accessor, refused for a read-only entry, else the value.
    bool put(JSGlobalObject*, JSValue thisValue, SparseArrayValueMap*, JSValue, bool shouldThrow);

    static constexpr ptrdiff_t offsetOfAttributes() { return 0; }
    static constexpr ptrdiff_t offsetOfIndex() { return 4; }
    static constexpr ptrdiff_t offsetOfValue() { return 8; }
};

class SparseArrayValueMap : public JSCell {
public:
    DECLARE_INFO;

    static constexpr uint8_t SparseMode = 1;
    static constexpr uint8_t LengthIsReadOnly = 2;
    static constexpr uint8_t HasAccessorEntries = 4;

    static constexpr unsigned minimumTableSize = 8;
    // Growth by no more buckets than this is not worth telling the heap.
    static constexpr size_t unreportedGrowth = 16;

    static SparseArrayValueMap* create(VM&);
    static Structure* createStructure(VM&);
    static void destroy(JSCell*);
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    struct AddResult {
        SparseMapEntry* entry;
        bool isNewEntry;
    };
    // The entry of the index, added (undefined, attributes 0) when absent.
    // The pointer stays valid until the next add or remove.
    AddResult add(JSObject*, uint32_t index);
    void remove(SparseMapEntry*);
    // Removing an index that has no entry does nothing.
    void remove(uint32_t index);
    // Null when the index has no entry.
    SparseMapEntry* find(uint32_t index);
    bool contains(uint32_t index) { return find(index); }
    unsigned size();
    // Buckets of the table (0 before the first add), and deleted buckets.
    unsigned capacity();
    unsigned deletedCount();
    uint64_t reportedCapacity() const { return m_reportedCapacity; }

    // Every entry, in ascending index order.
    Vector<SparseMapEntry> entriesInIndexOrder();

    // A put through the map (extensibility, accessors and read-only entries
    // respected); false when refused, throwing only when asked.
    bool putEntry(JSGlobalObject*, JSObject*, uint32_t index, JSValue, bool shouldThrow);
    // A definition: mode 0 defines like a direct put, 1 refuses silently on
    // a non-extensible object or a read-only entry, 2 throws.
    bool putDirect(JSGlobalObject*, JSObject*, uint32_t index, JSValue, unsigned attributes, unsigned putMode);

    // The value of a read-only, non-deletable data entry, which cannot
    // change; the empty value for anything else. Safe off the main thread.
    JSValue getForCompilerThread(uint32_t index);

    uint8_t flags() const { return m_flags; }
    bool sparseMode() const { return m_flags & SparseMode; }
    void setSparseMode() { m_flags |= SparseMode; }
    bool lengthIsReadOnly() const { return m_flags & LengthIsReadOnly; }
    void setLengthIsReadOnly() { m_flags |= LengthIsReadOnly; }
    bool hasAccessorEntries() const { return m_flags & HasAccessorEntries; }
    void noteAccessorEntry() { m_flags |= HasAccessorEntries; }

    static constexpr ptrdiff_t offsetOfTable() { return 8; }
    static constexpr ptrdiff_t offsetOfFlags() { return 16; }
    static constexpr ptrdiff_t offsetOfReportedCapacity() { return 24; }

    // The counts kept in front of the first bucket.
    struct TableHeader {
        uint32_t deletedCount;
        uint32_t keyCount;
        uint32_t sizeMask;
        uint32_t size;
    };

private:
    explicit SparseArrayValueMap(VM&);
    ~SparseArrayValueMap();

    TableHeader& header() const { return reinterpret_cast<TableHeader*>(m_table)[-1]; }
    SparseMapEntry* findLocked(uint32_t index) const;
    void removeLocked(SparseMapEntry*);
    void rehash(unsigned newSize);
    template<typename Visitor>
    void markValues(Visitor&);

    friend struct SparseArrayValueMapLayout;

    SparseMapEntry* m_table { nullptr };
    uint8_t m_flags { 0 };
    uint64_t m_reportedCapacity { 0 };
};

} // namespace ZVN
