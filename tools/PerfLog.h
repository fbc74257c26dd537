#pragma once

// The process-wide profiler log: made on first use, it owns the serial work
// queue "ZVN PerfLog" on whose thread the JIT dump file is written, and gives
// profiler records their clock.
//
// Not built yet: the marker file of useTextMarkers, interval marks
// (markStart, markEnd) and the drain at process exit.

#include "ktl/os/Clock.h"
#include "ktl/threading/WorkQueue.h"

#include <cstdint>
#include <memory>

namespace KTL {
class CString;
}

namespace ZVN {

class CodeRef;
struct IRDumpInfo;
struct SourceDebugInfo;

// Nanoseconds on the monotonic clock.
inline uint64_t monotonicTimeNanoseconds() { return KTL::OS::monotonicTicks(); }

class PerfLog {
public:
    static PerfLog& singleton();

    // Runs the task later on the queue's thread, in dispatch order.
    void dispatch(KTL::DispatchFunction&& task) { m_queue->dispatch(std::move(task)); }
    KTL::SerialWorkQueue& queue() { return m_queue.get(); }

    // The JIT dump file; these two are built with the machine-code
    // assembler's dump writer (assembler/JITDump.cpp). logCodeLoad queues a
    // record for finished code and returns at once; the queue's thread writes
    // it.
    static void logCodeLoad(KTL::CString&& name, const CodeRef&, std::unique_ptr<IRDumpInfo>, std::unique_ptr<SourceDebugInfo>);

private:
    PerfLog();

    KTL::Ref<KTL::SerialWorkQueue> m_queue;
};

} // namespace ZVN
