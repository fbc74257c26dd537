#pragma once

// When marking lets the mutator run and when it stops it again.
//
// Stand-in: every kind answers as the stop-the-world scheduler does: the
// world stays stopped for the whole collection (resumption never comes, a
// stop is always due), and the notifications change nothing.

#include "ktl/core/Allocation.h"
#include "ktl/time/MonotonicTime.h"

namespace KTL {
class PrintStream;
}

namespace ZVN {

class MutatorScheduler {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~MutatorScheduler() = default;

    virtual void onCollectionStart() { }
    virtual void onTerminationReached() { }
    virtual void onConstraintsExecuted() { }
    virtual void onDrainingStalled() { }
    virtual void onWorldResuming() { }
    virtual void onWorldStopped() { }
    virtual void onCollectionEnd() { }
    // The instant until which marking may keep the world stopped.
    virtual MonotonicTime resumeDeadline() { return MonotonicTime::infinity(); }
    // The instant at which concurrent marking stops the world again.
    virtual MonotonicTime stopDeadline() { return MonotonicTime(); }
    virtual void logState(KTL::PrintStream&) { }
};

} // namespace ZVN
