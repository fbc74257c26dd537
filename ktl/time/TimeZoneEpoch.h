#pragma once

// The process's time-zone epoch: a counter that starts at 1 and is raised
// whenever the time zone may have changed. A cache of local-time conversions
// records the value it was filled under and starts over once the value moved;
// 0 is never a current value, so a cache that recorded 0 is always stale.
//
// Any thread may raise it while VMs read it on every outermost entry: it is
// atomic, and a reader's load is a plain move on x86, so checking it costs
// the entry path nothing.

#include <atomic>
#include <cstdint>

namespace KTL {

extern std::atomic<uint64_t> g_timeZoneEpoch;

inline uint64_t timeZoneEpoch()
{
    return g_timeZoneEpoch.load(std::memory_order_acquire);
}

// Says that the time zone may have changed. Nothing in the engine calls it on
// Linux yet: no notification of a zone change is watched (ICU reads TZ and the
// system's zone once), so only tests raise the epoch today.
void bumpTimeZoneEpoch();

} // namespace KTL

using KTL::bumpTimeZoneEpoch;
using KTL::g_timeZoneEpoch;
using KTL::timeZoneEpoch;
