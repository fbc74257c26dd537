#pragma once

// One root re-scan that marking must repeat until it marks nothing new: the
// conservative stack scan, the strong handles, the cells the write barrier
// queued. The constraint set orders and runs them at each convergence step
// (heap/MarkingConstraintSet.h).

#include "ktl/core/Allocation.h"
#include "ktl/text/String.h"
#include "ktl/threading/Lock.h"

#include <cstdint>

namespace KTL {
class AbstractLocker;
}

namespace ZVN {

using KTL::AbstractLocker;

class AbstractSlotVisitor;
class SlotVisitor;

enum class ConstraintVolatility : uint8_t {
    // Rarely re-greyed.
    SeldomGreyed = 0,
    // Re-greyed by the mutator's execution: a root.
    GreyedByExecution = 1,
    // Re-greyed by marking itself: an outgrowth.
    GreyedByMarking = 2,
};

enum class ConstraintConcurrency : uint8_t {
    // Runs alone, after the others of the same execution.
    Sequential,
    Concurrent,
};

enum class ConstraintParallelism : uint8_t {
    Sequential,
    // May hand out parallel work while it runs.
    Parallel,
};

class MarkingConstraint {
    KTL_MAKE_FAST_ALLOCATED;

public:
    MarkingConstraint(const void* owner, String&& name, String&& shortName, ConstraintVolatility, ConstraintConcurrency = ConstraintConcurrency::Concurrent, ConstraintParallelism = ConstraintParallelism::Sequential);
    virtual ~MarkingConstraint();
    MarkingConstraint(const MarkingConstraint&) = delete;
    MarkingConstraint& operator=(const MarkingConstraint&) = delete;

    // Work known to wait before the constraint runs.
    virtual double quickWorkEstimate(SlotVisitor&) { return 0; }
    // The constraint's body for the two kinds of visitor.
    virtual void executeImpl(SlotVisitor&) = 0;
    virtual void executeImplAbstract(AbstractSlotVisitor&) = 0;
    // With the solver's lock held, right before the body runs.
    virtual void prepareToExecute(const AbstractLocker&, SlotVisitor&) { }

    double workEstimate(SlotVisitor& visitor) { return quickWorkEstimate(visitor) + lastVisitCount(); }

    const void* owner() const { return m_owner; }
    const String& name() const { return m_name; }
    const String& shortName() const { return m_shortName; }
    unsigned index() const { return m_index; }
    void setIndex(unsigned index) { m_index = index; }
    ConstraintVolatility volatility() const { return m_volatility; }
    ConstraintConcurrency concurrency() const { return m_concurrency; }
    ConstraintParallelism parallelism() const { return m_parallelism; }

    uint64_t lastVisitCount()
    {
        Locker locker { m_lock };
        return m_lastVisitCount;
    }
    void setLastVisitCount(uint64_t count)
    {
        Locker locker { m_lock };
        m_lastVisitCount = count;
    }
    // Parallel work of the constraint reports from several threads.
    void addToLastVisitCount(uint64_t count)
    {
        Locker locker { m_lock };
        m_lastVisitCount += count;
    }

private:
    const void* m_owner;
    String m_name;
    String m_shortName;
    uint64_t m_lastVisitCount { 0 };
    unsigned m_index { UINT32_MAX };
    ConstraintVolatility m_volatility;
    ConstraintConcurrency m_concurrency;
    ConstraintParallelism m_parallelism;
    Lock m_lock;
};

} // namespace ZVN
