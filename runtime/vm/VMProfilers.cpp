// The VM's optional profilers: counted enabling of the type and control-flow
// profilers, and the sampling profiler made on first use.

#include "heap/HeapCrash.h"
#include "ktl/threading/Locker.h"
#include "runtime/profiler/SamplingProfiler.h"
#include "runtime/profiler/TypeProfiler.h"
#include "runtime/vm/VM.h"

namespace ZVN {

String SamplingProfiler::stackTracesAsJSON()
{
    // No samples are taken yet: an empty list of traces.
    return String::fromUTF8("[]");
}

TypeProfilerLog::TypeProfilerLog(VM& vm)
    : m_vm(vm)
    , m_buffer(static_cast<Entry*>(zeroedMallocOrCrash(sizeof(Entry) * defaultCapacity)))
    , m_current(m_buffer)
    , m_end(m_buffer + defaultCapacity)
{
}

TypeProfilerLog::~TypeProfilerLog()
{
    KTL::freeMemory(m_buffer);
}

bool VM::enableTypeProfiler()
{
    bool first = !m_typeProfilerEnableCount;
    if (first) {
        m_typeProfiler = std::make_unique<TypeProfiler>();
        m_typeProfilerLog = std::make_unique<TypeProfilerLog>(*this);
    }
    ++m_typeProfilerEnableCount;
    return first;
}

bool VM::disableTypeProfiler()
{
    if (!m_typeProfilerEnableCount)
        crashWithReason(1617);
    if (--m_typeProfilerEnableCount)
        return false;
    m_typeProfiler = nullptr;
    m_typeProfilerLog = nullptr;
    return true;
}

bool VM::enableControlFlowProfiler()
{
    bool first = !m_controlFlowProfilerEnableCount;
    if (first)
        m_controlFlowProfiler = std::make_unique<ControlFlowProfiler>();
    ++m_controlFlowProfilerEnableCount;
    return first;
}

bool VM::disableControlFlowProfiler()
{
    if (!m_controlFlowProfilerEnableCount)
        crashWithReason(1617);
    if (--m_controlFlowProfilerEnableCount)
        return false;
    m_controlFlowProfiler = nullptr;
    return true;
}

SamplingProfiler* VM::samplingProfiler() const
{
    return m_samplingProfiler.get();
}

SamplingProfiler& VM::ensureSamplingProfiler(Ref<Stopwatch>&& stopwatch)
{
    if (m_samplingProfiler)
        return *m_samplingProfiler;
    Ref<SamplingProfiler> profiler = SamplingProfiler::create(*this, std::move(stopwatch));
    // Making the profiler runs no script; finding one now means something
    // re-entered this path.
    if (m_samplingProfiler)
        crashWithReason(411);
    m_samplingProfiler = profiler.ptr();
    setEntryServiceFlag(SamplingProfilerService);
    return *m_samplingProfiler;
}

SamplingProfiler& VM::enableSamplingProfiler(Ref<Stopwatch>&& stopwatch)
{
    return ensureSamplingProfiler(std::move(stopwatch));
}

void VM::startSamplingProfiler()
{
    Ref<SamplingProfiler> profiler = ensureSamplingProfiler(Stopwatch::create());
    Locker locker { profiler->lock() };
    profiler->setPaused(false);
    profiler->start();
}

void VM::pauseSamplingProfiler()
{
    Ref<SamplingProfiler> profiler = ensureSamplingProfiler(Stopwatch::create());
    Locker locker { profiler->lock() };
    profiler->setPaused(true);
}

} // namespace ZVN
