#include "tools/PerfLog.h"

#include "ktl/core/Allocation.h"

#include <new>

namespace ZVN {

PerfLog::PerfLog()
    : m_queue(KTL::SerialWorkQueue::create("ZVN PerfLog"_s))
{
}

PerfLog& PerfLog::singleton()
{
    // Made on first use, never destroyed.
    static PerfLog* perfLog = new (KTL::mallocOrCrash(sizeof(PerfLog))) PerfLog;
    return *perfLog;
}

} // namespace ZVN
