#include "ktl/time/TimeZoneEpoch.h"

namespace KTL {

std::atomic<uint64_t> g_timeZoneEpoch { 1 };

void bumpTimeZoneEpoch()
{
    // Release: a reader that sees the new epoch also sees the zone settings
    // that changed before it was raised.
    g_timeZoneEpoch.fetch_add(1, std::memory_order_release);
}

} // namespace KTL
