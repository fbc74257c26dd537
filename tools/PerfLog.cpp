#include "tools/PerfLog.h"

#include "ktl/core/Allocation.h"

#include <mutex>
#include <new>

namespace ZVN {

PerfLog::PerfLog()
    : m_queue(KTL::SerialWorkQueue::create("ZVN PerfLog"_s))
{
}

PerfLog& PerfLog::singleton()
{
    static std::once_flag once;
    static PerfLog* perfLog;
    std::call_once(once, [] {
        perfLog = new (KTL::mallocOrCrash(sizeof(PerfLog))) PerfLog;
    });
    return *perfLog;
}

} // namespace ZVN
