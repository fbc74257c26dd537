#pragma once

namespace ZVN {

class Heap;

// Passed by an allocation that may not start a collection: the allocation
// notes here that one was wanted, and the owner of the context runs it later.
struct GCDeferralContext {
    explicit GCDeferralContext(Heap& heap)
        : heap(heap)
    {
    }

    Heap& heap;
    bool didDeferWork { false };
};

} // namespace ZVN
