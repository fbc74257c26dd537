#include "heap/MarkingConstraintSolver.h"

#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "heap/MarkingConstraintSet.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/StringPrinting.h"
#include "ktl/threading/Locker.h"
#include "runtime/options/Options.h"

namespace ZVN {

static bool isLogging() { return Options::logGC() != GCLogLevel::None; }

MarkingConstraintSolver::MarkingConstraintSolver(MarkingConstraintSet& set, SlotVisitor& mainVisitor)
    : m_set(set)
    , m_mainVisitor(mainVisitor)
    , m_executed(set.size())
{
    for (SlotVisitor* visitor : mainVisitor.collector().allSlotVisitors())
        m_visitCounters.append({ visitor, visitor->visitCount() });
}

MarkingConstraintSolver::~MarkingConstraintSolver() = default;

bool MarkingConstraintSolver::didVisitSomething() const
{
    for (const VisitCounter& counter : m_visitCounters) {
        if (counter.visitor->visitCount() != counter.initialCount)
            return true;
    }
    return false;
}

void MarkingConstraintSolver::execute(Preference preference, const std::function<std::optional<unsigned>()>& pickNext)
{
    if (m_numThreadsThatMayProduceWork)
        crashWithReason(60);
    m_pickNextIsStillActive = true;

    if (Options::useParallelMarkingConstraintSolver()) {
        if (isLogging())
            dataLog(preference == PreferParallelWork ? "P" : "N", "<");
        m_mainVisitor.collector().runSharedTask(createSharedMarkingTask([&](SlotVisitor& visitor) {
            runExecutionThread(visitor, preference, pickNext);
        }));
        if (isLogging())
            dataLog(">");
    } else
        runExecutionThread(m_mainVisitor, preference, pickNext);

    if (m_pickNextIsStillActive)
        crashWithReason(72);
    if (m_numThreadsThatMayProduceWork)
        crashWithReason(73);

    // What may not run beside others runs now, alone, on this thread.
    for (unsigned index : m_toExecuteSequentially)
        executeSequentially(m_set.at(index));
    m_toExecuteSequentially.clear();
    m_toExecuteSequentially.shrinkToFit();

    if (m_toExecuteHead != m_toExecuteInParallel.size())
        crashWithReason(81);
    m_toExecuteInParallel.clear();
    m_toExecuteHead = 0;
}

void MarkingConstraintSolver::drain(BitVector& bits)
{
    if (!bits.isEmpty()) {
        size_t next = bits.findBit(0, true);
        execute(PreferNextConstraint, [&]() -> std::optional<unsigned> {
            if (next >= bits.size())
                return std::nullopt;
            unsigned index = next;
            next = bits.findBit(next + 1, true);
            return index;
        });
    }
    bits.clearAll();
}

void MarkingConstraintSolver::executeSequentially(MarkingConstraint& constraint)
{
    if (m_executed.get(constraint.index()))
        return;
    if (isLogging())
        dataLog(constraint.shortName());
    uint64_t before = m_mainVisitor.visitCount();
    {
        Locker locker { m_lock };
        constraint.prepareToExecute(locker, m_mainVisitor);
    }
    constraint.setLastVisitCount(m_mainVisitor.visitCount() - before);
    before = m_mainVisitor.visitCount();
    constraint.executeImpl(m_mainVisitor);
    constraint.addToLastVisitCount(m_mainVisitor.visitCount() - before);
    m_executed.ensureSize(constraint.index() + 1);
    m_executed.quickSet(constraint.index());
}

void MarkingConstraintSolver::addParallelTask(Ref<SharedMarkingTask>&& task, MarkingConstraint& constraint)
{
    Locker locker { m_lock };
    m_toExecuteInParallel.append({ RefPtr<SharedMarkingTask>(std::move(task)), &constraint });
}

void MarkingConstraintSolver::runExecutionThread(SlotVisitor& visitor, Preference preference, const std::function<std::optional<unsigned>()>& pickNext)
{
    for (;;) {
        TaskWithConstraint parallelWork { nullptr, nullptr };
        MarkingConstraint* constraint = nullptr;
        {
            Locker locker { m_lock };
            auto takeParallelWork = [&] {
                if (m_toExecuteHead == m_toExecuteInParallel.size())
                    return false;
                parallelWork = m_toExecuteInParallel[m_toExecuteHead];
                return true;
            };
            auto takeNextConstraint = [&] {
                while (m_pickNextIsStillActive) {
                    std::optional<unsigned> next = pickNext();
                    if (!next) {
                        m_pickNextIsStillActive = false;
                        break;
                    }
                    if (m_executed.get(*next))
                        continue;
                    MarkingConstraint& candidate = m_set.at(*next);
                    if (candidate.concurrency() == ConstraintConcurrency::Sequential) {
                        m_toExecuteSequentially.append(*next);
                        continue;
                    }
                    if (candidate.parallelism() == ConstraintParallelism::Parallel)
                        ++m_numThreadsThatMayProduceWork;
                    if (isLogging())
                        dataLog(candidate.shortName());
                    uint64_t before = visitor.visitCount();
                    candidate.prepareToExecute(locker, visitor);
                    candidate.setLastVisitCount(visitor.visitCount() - before);
                    constraint = &candidate;
                    return true;
                }
                return false;
            };
            for (;;) {
                bool found = preference == PreferParallelWork
                    ? (takeParallelWork() || takeNextConstraint())
                    : (takeNextConstraint() || takeParallelWork());
                if (found)
                    break;
                if (!m_numThreadsThatMayProduceWork)
                    return;
                m_condition.wait(m_lock);
            }
        }

        uint64_t before = visitor.visitCount();
        if (parallelWork.task) {
            parallelWork.task->run(visitor);
            parallelWork.constraint->addToLastVisitCount(visitor.visitCount() - before);
        } else {
            bool isParallel = constraint->parallelism() == ConstraintParallelism::Parallel;
            if (isParallel)
                visitor.setCurrentConstraint(constraint, this);
            constraint->executeImpl(visitor);
            constraint->addToLastVisitCount(visitor.visitCount() - before);
            visitor.setCurrentConstraint(nullptr, nullptr);
        }

        Locker locker { m_lock };
        if (parallelWork.task) {
            // Several threads may have run the same item; the first to
            // finish takes it off the queue.
            if (m_toExecuteHead < m_toExecuteInParallel.size() && m_toExecuteInParallel[m_toExecuteHead].task == parallelWork.task) {
                m_toExecuteInParallel[m_toExecuteHead].task = nullptr;
                ++m_toExecuteHead;
            }
        } else {
            if (constraint->parallelism() == ConstraintParallelism::Parallel)
                --m_numThreadsThatMayProduceWork;
            m_executed.ensureSize(constraint->index() + 1);
            m_executed.quickSet(constraint->index());
        }
        m_condition.notifyAll();
    }
}

} // namespace ZVN
