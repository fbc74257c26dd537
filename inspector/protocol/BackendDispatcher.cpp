#include "inspector/protocol/BackendDispatcher.h"

namespace ZVN {

void BackendDispatcher::dispatch(const String& message)
{
    m_lastMessage = message;
}

} // namespace ZVN
