#pragma once

// A Set object: the object part, then its ordered hash table storage in the
// word at offset 16 (0 before the first storage exists).
//
// Stand-in until the keyed collections are built: creation, the storage word
// and the copy of another Set's storage. Marking comes with the collector's
// visitors.

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSCellButterfly;

class JSSet : public JSObject {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSSet* create(VM&, Structure*);
    // A new Set with the given structure and a copy of the source's storage;
    // null with an exception pending when the copy failed.
    static JSSet* createCopy(JSGlobalObject*, VM&, Structure*, JSSet* source);

    JSCellButterfly* storage() const { return m_storage; }
    void setStorage(VM&, JSCellButterfly*);

    // Gives this new Set a storage equal in content and order to the
    // source's; deleted entries are dropped. Throws "Out of memory" and leaves
    // the Set without storage when the table would be too large.
    void copyStorageFrom(JSGlobalObject*, VM&, JSSet* source);

    static constexpr ptrdiff_t offsetOfStorage() { return 16; }

private:
    JSSet(VM&, Structure*);

    JSCellButterfly* m_storage { nullptr };
    uint64_t m_unused { 0 };
};
static_assert(sizeof(JSSet) == 32);

} // namespace ZVN
