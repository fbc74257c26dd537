#include "heap/MarkingConstraintSet.h"

#include "heap/MarkingConstraintSolver.h"
#include "heap/SlotVisitor.h"
#include "ktl/print/DataLog.h"
#include "runtime/options/Options.h"

#include <algorithm>

namespace ZVN {

MarkingConstraintSet::MarkingConstraintSet() = default;
MarkingConstraintSet::~MarkingConstraintSet() = default;

void MarkingConstraintSet::add(std::unique_ptr<MarkingConstraint> constraint)
{
    constraint->setIndex(m_constraints.size());
    m_ordered.append(constraint.get());
    if (constraint->volatility() == ConstraintVolatility::GreyedByMarking)
        m_outgrowths.append(constraint.get());
    m_constraints.append(std::move(constraint));
}

void MarkingConstraintSet::removeByOwner(const void* owner)
{
    auto isOwned = [&](MarkingConstraint* constraint) { return constraint->owner() == owner; };
    m_ordered.removeAllMatching(isOwned);
    m_outgrowths.removeAllMatching(isOwned);
    m_constraints.removeAllMatching([&](const std::unique_ptr<MarkingConstraint>& constraint) { return isOwned(constraint.get()); });
    for (size_t i = 0; i < m_constraints.size(); ++i)
        m_constraints[i]->setIndex(i);
}

void MarkingConstraintSet::didStartMarking()
{
    m_pendingRoots.clearAll();
    m_pendingOutgrowths.clearAll();
    m_pendingRoots.ensureSize(m_constraints.size());
    m_pendingOutgrowths.ensureSize(m_constraints.size());
    for (auto& constraint : m_constraints) {
        constraint->setLastVisitCount(0);
        switch (constraint->volatility()) {
        case ConstraintVolatility::GreyedByExecution:
            m_pendingRoots.quickSet(constraint->index());
            break;
        case ConstraintVolatility::GreyedByMarking:
            m_pendingOutgrowths.quickSet(constraint->index());
            break;
        case ConstraintVolatility::SeldomGreyed:
            break;
        }
    }
    m_iteration = 1;
}

bool MarkingConstraintSet::executeConvergence(SlotVisitor& visitor)
{
    bool converged = executeConvergenceImpl(visitor);
    if (Options::logGC() != GCLogLevel::None)
        dataLog(" ");
    return converged;
}

bool MarkingConstraintSet::executeConvergenceImpl(SlotVisitor& visitor)
{
    MarkingConstraintSolver solver(*this, visitor);

    unsigned iteration = m_iteration++;
    if (Options::logGC() != GCLogLevel::None)
        dataLog("i#", iteration, ":");

    // The first two steps run what marking's start left pending: the roots,
    // then the outgrowths of what they marked.
    if (iteration == 1) {
        solver.drain(m_pendingRoots);
        return false;
    }
    if (iteration == 2) {
        solver.drain(m_pendingOutgrowths);
        return false;
    }

    // The estimates are taken once, so that sorting sees one order.
    Vector<double> estimates(m_constraints.size());
    for (auto& constraint : m_constraints)
        estimates[constraint->index()] = constraint->workEstimate(visitor);

    // A NaN estimate counts as work.
    bool isWavefrontAdvancing = false;
    for (MarkingConstraint* outgrowth : m_outgrowths) {
        if (!(estimates[outgrowth->index()] == 0)) {
            isWavefrontAdvancing = true;
            break;
        }
    }

    std::sort(m_ordered.begin(), m_ordered.end(), [&](MarkingConstraint* a, MarkingConstraint* b) {
        bool aIsOutgrowth = a->volatility() == ConstraintVolatility::GreyedByMarking;
        bool bIsOutgrowth = b->volatility() == ConstraintVolatility::GreyedByMarking;
        if (aIsOutgrowth != bIsOutgrowth)
            return isWavefrontAdvancing ? aIsOutgrowth : bIsOutgrowth;
        double aEstimate = estimates[a->index()];
        double bEstimate = estimates[b->index()];
        if (aEstimate != bEstimate)
            return aEstimate > bEstimate;
        return static_cast<uint8_t>(a->volatility()) > static_cast<uint8_t>(b->volatility());
    });

    if (solver.didVisitSomething())
        return false;

    size_t pickIndex = 0;
    // The constraint with the most waiting work runs alone first: when it
    // marks something the step ends and draining resumes at once.
    if (!m_ordered.isEmpty() && m_ordered[0]->quickWorkEstimate(visitor) > 0) {
        solver.executeSequentially(*m_ordered[0]);
        pickIndex = 1;
        if (solver.didVisitSomething())
            return false;
    }

    solver.execute(MarkingConstraintSolver::PreferParallelWork, [&]() -> std::optional<unsigned> {
        if (pickIndex >= m_ordered.size() || solver.didVisitSomething())
            return std::nullopt;
        return m_ordered[pickIndex++]->index();
    });
    return !solver.didVisitSomething();
}

} // namespace ZVN
