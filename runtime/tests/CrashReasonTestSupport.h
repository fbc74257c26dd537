#pragma once

// Death tests install this as the crash-reason observer, so that the dying
// process prints the reason it ends with and the test can match it.

#include "ktl/core/Assertions.h"

namespace ZVN::CrashReasonTestSupport {

inline void printCrashReason(int reason)
{
    KTL::printfStderr("crash reason %d\n", reason);
}

} // namespace ZVN::CrashReasonTestSupport
