#include "jit/JITOperations.h"

#include "heap/HeapCrash.h"
#include "llint/LLIntThunks.h"
#include "runtime/vm/VM.h"

namespace ZVN {

static void unwindToUncaughtExceptionExit(VM* vm)
{
    RELEASE_ASSERT(vm->exception());
    RELEASE_ASSERT(vm->topEntryFrame);
    // The uncaught-exception exit restores the callee saves parked in the
    // entry frame's buffer and returns undefined from the entry routine.
    vm->callFrameForCatch = nullptr;
    vm->targetMachinePCForThrow = LLInt::handleUncaughtExceptionEntry();
}

extern "C" void operationUnwindForCallTrampoline(VM* vm) { unwindToUncaughtExceptionExit(vm); }

extern "C" void operationFindExceptionHandler(VM* vm) { unwindToUncaughtExceptionExit(vm); }

extern "C" void operationStackOverflow(CodeBlock*) { crashWithReason(unreachableJITOperationCrashReason); }

extern "C" void operationThrowOutOfMemory(VM*) { crashWithReason(unreachableJITOperationCrashReason); }

extern "C" void operationDebuggerWillCallNative(CallFrame*) { }

} // namespace ZVN
