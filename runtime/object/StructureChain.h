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
    // The vector and the structures it names.
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

private:
    friend struct StructureVisiting;
    StructureChain(VM&, StructureID* vector);

    StructureID* m_vector;
};

} // namespace ZVN
