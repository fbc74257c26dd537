#pragma once

// A Map object: the object part, then its ordered hash table storage in the
// word at offset 16 (0 before the first insertion); entries are three slots
// (key, value, next).
//
// Stand-in until the keyed collections are built: creation, the storage word
// and the copy of another Map's storage. The cells come from the heap's
// general cell space until the per-class spaces exist.

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSCellButterfly;

class JSMap : public JSObject {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // A new Map; with a source, a copy of the source's storage (the new Map
    // has none when the copy failed, with the exception pending).
    static JSMap* create(VM&, JSGlobalObject*, Structure*, JSMap* source = nullptr);

    JSCellButterfly* storage() const { return m_storage; }
    void setStorage(VM&, JSCellButterfly*);

    // Gives this new Map a storage of the source's capacity holding its live
    // entries in order. Large maps without deleted entries are copied slot
    // for slot; others are rebuilt, which drops their deleted entries. Throws
    // "Out of memory" and leaves the Map without storage when the table would
    // be too large.
    void copyStorageFrom(JSGlobalObject*, VM&, JSMap* source);

    static constexpr ptrdiff_t offsetOfStorage() { return 16; }

private:
    JSMap(VM&, Structure*);

    JSCellButterfly* m_storage { nullptr };
    uint64_t m_unused { 0 };
};
static_assert(sizeof(JSMap) == 32);

} // namespace ZVN
