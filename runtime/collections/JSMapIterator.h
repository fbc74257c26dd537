#pragma once

// The iterator of a Map: four internal fields, in order the entry index (a
// number), the iterated map (null until finished), the map's storage when
// the iterator was made (empty until finished, and while the map had none)
// and the iteration kind (a number). The Map iteration itself reads and
// advances them.

#include "runtime/iterator/JSInternalFieldObjects.h"

namespace ZVN {

class JSMap;

class JSMapIterator final : public JSInternalFieldObjectImpl<4> {
public:
    DECLARE_INFO;
    enum Field : unsigned { Entry = 0,
        IteratedObject = 1,
        Storage = 2,
        Kind = 3 };

    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    // Index 0, map null, storage empty, kind 0: optimized code fills the
    // fields itself.
    static JSMapIterator* createWithInitialValues(VM&, Structure*);
    void finishCreation(VM&, JSMap*, uint32_t kind);

    using JSInternalFieldObjectImpl::JSInternalFieldObjectImpl;
};
static_assert(sizeof(JSMapIterator) == 48);

} // namespace ZVN
