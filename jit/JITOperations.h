#pragma once

// Runtime operations called from generated code (System V registers).
//
// Stand-in until stack visiting and unwinding exist: the unwinding
// operation knows no handler inside script frames; it always resumes at the
// uncaught-exception exit of the innermost VM entry, which is where every
// exception of the code that calls it goes today (no script frame lies
// between that code and its entry).

namespace ZVN {

class VM;

extern "C" {
// Records in the VM where the pending exception is handled: the frame to
// resume in and the machine address to continue at
// (VM::targetMachinePCForThrow), which the caller then jumps to.
void operationUnwindForCallTrampoline(VM*);
}

} // namespace ZVN
