#include "jit/JITOperations.h"

#include "llint/LLIntThunks.h"
#include "runtime/vm/VM.h"

namespace ZVN {

extern "C" void operationUnwindForCallTrampoline(VM* vm)
{
    RELEASE_ASSERT(vm->exception());
    RELEASE_ASSERT(vm->topEntryFrame);
    // The uncaught-exception exit restores the callee saves parked in the
    // entry frame's buffer and returns undefined from the entry routine.
    vm->callFrameForCatch = nullptr;
    vm->targetMachinePCForThrow = LLInt::handleUncaughtExceptionEntry();
}

} // namespace ZVN
