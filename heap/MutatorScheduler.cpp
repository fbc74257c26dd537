#include "heap/MutatorScheduler.h"

#include "heap/Heap.h"
#include "heap/HeapCollector.h"
#include "heap/HeapCrash.h"
#include "ktl/print/DataLog.h"
#include "ktl/print/PrintStream.h"
#include "ktl/random/CryptographicallyRandomNumber.h"
#include "runtime/options/Options.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZVN {

static constexpr double never = std::numeric_limits<double>::infinity();

std::unique_ptr<MutatorScheduler> MutatorScheduler::create(HeapCollector& collector)
{
    if (!Options::useConcurrentGC())
        return std::make_unique<StopTheWorldMutatorScheduler>();
    if (Options::useStochasticMutatorScheduler())
        return std::make_unique<StochasticMutatorScheduler>(&collector);
    return std::make_unique<PeriodicMutatorScheduler>(&collector);
}

void StopTheWorldMutatorScheduler::onCollectionStart()
{
    if (m_state != Normal)
        crashWithReason(46);
    m_state = Stopped;
}

MonotonicTime StopTheWorldMutatorScheduler::stopDeadline()
{
    return m_state == Normal ? MonotonicTime::infinity() : MonotonicTime::now();
}

MonotonicTime StopTheWorldMutatorScheduler::resumeDeadline()
{
    return m_state == Normal ? MonotonicTime::now() : MonotonicTime::infinity();
}

void StopTheWorldMutatorScheduler::onCollectionEnd()
{
    if (m_state != Stopped)
        crashWithReason(62);
    m_state = Normal;
}

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

double ConcurrentMutatorScheduler::allocatedBytes()
{
    // The collector thread measures while the mutator allocates: the figure
    // only paces the collector and needs no exact value, so the thread
    // sanitizer is told that these reads race on purpose.
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
    double result = 0;
    if (m_collector) {
        for (Heap* heap : m_collector->heaps())
            result += static_cast<double>(heap->allocatedBytes() + heap->extraMemorySize());
    }
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
    return result;
}

double ConcurrentMutatorScheduler::edenLimit()
{
    double result = 0;
    if (m_collector) {
        for (Heap* heap : m_collector->heaps())
            result += static_cast<double>(heap->edenBudget());
    }
    return result;
}

MonotonicTime ConcurrentMutatorScheduler::now()
{
    return MonotonicTime::now();
}

double ConcurrentMutatorScheduler::headroomFullness()
{
    double fullness = (allocatedBytes() - m_bytesAtBeginning) / (m_bytesAtEnd - m_bytesAtBeginning);
    // A NaN (no headroom at all) counts as empty, as the comparisons below
    // leave it.
    if (!(fullness >= 0))
        return 0;
    return std::min(fullness, 1.0);
}

double ConcurrentMutatorScheduler::mutatorUtilization()
{
    double maximum = Options::maximumMutatorUtilization();
    double minimum = Options::minimumMutatorUtilization();
    return (maximum - minimum) * (1 - headroomFullness()) + minimum;
}

void ConcurrentMutatorScheduler::checkCollectionCanStart()
{
    if (m_state != Normal)
        crashWithReason(74);
    m_state = Stopped;
}

void ConcurrentMutatorScheduler::measureHeadroom()
{
    m_bytesAtBeginning = allocatedBytes();
    m_bytesAtEnd = Options::concurrentGCMaxHeadroom() * std::max(edenLimit(), m_bytesAtBeginning);
}

void ConcurrentMutatorScheduler::printUtilization(KTL::PrintStream& out)
{
    out.printf("a=%.0lfkb hf=%.3lf mu=%.3lf ", (allocatedBytes() - m_bytesAtBeginning) / 1024, headroomFullness(), mutatorUtilization());
}

void ConcurrentMutatorScheduler::setStopped(int reason)
{
    if (m_state != Stopped && m_state != Resumed)
        crashWithReason(reason);
    m_state = Stopped;
}

void ConcurrentMutatorScheduler::setResumed(int reason)
{
    if (m_state != Stopped && m_state != Resumed)
        crashWithReason(reason);
    m_state = Resumed;
}

PeriodicMutatorScheduler::PeriodicMutatorScheduler(HeapCollector* collector)
    : ConcurrentMutatorScheduler(collector)
    , m_period(Options::concurrentGCPeriodMS() / 1000)
{
}

void PeriodicMutatorScheduler::onCollectionStart()
{
    checkCollectionCanStart();
    m_startTime = now().secondsSinceEpoch().value();
    measureHeadroom();
}

