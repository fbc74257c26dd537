#include "ktl/threading/CountingLock.h"

#include "ktl/threading/LockAlgorithm.h"

namespace KTL {

using CountingLockWordAlgorithm = LockAlgorithm<uint32_t, CountingLockAcquisition>;

void CountingLock::lockSlow()
{
    CountingLockWordAlgorithm::lockSlow(m_word);
}

void CountingLock::unlockSlow(Fairness fairness)
{
    CountingLockWordAlgorithm::unlockSlow(m_word, fairness);
}

} // namespace KTL
