#pragma once

// A Set object: an ordered hash table object whose entries are two slots
// (key, next).
//
// Stand-in until the keyed collections are built: creation, the storage word
// and the copy of another Set's storage.

#include "runtime/collections/JSOrderedHashTableObject.h"

namespace ZVN {

class JSSet : public JSOrderedHashTableObject {
public:
    DECLARE_INFO;

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static JSSet* create(VM&, Structure*);
    // A new Set with the given structure and a copy of the source's storage;
    // null with an exception pending when the copy failed.
    static JSSet* createCopy(JSGlobalObject*, VM&, Structure*, JSSet* source);

    // Gives this new Set a storage equal in content and order to the
    // source's; deleted entries are dropped. Throws "Out of memory" and leaves
    // the Set without storage when the table would be too large.
    void copyStorageFrom(JSGlobalObject*, VM&, JSSet* source);

private:
    JSSet(VM&, Structure*);
};
static_assert(sizeof(JSSet) == 32);

} // namespace ZVN
