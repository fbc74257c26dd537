#pragma once

// The structures of an object and its prototypes, in order from the head
// object, as a vector of IDs ended by 0. Caches compare it to tell that no
// object of a chain changed shape.

#include "runtime/object/JSCell.h"

namespace ZVN {

class JSObject;

class StructureChain : public JSCell {
public:
    DECLARE_INFO;

    static constexpr size_t cellSize = 16;

    static Structure* createStructure(VM&);
    // Null head: an empty chain (the terminator only).
    static StructureChain* create(VM&, JSObject* head);

    const StructureID* head() const { return m_vector; }

    static void destroy(JSCell*) { }

private:
    StructureChain(VM&, StructureID* vector);

    StructureID* m_vector;
};

} // namespace ZVN
