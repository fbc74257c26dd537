#pragma once

// The protocol's entry point for commands: one per realm inspector, over
// the inspector's front-end set, with a table of the domain dispatchers
// registered by name.
//
// Stand-in: dispatch does not parse, check or route a message yet, and no
// reply or error reply is sent; it keeps the last message text it was given.

#include "inspector/FrontendSet.h"
#include "ktl/containers/HashMap.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHashTraits.h"

#include <cstdint>
#include <optional>

namespace ZVN {

class DomainDispatcher;

class BackendDispatcher final {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit BackendDispatcher(FrontendSet& frontendSet)
        : m_frontendSet(&frontendSet)
    {
    }
    BackendDispatcher(const BackendDispatcher&) = delete;
    BackendDispatcher& operator=(const BackendDispatcher&) = delete;

    // A plain count, starting at 1.
    void ref() { ++m_refCount; }
    void deref()
    {
        if (!--m_refCount)
            delete this;
    }

    FrontendSet& frontendSet() const { return *m_frontendSet; }

    // A later registration under the same name replaces the earlier one.
    void registerDomain(const String& domain, DomainDispatcher* dispatcher) { m_domains.set(domain, dispatcher); }
    DomainDispatcher* domainDispatcher(const String& domain) const { return m_domains.get(domain); }

    void dispatch(const String& message);
    const String& lastMessage() const { return m_lastMessage; }

private:
    uint32_t m_refCount { 1 };
    RefPtr<FrontendSet> m_frontendSet;
    HashMap<String, DomainDispatcher*> m_domains;
    std::optional<int32_t> m_currentRequestId;
    String m_lastMessage;
};

} // namespace ZVN
