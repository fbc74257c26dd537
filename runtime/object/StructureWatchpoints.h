#pragma once

// Operations that may make several transitions collect the watchpoints of
// every structure they leave in one record and fire them once, at the end,
// with a transition detail naming the first structure left.

#include "runtime/object/Watchpoint.h"

namespace ZVN {

class ReplacementWatchpointSetMap;
class Structure;
class VM;

// Releases every set of a structure's replacement map, then the map.
void destroyReplacementWatchpointSets(ReplacementWatchpointSetMap*);

class DeferredTransitionFire {
public:
    explicit DeferredTransitionFire(VM& vm)
        : m_vm(vm)
        , m_set(WatchpointSet::create(ClearWatchpoint))
    {
    }
    // Fires what was collected, then drops what is left.
    ~DeferredTransitionFire();
    DeferredTransitionFire(const DeferredTransitionFire&) = delete;
    DeferredTransitionFire& operator=(const DeferredTransitionFire&) = delete;

    // Takes the watchpoints of a watched set being left by `structure`.
    void collect(WatchpointSet& set, Structure* structure);
    void fireAll();

    WatchpointSet& set() { return *m_set; }
    Structure* structure() const { return m_structure; }

private:
    VM& m_vm;
    WatchpointSet* m_set;
    Structure* m_structure { nullptr };
};

} // namespace ZVN
