#pragma once

#include "heap/SlotVisitor.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ZVN {

// Records what a visit hands over and marks nothing.
class RecordingSlotVisitor final : public AbstractSlotVisitor {
public:
    std::vector<const JSCell*> cells;
    std::vector<const void*> auxiliary;
    std::vector<std::string> races;
    size_t extraMemory = 0;

    bool visited(const void* cell) const { return std::find(cells.begin(), cells.end(), cell) != cells.end(); }

    void appendConservativeRoots(const void* const*, size_t) final { }
    void appendIfUnmarked(JSCell* cell) final
    {
        if (cell)
            cells.push_back(cell);
    }
    bool isFirstVisit() const final { return true; }
    bool isMarked(const PreciseAllocation&) const final { return false; }
    bool isMarked(const MarkedBlock&, const void*) const final { return false; }
    bool isMarked(const void*) const final { return false; }
    void appendUnreportedIfUnmarked(JSCell* cell) final { appendIfUnmarked(cell); }
    void queueConstraintTask(RefPtr<SharedMarkingTask>) final { }
    void markAuxiliaryCell(const void* base) final { auxiliary.push_back(base); }
    void countExtraMemory(size_t bytes) final { extraMemory += bytes; }
    void countExternalMemory(size_t) final { }
    bool isDriverVisitor() const final { return false; }
    void noteVisitRace(const VisitRaceKey& key) final { races.emplace_back(key.label); }
    void visitChildrenNow(JSCell*) final { }
};

} // namespace ZVN
