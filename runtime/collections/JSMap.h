#pragma once

// A Map object: an ordered hash table object whose entries are three slots
// (key, value, next).
//
// Stand-in until the keyed collections are built: creation, the storage word
// and the copy of another Map's storage. The cells come from the heap's
// general cell space until the per-class spaces exist.

#include "runtime/collections/JSOrderedHashTableObject.h"

namespace ZVN {

class JSMap : public JSOrderedHashTableObject {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // A new Map; with a source, a copy of the source's storage (the new Map
    // has none when the copy failed, with the exception pending).
    static JSMap* create(VM&, JSGlobalObject*, Structure*, JSMap* source = nullptr);

    // Gives this new Map a storage of the source's capacity holding its live
    // entries in order. Large maps without deleted entries are copied slot
    // for slot; others are rebuilt, which drops their deleted entries. Throws
    // "Out of memory" and leaves the Map without storage when the table would
    // be too large.
    void copyStorageFrom(JSGlobalObject*, VM&, JSMap* source);

private:
    JSMap(VM&, Structure*);
};
static_assert(sizeof(JSMap) == 32);

} // namespace ZVN
