#include "inspector/GlobalObjectConsoleClient.h"

namespace ZVN {

bool GlobalObjectConsoleClient::inspectionAllowed() const
{
    AgentEnvironment* environment = m_injectedScriptRegistry.environment();
    if (!environment)
        return false;
    return environment->inspectionAllowed();
}

} // namespace ZVN
