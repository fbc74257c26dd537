#pragma once

// "Mark Stack Merging": feeds the cells that the write barrier and the visit
// race path queued outside the visitors back into a visitor, so that
// convergence keeps going until those queues are empty.

#include "heap/MarkingConstraint.h"

namespace ZVN {

class Heap;

class MarkStackMergingConstraint final : public MarkingConstraint {
public:
    explicit MarkStackMergingConstraint(Heap&);

    // The cells waiting in the heap's remembered set and the race stack.
    double quickWorkEstimate(SlotVisitor&) final;
    void prepareToExecute(const AbstractLocker&, SlotVisitor&) final;
    void executeImpl(SlotVisitor&) final;
    void executeImplAbstract(AbstractSlotVisitor&) final;

private:
    template<typename Visitor>
    void merge(Visitor&);

    Heap& m_heap;
};

} // namespace ZVN
