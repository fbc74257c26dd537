#pragma once

// Runs the constraints of one convergence step, on the calling thread or on
// every marking thread at once, lets a running constraint hand out parallel
// work, and tells whether any visitor marked something. Lives for one step.

#include "heap/MarkingConstraint.h"
#include "heap/SlotVisitor.h"
#include "ktl/containers/BitVector.h"
#include "ktl/containers/Vector.h"
#include "ktl/threading/Condition.h"
#include "ktl/threading/Lock.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace ZVN {

class MarkingConstraintSet;

class MarkingConstraintSolver {
public:
    enum Preference : uint8_t {
        PreferParallelWork,
        PreferNextConstraint,
    };

    MarkingConstraintSolver(MarkingConstraintSet&, SlotVisitor& mainVisitor);
    ~MarkingConstraintSolver();
    MarkingConstraintSolver(const MarkingConstraintSolver&) = delete;
    MarkingConstraintSolver& operator=(const MarkingConstraintSolver&) = delete;

    // Some visitor's visit count moved since the solver was made.
    bool didVisitSomething() const;

    // Runs the constraints the picker names (its lock held while it picks)
    // and the parallel work they hand out.
    void execute(Preference, const std::function<std::optional<unsigned>()>& pickNext);
    // Runs every constraint whose bit is set, in index order.
    void drain(BitVector&);
    // Runs one constraint alone on the main visitor.
    void executeSequentially(MarkingConstraint&);

    // From a running constraint, through its visitor.
    void addParallelTask(Ref<SharedMarkingTask>&&, MarkingConstraint&);

private:
    struct TaskWithConstraint {
        RefPtr<SharedMarkingTask> task;
        MarkingConstraint* constraint;
    };
    struct VisitCounter {
        SlotVisitor* visitor;
        uint64_t initialCount;
    };

    void runExecutionThread(SlotVisitor&, Preference, const std::function<std::optional<unsigned>()>& pickNext);

    MarkingConstraintSet& m_set;
    SlotVisitor& m_mainVisitor;
    BitVector m_executed;
    // The parallel work queue; items before m_toExecuteHead are done.
    Vector<TaskWithConstraint, 32> m_toExecuteInParallel;
    size_t m_toExecuteHead { 0 };
    Vector<unsigned, 32> m_toExecuteSequentially;
    Lock m_lock;
    Condition m_condition;
    bool m_pickNextIsStillActive { true };
    uint32_t m_numThreadsThatMayProduceWork { 0 };
    Vector<VisitCounter, 16> m_visitCounters;
};

} // namespace ZVN
