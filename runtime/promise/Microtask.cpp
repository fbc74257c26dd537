#include "runtime/promise/Microtask.h"

#include "ktl/core/Assertions.h"

namespace ZVN {

static MicrotaskJobRunner s_testRunner;

void setMicrotaskJobRunnerForTesting(MicrotaskJobRunner runner)
{
    s_testRunner = runner;
}

void runMicrotaskJob(JSGlobalObject* realm, VM& vm, uint8_t jobKind, uint8_t secondJobByte, std::span<const JSValue, 4> arguments, MicrotaskPreparedCalls* preparedCalls)
{
    RELEASE_ASSERT(s_testRunner);
    s_testRunner(realm, vm, jobKind, secondJobByte, arguments, preparedCalls);
}

} // namespace ZVN
