#pragma once

// Runtime operations called from generated code (System V registers).
//
// Stand-in until stack visiting, unwinding and code blocks exist: the two
// unwinding operations know no handler inside script frames; they always
// resume at the uncaught-exception exit of the innermost VM entry, which is
// where every exception of the code that calls them goes today (no script
// frame lies between that code and its entry). No compiled code exists yet
// to call the stack-overflow and out-of-memory operations, which end the
// process; no debugger can be attached, so the debugger hook does nothing.

namespace ZVN {

class CallFrame;
class CodeBlock;
class VM;

extern "C" {
// Records in the VM where the pending exception is handled: the frame to
// resume in and the machine address to continue at
// (VM::targetMachinePCForThrow), which the caller then jumps to.
void operationUnwindForCallTrampoline(VM*);
// The same for the JIT's exception thunks and native trampolines.
void operationFindExceptionHandler(VM*);
// Throws the stack-overflow error for a frame of the code block whose stack
// check failed.
void operationStackOverflow(CodeBlock*);
// Throws an out-of-memory error for code that failed to allocate.
void operationThrowOutOfMemory(VM*);
// Tells the debugger of the callee's realm that a host function is about to
// run.
void operationDebuggerWillCallNative(CallFrame*);
}

// Crash reason of the operations that no compiled code can reach yet.
constexpr int unreachableJITOperationCrashReason = 2901;

} // namespace ZVN
