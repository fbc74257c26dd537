#pragma once

#include "ktl/threading/ParkingLot.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace LockTestSupport {

// Waits until all workers have counted themselves done. If at some moment every
// worker still out is queued on address, nobody is left to wake them: a lost
// wake-up. Those are counted and unparked so that the test fails instead of
// hanging. (done is read before the queue: a worker finishing in between only
// makes the queue shorter than the number still out.)
inline unsigned awaitWorkersCountingLostWakeUps(const void* address, int workerCount, const std::atomic<int>& done)
{
    unsigned lostWakeUps = 0;
    for (int finished; (finished = done.load()) != workerCount;) {
        if (KTL::ParkingLot::parkedThreadCount(address) == static_cast<uint32_t>(workerCount - finished)) {
            ++lostWakeUps;
            KTL::ParkingLot::unparkAll(address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lostWakeUps;
}

} // namespace LockTestSupport
