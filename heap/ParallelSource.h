#pragma once

// A counted source of work items that several marking threads drain at
// once: each asks for the next item until the source answers null, and no
// item is handed out twice.

#include "ktl/core/Allocation.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

namespace ZVN {

template<typename Item>
class ParallelSource : public ThreadSafeRefCounted<ParallelSource<Item>> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~ParallelSource() = default;
    // The next item, or null for ever once the source ran dry. Any number of
    // threads may ask at the same time.
    virtual Item* next() = 0;
};

} // namespace ZVN
