#pragma once

// The injected scripts of one realm inspector: it numbers each realm it is
// asked about, owns the injected script host, and reaches its inspector
// through a weak reference.
//
// Stand-in: no injected script is created or stored yet (the injected script
// handle does not exist), so the registry only hands out ids; asking for a
// script or an object id comes with the injected script.

#include "inspector/InjectedScriptHost.h"
#include "inspector/InspectorAgent.h"
#include "ktl/containers/HashMap.h"
#include "ktl/core/RefPtr.h"

#include <cstdint>

namespace ZVN {

class InjectedScriptRegistry {
    KTL_MAKE_FAST_ALLOCATED;

public:
    InjectedScriptRegistry(const AgentEnvironment&, RefPtr<InjectedScriptHost>&&);
    virtual ~InjectedScriptRegistry();
    InjectedScriptRegistry(const InjectedScriptRegistry&) = delete;
    InjectedScriptRegistry& operator=(const InjectedScriptRegistry&) = delete;

    virtual void attach() { }
    // The front end went away: discards everything.
    virtual void detach() { discardAll(); }
    // The next id is kept, so a realm asked about again gets a new one.
    virtual void discardAll();
    virtual void scriptCreated() { }

    // Outstanding protections by other objects; nothing protects the
    // registry yet.
    uint32_t protectionCount() const { return m_protectionCount; }

    // The realm's id, given on first request: 1, 2, ... never reused while
    // the registry lives.
    int32_t idFor(JSGlobalObject*);
    bool hasIdFor(JSGlobalObject* globalObject) const { return m_ids.contains(globalObject); }

    // Null once the inspector is gone.
    AgentEnvironment* environment() const { return m_environment.get(); }
    InjectedScriptHost& host() const { return *m_host; }

private:
    uint32_t m_protectionCount { 0 };
    HashMap<JSGlobalObject*, int32_t> m_ids;
    WeakReference<AgentEnvironment> m_environment;
    RefPtr<InjectedScriptHost> m_host;
    int32_t m_nextId { 1 };
};

} // namespace ZVN
