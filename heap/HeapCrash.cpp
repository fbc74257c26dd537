#include "heap/HeapCrash.h"

#include "ktl/core/Assertions.h"
#include "ktl/print/DataLog.h"

#include <cinttypes>

#include <atomic>

namespace ZVN {

static std::atomic<CrashReasonObserver> s_crashReasonObserver { nullptr };

NEVER_INLINE void crashWithReason(int reason)
{
    if (CrashReasonObserver observer = s_crashReasonObserver.load(std::memory_order_relaxed))
        observer(reason);
    KTL::crashWithInfo(reason, nullptr, nullptr);
}

NEVER_INLINE void crashBecauseMemoryIsExhausted(const char* file, int line, const char* function)
{
    KTL::crashWithResourceExhaustion(file, line, function, "failureMode != AllocationFailureMode::Assert",
        KTL::resourceExhaustionExitStatus, "MemoryExhaustion", "Crash intentionally because memory is exhausted.");
}

NEVER_INLINE void crashForZappedCell(const JSCell* cell)
{
    const uint64_t* words = reinterpret_cast<const uint64_t*>(cell);
    PrintStream& out = KTL::dataLogStream().begin();
    out.print("Zapped cell at ", RawPointer(cell), "\n");
    out.printf("Cell contents: 0x%016" PRIx64 " 0x%016" PRIx64 "\n", words[0], words[1]);
    KTL::dataLogStream().end();
    KTL::crashWithInfo(__LINE__, nullptr, nullptr);
}

void setCrashReasonObserverForTesting(CrashReasonObserver observer)
{
    s_crashReasonObserver.store(observer, std::memory_order_relaxed);
}

} // namespace ZVN
