#pragma once

// The variable storage of the global object and the global lexical
// environment: slots in segments of 16 that are appended and never move, so
// generated code may address a variable by its slot's address. The cell lock
// guards the count and the segment list against concurrent marking; slots are
// written without it.
//
// Marking and heap-snapshot edges of the slots come with the classes built on
// this one, which the collector walks; they are not written yet.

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
