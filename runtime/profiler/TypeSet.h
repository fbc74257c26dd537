#pragma once

// The types the type profiler has seen for one variable.
//
// Stand-in until the type profiler is built: a counted, empty record.

#include "ktl/core/Allocation.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

namespace ZVN {

class TypeSet : public ThreadSafeRefCounted<TypeSet> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static Ref<TypeSet> create() { return adoptRef(*new TypeSet); }

private:
    TypeSet() = default;
};

} // namespace ZVN
