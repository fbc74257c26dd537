#include "inspector/InjectedScriptRegistry.h"

namespace ZVN {

InjectedScriptRegistry::InjectedScriptRegistry(const AgentEnvironment& environment, RefPtr<InjectedScriptHost>&& host)
    : m_environment(environment.weakReference())
    , m_host(std::move(host))
{
}

InjectedScriptRegistry::~InjectedScriptRegistry() = default;

void InjectedScriptRegistry::discardAll()
{
    m_host->clearWrappers();
    m_ids.clear();
}

int32_t InjectedScriptRegistry::idFor(JSGlobalObject* globalObject)
{
    auto result = m_ids.add(globalObject, m_nextId);
    if (result.isNewEntry)
        ++m_nextId;
    return result.iterator->value;
}

} // namespace ZVN
