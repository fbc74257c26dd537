#include "ktl/threading/Lock.h"

#include "ktl/print/DataLog.h"
#include "ktl/threading/LockAlgorithm.h"

#include <cstdlib>
#include <thread>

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
    std::this_thread::yield();
}

void reportLockNotHeld()
{
    dataLog("Lock not held!\n");
    abort();
}

void reportLockNotParked()
{
    dataLog("Lock not parked!\n");
    abort();
}

void reportInvalidLockValue(uint8_t lowByte)
{
    dataLog("Invalid value for lock: ", lowByte, "\n");
    abort();
}

} // namespace KTL
