#include "runtime/object/StructureWatchpoints.h"

#include "runtime/object/Structure.h"
#include "runtime/vm/VM.h"

namespace ZVN {

DeferredTransitionFire::~DeferredTransitionFire()
{
    fireAll();
    m_set->deref();
}

void DeferredTransitionFire::collect(WatchpointSet& set, Structure* structure)
{
    if (!m_structure)
        m_structure = structure;
    // Only watched sets are collected, so the record takes the state
    // "watched" from each and keeps the lists of earlier moves.
    set.moveWatchpointsInto(*m_set);
}

void DeferredTransitionFire::fireAll()
{
    if (m_set->state() != IsWatched)
        return;
    m_set->fireAllWatchpoints(m_vm, TransitionFireDetail(m_structure));
}

void Structure::fireTransitionWatchpoint(VM& vm, DeferredTransitionFire* deferred)
{
    InlineWatchpointSet& set = transitionWatchpointSet();
    if (!set.isFat()) {
        if (set.word() != InlineWatchpointSet::clearWord)
            set.invalidateWithoutFiring();
        return;
    }
    WatchpointSet* fat = set.fat();
    fat->ref();
    if (fat->state() == IsWatched) {
        if (deferred)
            deferred->collect(*fat, this);
        else
            fat->fireAllWatchpoints(vm, TransitionFireDetail(this));
    }
    fat->deref();
}

} // namespace ZVN
