#pragma once

// Own property names of ordinary objects: the indexed storage first (index
// names ascending), then the class's special names, the static names not yet
// reified and the structure's own names.

#include "runtime/object/ClassInfo.h"
#include "runtime/object/PropertyNameArray.h"

#include <span>

namespace ZVN {

// The indexed storage as own-keys collection reads it: the shape (the low
// four bits of the indexing type), the lengths, the storage words (0 marks a
// hole; for the double shape, the IEEE bits, NaN a hole) and, for array
// storage, the sparse map's entries in map order.
struct IndexedStorageView {
    struct SparseEntry {
        uint32_t index;
        unsigned attributes;
    };

    uint8_t shape { 0 };
    uint32_t publicLength { 0 };
    uint32_t vectorLength { 0 };
    const uint64_t* words { nullptr };
    std::span<const SparseEntry> sparseEntries;
};

void collectIndexedPropertyNames(const IndexedStorageView&, PropertyNameArray&, DontEnumPropertiesMode);

} // namespace ZVN
