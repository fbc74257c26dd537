#include "ktl/threading/Lock.h"

#include "ktl/core/Assertions.h"
#include "ktl/os/ThreadOS.h"
#include "ktl/threading/LockAlgorithm.h"

#include <cstdlib>

namespace KTL {

using ByteLockAlgorithm = LockAlgorithm<uint8_t, PlainLockAcquisition>;

void Lock::lockSlow()
{
    ByteLockAlgorithm::lockSlow(m_byte);
}

void Lock::unlockSlow(Fairness fairness)
{
    ByteLockAlgorithm::unlockSlow(m_byte, fairness);
}

void yieldProcessor()
{
    OS::yieldThread();
}

void reportLockNotHeld()
{
    printfStderr("Lock not held!\n");
    abort();
}

void reportLockNotParked()
{
    printfStderr("Lock not parked!\n");
    abort();
}

void reportInvalidLockValue(uint8_t lowByte)
{
    printfStderr("Invalid value for lock: %u\n", static_cast<unsigned>(lowByte));
    abort();
}

} // namespace KTL
