#pragma once

// What Map and Set objects share: the object part, then their ordered hash
// table storage in the word at offset 16 (0 before the first storage
// exists), its marking and the copy of another object's storage.

#include "runtime/object/JSObject.h"

namespace ZVN {

class JSCellButterfly;

class JSOrderedHashTableObject : public JSObject {
public:
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    JSCellButterfly* storage() const { return m_storage; }
    void setStorage(VM&, JSCellButterfly*);

    static constexpr ptrdiff_t offsetOfStorage() { return 16; }

protected:
    JSOrderedHashTableObject(VM&, Structure*);

    // Gives this new object a copy of the source's storage, whose entries
    // are entrySize slots; none when the source has none. Throws "Out of
    // memory" and leaves this object without storage when the table would
    // be too large.
    void copyStorageOf(JSGlobalObject*, VM&, const JSOrderedHashTableObject* source, unsigned entrySize);

private:
    JSCellButterfly* m_storage { nullptr };
    uint64_t m_unused { 0 };
};
static_assert(sizeof(JSOrderedHashTableObject) == 32);

} // namespace ZVN
