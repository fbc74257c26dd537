#pragma once

#include "ktl/core/Compiler.h"

namespace ZVN {

// Zeroes the dead stack below the caller, as the VM's stack sanitizer does,
// so that stale copies of pointers do not root their cells in a collection's
// conservative scan. The address sanitizer is kept out: writing the whole
// buffer byte by byte is the point, not a fault.
__attribute__((no_sanitize("address"))) NEVER_INLINE inline void clearDeadStack()
{
    volatile char buffer[32768];
    for (char& byte : const_cast<char(&)[32768]>(buffer))
        byte = 0;
    asm volatile(""
                 :
                 : "r"(buffer)
                 : "memory");
}

} // namespace ZVN
