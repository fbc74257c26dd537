#pragma once

// The realm's console sink when the realm has an inspector: it turns console
// calls into entries, timers, counters and profiles of the inspector's
// agents, and drops every call while inspection is not allowed.
//
// Stand-in: there is no console agent yet, so an allowed call is dropped as
// well; only the inspection check is real.

#include "inspector/InjectedScriptRegistry.h"
#include "inspector/TrackedReferences.h"
#include "runtime/console/ConsoleSink.h"

namespace ZVN {

class GlobalObjectConsoleClient final : public ConsoleSink, public AtomicTrackedReferences {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // The registry leads back to the inspector, which answers the check.
    explicit GlobalObjectConsoleClient(InjectedScriptRegistry& registry)
        : m_injectedScriptRegistry(registry)
    {
    }

    // Asked first by every console operation except profile and profileEnd;
    // false once the inspector is gone.
    bool inspectionAllowed() const;

private:
    InjectedScriptRegistry& m_injectedScriptRegistry;
};

} // namespace ZVN
