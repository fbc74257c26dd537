#pragma once

// Every marking constraint of a collector, and the convergence step that
// decides which of them run and in which order. Marking has converged when a
// complete pass of constraints marks nothing.

#include "heap/MarkingConstraint.h"
#include "ktl/containers/BitVector.h"
#include "ktl/containers/Vector.h"

#include <memory>

namespace ZVN {

class MarkingConstraintSolver;
class SlotVisitor;

class MarkingConstraintSet {
    KTL_MAKE_FAST_ALLOCATED;

public:
    MarkingConstraintSet();
    ~MarkingConstraintSet();
    MarkingConstraintSet(const MarkingConstraintSet&) = delete;
    MarkingConstraintSet& operator=(const MarkingConstraintSet&) = delete;

    void add(std::unique_ptr<MarkingConstraint>);
    // Removes and destroys every constraint of the owner; the rest keep
    // their order and are numbered again.
    void removeByOwner(const void* owner);

    // Marking starts: roots and outgrowths are pending, counts reset.
    void didStartMarking();
    // One convergence step; true when it marked nothing.
    bool executeConvergence(SlotVisitor&);

    size_t size() const { return m_constraints.size(); }
    MarkingConstraint& at(size_t index) { return *m_constraints[index]; }
    // The order the last step sorted the constraints into.
    const Vector<MarkingConstraint*>& ordered() const { return m_ordered; }

private:
    friend class MarkingConstraintSolver;

    bool executeConvergenceImpl(SlotVisitor&);

    BitVector m_pendingRoots;
    BitVector m_pendingOutgrowths;
    Vector<std::unique_ptr<MarkingConstraint>> m_constraints;
    Vector<MarkingConstraint*> m_ordered;
    Vector<MarkingConstraint*> m_outgrowths;
    unsigned m_iteration { 1 };
};

} // namespace ZVN
