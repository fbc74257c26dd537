#pragma once

#include "ktl/threading/RunLoop.h"

namespace RunLoopTestSupport {

// Drains the calling thread's loop of whatever earlier tests left in it.
inline void drainCurrentLoop()
{
    for (int i = 0; i < 4; ++i)
        RunLoop::runOnce();
}

} // namespace RunLoopTestSupport
