#pragma once

#include "ktl/threading/RunLoop.h"

namespace RunLoopTestSupport {

// Long enough that a wait that ends by it has failed.
constexpr KTL::Seconds longWait { 30 };

// Drains the calling thread's loop of whatever earlier tests left in it.
inline void drainCurrentLoop()
{
    for (int i = 0; i < 4; ++i)
        RunLoop::runOnce();
}

} // namespace RunLoopTestSupport
