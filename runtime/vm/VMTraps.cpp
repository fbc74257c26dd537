#include "runtime/vm/VMTraps.h"

#include "heap/HeapCrash.h"

namespace ZVN {

void VMTraps::handleTraps(BitField mask)
{
    // A pending exception is never serviced here; asking for it is an
    // internal error.
    if (mask & trapBits() & ExceptionTrap)
        crashWithReason(521);
    // Termination, the watchdog, the debugger and stop requests are serviced
    // once their owners exist; until then a request stays pending.
}

} // namespace ZVN
