#pragma once

// The process-wide group of threads that have entered a VM with WebAssembly
// on, made on first use. Fault signals reach every thread of the process
// here, so joining the group is all a thread needs for WebAssembly fault
// handling.

#include "ktl/threading/Thread.h"

namespace ZVN::Wasm {

class ThreadGroup {
public:
    static KTL::ThreadGroup& singleton();
    // Adds the calling thread.
    static KTL::ThreadGroupAddResult addCurrentThread() { return singleton().addCurrentThread(); }
};

} // namespace ZVN::Wasm
