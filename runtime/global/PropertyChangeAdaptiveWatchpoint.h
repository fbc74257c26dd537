#pragma once

// The realm's watchpoint on one property's value: while the object keeps
// the value, the realm set it guards stays valid; when the value can no
// longer be assumed the set is invalidated with "Object Property is
// changed.". Inert once the realm is dead.

#include "runtime/bytecode/PropertyCondition.h"
#include "runtime/object/Watchpoint.h"

namespace ZVN {

class JSGlobalObject;

class PropertyChangeAdaptiveWatchpoint final : public AdaptivePropertyValueWatchpoint {
public:
    // The condition must be an equivalence (else reason 41) and the set
    // watched (else reason 44). Not installed yet.
    static PropertyChangeAdaptiveWatchpoint* create(JSGlobalObject* owner, const ObjectPropertyCondition&, InlineWatchpointSet&);

    bool isValid() const final;
    void handleFire(VM&, const FireDetail&) final;
    JSGlobalObject* owner() const { return m_owner; }

private:
    PropertyChangeAdaptiveWatchpoint(JSGlobalObject* owner, const ObjectPropertyCondition& condition, InlineWatchpointSet& set)
        : AdaptivePropertyValueWatchpoint(condition)
        , m_owner(owner)
        , m_set(&set)
    {
    }

    JSGlobalObject* m_owner;
    InlineWatchpointSet* m_set;
};

} // namespace ZVN
