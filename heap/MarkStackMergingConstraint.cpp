#include "heap/MarkStackMergingConstraint.h"

#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/SlotVisitor.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

#include <cinttypes>

namespace ZVN {

MarkStackMergingConstraint::MarkStackMergingConstraint(Heap& heap)
    : MarkingConstraint(&heap, String("Mark Stack Merging"), String("Msm"), ConstraintVolatility::GreyedByExecution)
    , m_heap(heap)
{
}

double MarkStackMergingConstraint::quickWorkEstimate(SlotVisitor&)
{
    return static_cast<double>(m_heap.barrierMarkStack().size() + m_heap.collector().raceMarkStack().size());
}

void MarkStackMergingConstraint::prepareToExecute(const AbstractLocker&, SlotVisitor& visitor)
{
    uint64_t count = m_heap.barrierMarkStack().size() + m_heap.collector().raceMarkStack().size();
    // The merge counts as progress of the step.
    visitor.addToVisitCount(count);
    if (Options::logGC() != GCLogLevel::None)
        dataLogF("(%" PRIu64 ")", count);
}

template<typename Visitor>
void MarkStackMergingConstraint::merge(Visitor& visitor)
{
    if (m_heap.isVerifierMarking())
        return;
    SlotVisitor& slotVisitor = static_cast<SlotVisitor&>(visitor);
    m_heap.barrierMarkStack().transferAll(slotVisitor.mutatorMarkStack());
    m_heap.collector().raceMarkStack().transferAll(slotVisitor.mutatorMarkStack());
}

void MarkStackMergingConstraint::executeImpl(SlotVisitor& visitor)
{
    merge(visitor);
}

void MarkStackMergingConstraint::executeImplAbstract(AbstractSlotVisitor& visitor)
{
    merge(visitor);
}

} // namespace ZVN
