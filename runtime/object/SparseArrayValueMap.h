#pragma once

// The sparse map of an object's array storage: index to (value, attributes)
// for the indexed properties that do not live in the vector. Its cell lock
// guards the table.
//
// Stand-in: a foundation-library hash map of entries. It does not yet keep
// the final bucket layout, report its table to the heap as extra memory,
// mark its values, or answer the compiler-thread look-up.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/Vector.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <cstdint>

namespace ZVN {

class JSObject;
class SparseArrayValueMap;

struct SparseMapEntry {
    uint32_t attributes { 0 };
    uint32_t index { 0 };
    JSValue value { jsUndefined() };

    JSValue getValue() const { return value; }
    // Stores value and attributes; an accessor marks the map as holding one.
    void forceSet(VM&, SparseArrayValueMap*, JSValue, unsigned attributes);
    void setAttributes(SparseArrayValueMap*, unsigned attributes);
    // The store of a put: through the accessor pair's setter for an
    // accessor, refused for a read-only entry, else the value.
    bool put(JSGlobalObject*, JSValue thisValue, SparseArrayValueMap*, JSValue, bool shouldThrow);
};

class SparseArrayValueMap : public JSCell {
public:
    DECLARE_INFO;

    static constexpr uint8_t SparseMode = 1;
    static constexpr uint8_t LengthIsReadOnly = 2;
    static constexpr uint8_t HasAccessorEntries = 4;

    static SparseArrayValueMap* create(VM&);
    static Structure* createStructure(VM&);
    static void destroy(JSCell*);

    struct AddResult {
        SparseMapEntry* entry;
        bool isNewEntry;
    };
    // The entry of the index, added (undefined, attributes 0) when absent.
    // The pointer stays valid until the next add or remove.
    AddResult add(JSObject*, uint32_t index);
    void remove(SparseMapEntry*);
    void remove(uint32_t index);
    // Null when the index has no entry.
    SparseMapEntry* find(uint32_t index);
    bool contains(uint32_t index) { return find(index); }
    unsigned size();

    // Every entry, in ascending index order.
    Vector<SparseMapEntry> entriesInIndexOrder();

    // A put through the map (extensibility, accessors and read-only entries
    // respected); false when refused, throwing only when asked.
    bool putEntry(JSGlobalObject*, JSObject*, uint32_t index, JSValue, bool shouldThrow);
    // A definition: mode 0 defines like a direct put, 1 refuses silently on
    // a non-extensible object or a read-only entry, 2 throws.
    bool putDirect(JSGlobalObject*, JSObject*, uint32_t index, JSValue, unsigned attributes, unsigned putMode);

    uint8_t flags() const { return m_flags; }
    bool sparseMode() const { return m_flags & SparseMode; }
    void setSparseMode() { m_flags |= SparseMode; }
    bool lengthIsReadOnly() const { return m_flags & LengthIsReadOnly; }
    void setLengthIsReadOnly() { m_flags |= LengthIsReadOnly; }
    bool hasAccessorEntries() const { return m_flags & HasAccessorEntries; }
    void noteAccessorEntry() { m_flags |= HasAccessorEntries; }

private:
    explicit SparseArrayValueMap(VM&);

    using Map = HashMap<uint64_t, SparseMapEntry, DefaultHash<uint64_t>, UnsignedWithZeroKeyHashTraits<uint64_t>>;
    Map m_map;
    uint8_t m_flags { 0 };
};

} // namespace ZVN
