#pragma once

// The interface the console object's methods call: the realm keeps a weak
// reference to one sink, installed by the realm's set-up from its inspector,
// and a method does nothing while the reference reads null.
//
// Stand-in: only the sink's identity and weak-reference record exist; the
// console operations (log, count, time, profile...) come with the console's
// behaviour.

#include "ktl/threading/WeakReference.h"

namespace ZVN {

class ConsoleSink : public CanMakeWeakReference<ConsoleSink> {
public:
    virtual ~ConsoleSink() = default;
};

} // namespace ZVN
