#pragma once

// The interpreter's stack-clearing routine behind the VM's stack sanitizer:
// it moves the VM's last-stack-top watermark to the current stack pointer
// and, when the stack is shallower than at the previous watermark, zeroes
// every word from the old watermark up to (not including) the stack pointer,
// so that stale pointers there are not taken for live references.
//
// Usable from assembly: only preprocessor lines outside the C++ part.

// The VM's last stack top is at VM_lastStackTop (LLIntOffsets.h), which
// LLIntData.cpp checks against the VM's layout.
#include "llint/LLIntOffsets.h"

#ifdef __cplusplus
namespace ZVN {
class VM;
extern "C" void sanitizeStackForVMImpl(VM*);
} // namespace ZVN
#endif
