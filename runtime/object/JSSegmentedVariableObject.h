#pragma once

// The variable storage of the global object and the global lexical
// environment: slots in segments of 16 that are appended and never move, so
// generated code may address a variable by its slot's address. The cell lock
// guards the count and the segment list against concurrent marking; slots are
// written without it.
//
// Heap-snapshot edges of the slots are not written yet.

#include "ktl/containers/Vector.h"
#include "runtime/object/JSSymbolTableObject.h"

#include <cstdint>

namespace ZVN {

class JSSegmentedVariableObject : public JSSymbolTableObject {
public:
    DECLARE_INFO;

    static constexpr unsigned segmentSize = 16;

    // A bare object over a new symbol table, for tests and the classes built
    // on this one.
    static JSSegmentedVariableObject* create(VM&, Structure*, JSScope* next);
    static Structure* createStructure(VM&, JSGlobalObject*, JSValue prototype);
    static void destroy(JSCell*);

    // Appends `count` (at least 1) slots holding `initialValue`; the index of
    // the first new slot.
    uint64_t addVariables(unsigned count, JSValue initialValue);

    uint64_t variableCount() const { return m_variableCount; }
    unsigned segmentCount() const { return m_segments.size(); }
    JSValue& variableAt(uint64_t index)
    {
        RELEASE_ASSERT(index < m_variableCount);
        return m_segments[index / segmentSize][index % segmentSize];
    }

    // Declares a new binding: the next scope offset of the symbol table, an
    // entry with the attributes' read-only and not-enumerable bits (with its
    // own watchpoint set when the JIT is in use) and one new slot holding
    // `initialValue`. The new offset.
    uint32_t addSymbolTableVariable(PropertyName, JSValue initialValue, unsigned attributes);

    // A binding of the name whose slot exists: a value slot with the stored
    // value, the entry's read-only and not-enumerable bits and not
    // deletable. False, the slot untouched, otherwise.
    static bool symbolTableGet(JSSegmentedVariableObject*, PropertyName, PropertySlot&);

    // The object part, the symbol table and every variable.
    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);

    static constexpr ptrdiff_t offsetOfVariableCount() { return 32; }
    static constexpr ptrdiff_t offsetOfSegments() { return 40; }

protected:
    JSSegmentedVariableObject(VM&, Structure*, JSScope* next);
    ~JSSegmentedVariableObject();
    void finishCreation(VM&);

private:
    friend struct JSSegmentedVariableObjectLayout;

    uint64_t m_variableCount { 0 };
    Vector<JSValue*> m_segments;
};

} // namespace ZVN
