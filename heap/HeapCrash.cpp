#include "heap/HeapCrash.h"

#include "ktl/core/Assertions.h"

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

void setCrashReasonObserverForTesting(CrashReasonObserver observer)
{
    s_crashReasonObserver.store(observer, std::memory_order_relaxed);
}

} // namespace ZVN
