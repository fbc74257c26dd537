#include "inspector/FrontendSet.h"

namespace ZVN {

void FrontendSet::add(FrontendSink& sink)
{
    if (!m_sinks.contains(&sink))
        m_sinks.append(&sink);
}

bool FrontendSet::remove(FrontendSink& sink)
{
    return m_sinks.removeFirst(&sink);
}

void FrontendSet::sendMessage(const String& message) const
{
    // A sink may disconnect while it is told; walk a copy.
    Vector<FrontendSink*, 2> sinks = m_sinks;
    for (FrontendSink* sink : sinks)
        sink->deliverMessage(message);
}

} // namespace ZVN
