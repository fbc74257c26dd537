#include "ktl/threading/Condition.h"

#include "ktl/core/Assertions.h"
#include "ktl/threading/ParkingLot.h"

namespace KTL {

bool Condition::waitUntil(Lock& lock, TimeWithClockKind deadline)
{
    TimeWithClockKind now = nowWithSameClock(deadline);
    RELEASE_ASSERT(now.clockKind == deadline.clockKind);
    if (now.value > deadline.value) {
        lock.unlock();
        lock.lock();
        return false;
    }

    auto validation = [&]() -> bool {
        m_hasWaiters.exchange(1);
        return true;
    };
    auto beforeSleep = [&] {
        lock.unlock();
    };
    ParkingLot::ParkResult result = ParkingLot::parkConditionally(&m_hasWaiters, validation, beforeSleep, deadline);
    lock.lock();
    return result.wasUnparked;
}

bool Condition::notifyOneSlow()
{
    bool didNotify = false;
    auto callback = [&](ParkingLot::UnparkResult result) -> intptr_t {
        if (!result.mayHaveMoreThreads)
            m_hasWaiters.exchange(0);
        didNotify = result.unparkedCount;
        return 0;
    };
    ParkingLot::unparkOne(&m_hasWaiters, callback);
    return didNotify;
}

void Condition::notifyAllSlow()
{
    m_hasWaiters.exchange(0);
    ParkingLot::unparkAll(&m_hasWaiters);
}

} // namespace KTL
