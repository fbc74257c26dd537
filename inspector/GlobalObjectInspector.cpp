#include "inspector/GlobalObjectInspector.h"

#include "inspector/GlobalObjectInspectorTarget.h"
#include "inspector/remote/RemoteInspectorHub.h"
#include "runtime/global/JSGlobalObject.h"

namespace ZVN {

GlobalObjectInspector::GlobalObjectInspector(JSGlobalObject& globalObject)
    : m_globalObject(globalObject)
    , m_injectedScriptRegistry(std::make_unique<InjectedScriptRegistry>(*this, adoptRef(*new InjectedScriptHost)))
    , m_stopwatch(adoptRef(*new InspectorStopwatch))
    , m_frontendSet(adoptRef(*new FrontendSet))
    , m_backendDispatcher(adoptRef(*new BackendDispatcher(*m_frontendSet)))
{
    m_consoleClient = new GlobalObjectConsoleClient(*m_injectedScriptRegistry);
    m_stopwatch->start();
}

GlobalObjectInspector::~GlobalObjectInspector()
{
    deleteTracked(std::exchange(m_consoleClient, nullptr));
    for (auto& agent : m_agents)
        agent->prepareForDestruction();
    m_agents.clear();
    m_backendDispatcher = nullptr;
    m_frontendSet = nullptr;
    m_stopwatch = nullptr;
    m_injectedScriptRegistry = nullptr;
}

bool GlobalObjectInspector::inspectionAllowed() const
{
    GlobalObjectInspectorTarget* target = m_globalObject.inspectorTarget();
    return RemoteInspectorHub::singleton().enabled() && target && !target->inspectability();
}

void GlobalObjectInspector::frontendReady()
{
    // Pausing after initialization needs the debugger agent.
    m_pauseAfterInitialization = false;
    if (m_isAutomaticInspection) {
        if (GlobalObjectInspectorTarget* target = m_globalObject.inspectorTarget())
            target->stopWaitingForAutomaticInspection();
    }
}

VM& GlobalObjectInspector::vm() const
{
    return m_globalObject.vm();
}

WeakReference<ConsoleSink> GlobalObjectInspector::consoleSinkReference() const
{
    if (!m_consoleClient)
        return nullptr;
    return m_consoleClient->weakReference();
}

void GlobalObjectInspector::connectFrontend(FrontendSink& sink, bool isAutomaticInspection, bool pauseAfterInitialization)
{
    m_isAutomaticInspection = isAutomaticInspection;
    m_pauseAfterInitialization = pauseAfterInitialization;
    bool wasEmpty = m_frontendSet->isEmpty();
    m_frontendSet->add(sink);
    if (!wasEmpty)
        return;
    for (auto& agent : m_agents)
        agent->frontendConnected();
}

void GlobalObjectInspector::disconnectFrontend(FrontendSink& sink)
{
    for (auto& agent : m_agents)
        agent->frontendDisconnecting(1);
    m_frontendSet->remove(sink);
    m_isAutomaticInspection = false;
    m_pauseAfterInitialization = false;
}

} // namespace ZVN
