#include "inspector/InspectorStopwatch.h"

#include "ktl/time/MonotonicTime.h"

namespace ZVN {

static double nowInSeconds()
{
    return MonotonicTime::now().secondsSinceEpoch().value();
}

void InspectorStopwatch::start()
{
    m_lastStartTime = nowInSeconds();
}

void InspectorStopwatch::stop()
{
    if (!isActive())
        return;
    double now = nowInSeconds();
    m_intervals.append({ m_lastStartTime, now });
    m_elapsedTime += now - m_lastStartTime;
    m_lastStartTime = std::numeric_limits<double>::quiet_NaN();
}

double InspectorStopwatch::elapsedTime() const
{
    if (!isActive())
        return m_elapsedTime;
    return m_elapsedTime + (nowInSeconds() - m_lastStartTime);
}

} // namespace ZVN
