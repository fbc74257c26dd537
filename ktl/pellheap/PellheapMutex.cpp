#include "ktl/pellheap/PellheapMutex.h"

#include "ktl/os/ThreadOS.h"

namespace pellheap {

void Mutex::lockSlowCase()
{
    // One contender at a time spins; spinning by more would only burn the
    // processors that the holder may need to finish.
    if (!m_isSpinning.exchange(1, std::memory_order_acquire)) {
        for (unsigned attempt = 0; attempt < spinLimit; ++attempt) {
            if (tryLock()) {
                m_isSpinning.store(0, std::memory_order_release);
                return;
            }
        }
        m_isSpinning.store(0, std::memory_order_release);
    }
    while (!tryLock())
        KTL::OS::yieldThread();
}

} // namespace pellheap