void PeriodicMutatorScheduler::onConstraintsExecuted()
{
    // Time spent on constraints is forgiven.
    m_startTime = now().secondsSinceEpoch().value();
}

MonotonicTime PeriodicMutatorScheduler::stopDeadline()
{
    switch (m_state) {
    case Normal:
        return MonotonicTime::infinity();
    case Stopped:
        return now();
    case Resumed: {
        double current = now().secondsSinceEpoch().value();
        double elapsed = std::fmod(current - m_startTime, m_period);
        if (elapsed / m_period > 1 - mutatorUtilization())
            return MonotonicTime::fromRawSeconds(current - elapsed + m_period);
        return MonotonicTime::fromRawSeconds(current);
    }
    }
    crashWithReason(121);
}

MonotonicTime PeriodicMutatorScheduler::resumeDeadline()
{
    switch (m_state) {
    case Normal:
    case Resumed:
        return now();
    case Stopped: {
        double current = now().secondsSinceEpoch().value();
        double elapsed = std::fmod(current - m_startTime, m_period);
        double share = 1 - mutatorUtilization();
        if (elapsed / m_period > share)
            return MonotonicTime::fromRawSeconds(current);
        return MonotonicTime::fromRawSeconds(current - elapsed + m_period * share);
    }
    }
    crashWithReason(138);
}

void PeriodicMutatorScheduler::onCollectionEnd()
{
    m_state = Normal;
    m_startTime = now().secondsSinceEpoch().value();
}

StochasticMutatorScheduler::StochasticMutatorScheduler(HeapCollector* collector, uint32_t seed)
    : ConcurrentMutatorScheduler(collector)
    , m_seed(seed ? seed : cryptographicallyRandomNumber())
    , m_minimumPause(Options::minimumGCPauseMS() / 1000)
    , m_pauseScale(Options::gcPauseScale())
{
    if (!m_seed)
        m_seed = 1;
    uint64_t s = m_seed;
    m_random[0] = s;
    m_random[1] = (s << 23) ^ (s >> 26) ^ ((s ^ (s << 23)) >> 17);
}

double StochasticMutatorScheduler::nextRandom()
{
    uint64_t a = m_random[0];
    uint64_t b = m_random[1];
    uint64_t c = a ^ b ^ (a << 23) ^ (b >> 26) ^ ((a ^ (a << 23)) >> 17);
    m_random[0] = b;
    m_random[1] = c;
    constexpr uint64_t mantissaMask = (1ull << 53) - 1;
    return static_cast<double>((b + c) & mantissaMask) * (1.0 / static_cast<double>(1ull << 53));
}

void StochasticMutatorScheduler::onCollectionStart()
{
    checkCollectionCanStart();
    measureHeadroom();
    if (Options::logGC() != GCLogLevel::None)
        dataLogF("ca=%lfkb h=%lfkb ", m_bytesAtBeginning / 1024, (m_bytesAtEnd - m_bytesAtBeginning) / 1024);
    m_beforeConstraints = now().secondsSinceEpoch().value();
}

void StochasticMutatorScheduler::onTerminationReached()
{
    m_beforeConstraints = now().secondsSinceEpoch().value();
}

void StochasticMutatorScheduler::onConstraintsExecuted()
{
    double current = now().secondsSinceEpoch().value();
    m_targetPause = std::max(m_minimumPause, (current - m_beforeConstraints) * m_pauseScale);
    if (Options::logGC() != GCLogLevel::None)
        dataLogF("tp=%lfms ", m_targetPause * 1000);
    m_plannedResumeTime = current + m_targetPause;
}

void StochasticMutatorScheduler::onDrainingStalled()
{
    double utilization = mutatorUtilization();
    if (utilization < Options::epsilonMutatorUtilization()) {
        m_plannedResumeTime = never;
        return;
    }
    double current = now().secondsSinceEpoch().value();
    m_plannedResumeTime = utilization > nextRandom() ? current : current + m_targetPause;
}

MonotonicTime StochasticMutatorScheduler::stopDeadline()
{
    switch (m_state) {
    case Normal:
        return MonotonicTime::infinity();
    case Resumed:
        if (mutatorUtilization() < Options::epsilonMutatorUtilization())
            return now();
        return MonotonicTime::infinity();
    case Stopped:
        return now();
    }
    crashWithReason(154);
}

MonotonicTime StochasticMutatorScheduler::resumeDeadline()
{
    switch (m_state) {
    case Normal:
    case Resumed:
        return now();
    case Stopped:
        return MonotonicTime::fromRawSeconds(m_plannedResumeTime);
    }
    crashWithReason(168);
}

void StochasticMutatorScheduler::onCollectionEnd()
{
    m_state = Normal;
}

} // namespace ZVN
