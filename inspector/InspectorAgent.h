#pragma once

// The agent base of the realm inspector's protocol domains, the interface
// through which agents reach their inspector, and the record every agent
// constructor receives.
//
// Stand-in: no domain agent is built yet, and the environment has no call
// or evaluation handler and no debugger.

#include "ktl/text/String.h"
#include "ktl/threading/WeakReference.h"

#include <cstdint>

namespace ZVN {

class BackendDispatcher;
class FrontendSet;
class InjectedScriptRegistry;
class InspectorStopwatch;
class JSGlobalObject;
class VM;

// What agents may ask of their inspector. Agents hold it through a weak
// reference and take a tracked reference for each use.
class AgentEnvironment : public CanMakeWeakReference<AgentEnvironment> {
public:
    virtual ~AgentEnvironment() = default;

    virtual uint32_t trackedReferenceCount() const = 0;
    virtual void addTrackedReference() = 0;
    virtual void releaseTrackedReference() = 0;

    // Whether console calls and injected scripts may run: the remote
    // inspector hub is enabled and the realm's target is inspectable.
    virtual bool inspectionAllowed() const = 0;
    virtual bool mayAccessScriptState(JSGlobalObject*) const = 0;
    // A front end reports that it finished its own set-up.
    virtual void frontendReady() = 0;
    virtual InspectorStopwatch& stopwatch() = 0;
    virtual VM& vm() const = 0;
};

// Handed to every agent constructor, in this order.
struct AgentWiring {
    AgentEnvironment& environment;
    InjectedScriptRegistry& injectedScriptRegistry;
    FrontendSet& frontendSet;
    BackendDispatcher* backendDispatcher;
    JSGlobalObject& globalObject;
};

// Base of every domain agent.
class InspectorAgent {
public:
    explicit InspectorAgent(const String& domainName)
        : m_domainName(domainName)
    {
    }
    virtual ~InspectorAgent() = default;
    InspectorAgent(const InspectorAgent&) = delete;
    InspectorAgent& operator=(const InspectorAgent&) = delete;

    virtual uint32_t trackedReferenceCount() const = 0;
    virtual void addTrackedReference() = 0;
    virtual void releaseTrackedReference() = 0;

    virtual void frontendConnected() = 0;
    // The realm inspector always gives reason 1.
    virtual void frontendDisconnecting(unsigned reason) = 0;
    virtual void dropRetainedValues() { }
    // Called on every agent just before the agents are deleted.
    virtual void prepareForDestruction() { }

    const String& domainName() const { return m_domainName; }

private:
    String m_domainName;
};

} // namespace ZVN
