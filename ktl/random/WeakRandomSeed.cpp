#include "ktl/random/WeakRandom.h"

#include "ktl/random/CryptographicallyRandomNumber.h"

#include <atomic>
#include <mutex>

namespace KTL {

static std::atomic<uint32_t> s_seedCounter;

uint32_t nextWeakRandomSeed()
{
    static std::once_flag onceFlag;
    std::call_once(onceFlag, [] {
        s_seedCounter.store(cryptographicallyRandomNumber(), std::memory_order_relaxed);
    });
    // Each generator takes the current value and leaves the next one.
    return s_seedCounter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace KTL
