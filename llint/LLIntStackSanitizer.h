#pragma once

// The interpreter's stack-clearing routine behind the VM's stack sanitizer:
// it moves the VM's last-stack-top watermark to the current stack pointer
// and, when the stack is shallower than at the previous watermark, zeroes
// every word from the old watermark up to (not including) the stack pointer,
// so that stale pointers there are not taken for live references.
//
// Usable from assembly: only preprocessor lines outside the C++ part.

// The offset of the VM's last stack top; VM.cpp checks it.
#define ZVN_VM_LAST_STACK_TOP_OFFSET 112

#ifdef __cplusplus
namespace ZVN {
class VM;
}
extern "C" void sanitizeStackForVMImpl(ZVN::VM*);
#endif
