#pragma once

// The inspector of one realm: the realm's inspector client and controller.
// It owns the list of connected front ends, the backend dispatcher, the
// injected script registry (with the injected script host), a stopwatch and
// the console client, through which the console object reaches it.
//
// Stand-in: no domain agent and no debugger are created yet (the first
// front end creates none), and a connected inspector does not keep its realm
// or VM alive.

#include "inspector/FrontendSet.h"
#include "inspector/GlobalObjectConsoleClient.h"
#include "inspector/InjectedScriptRegistry.h"
#include "inspector/InspectorAgent.h"
#include "inspector/InspectorStopwatch.h"
#include "inspector/TrackedReferences.h"
#include "inspector/protocol/BackendDispatcher.h"
#include "ktl/containers/Vector.h"
#include "runtime/global/RealmInspector.h"

#include <memory>

namespace ZVN {

class GlobalObjectInspector final : public AgentEnvironment, public InspectorController {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit GlobalObjectInspector(JSGlobalObject&);
    ~GlobalObjectInspector() final;

    uint32_t trackedReferenceCount() const final { return m_trackedReferences.trackedReferenceCount(); }
    void addTrackedReference() final { m_trackedReferences.addTrackedReference(); }
    void releaseTrackedReference() final { m_trackedReferences.releaseTrackedReference(); }

    bool inspectionAllowed() const final;
    bool mayAccessScriptState(JSGlobalObject*) const final { return true; }
    void frontendReady() final;
    InspectorStopwatch& stopwatch() final { return *m_stopwatch; }
    VM& vm() const final;

    WeakReference<ConsoleSink> consoleSinkReference() const final;

    // Lists the sink once; the first front end would create the agents.
    void connectFrontend(FrontendSink&, bool isAutomaticInspection, bool pauseAfterInitialization);
    void disconnectFrontend(FrontendSink&);

    JSGlobalObject& globalObject() const { return m_globalObject; }
    FrontendSet& frontendSet() const { return *m_frontendSet; }
    BackendDispatcher& backendDispatcher() const { return *m_backendDispatcher; }
    InjectedScriptRegistry& injectedScriptRegistry() const { return *m_injectedScriptRegistry; }
    GlobalObjectConsoleClient& consoleClient() const { return *m_consoleClient; }
    bool isAutomaticInspection() const { return m_isAutomaticInspection; }
    bool pauseAfterInitialization() const { return m_pauseAfterInitialization; }

private:
    AtomicTrackedReferences m_trackedReferences;
    JSGlobalObject& m_globalObject;
    std::unique_ptr<InjectedScriptRegistry> m_injectedScriptRegistry;
    RefPtr<InspectorStopwatch> m_stopwatch;
    RefPtr<FrontendSet> m_frontendSet;
    RefPtr<BackendDispatcher> m_backendDispatcher;
    Vector<std::unique_ptr<InspectorAgent>> m_agents;
    GlobalObjectConsoleClient* m_consoleClient { nullptr };
    bool m_isAutomaticInspection { false };
    bool m_pauseAfterInitialization { false };
};

} // namespace ZVN
