#pragma once

// A marking visitor for tests of tracing: it records every cell it is given,
// in order, and every auxiliary allocation, and marks nothing.

#include "runtime/object/JSCell.h"
#include "runtime/object/JSValue.h"

#include <vector>

namespace ZVN {

struct RecordingVisitor {
    std::vector<const JSCell*> cells;
    std::vector<const void*> auxiliary;

    void appendUnbarriered(const JSCell* cell)
    {
        if (cell)
            cells.push_back(cell);
    }
    void appendUnbarriered(JSValue value)
    {
        if (value.isCell())
            cells.push_back(value.asCell());
    }
    void markAuxiliary(const void* memory)
    {
        if (memory)
            auxiliary.push_back(memory);
    }
};

} // namespace ZVN
