#pragma once

#include "ktl/threading/ParkingLot.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace LockTestSupport {

// Waits until count threads are parked on address.
inline void waitUntilParked(const void* address, uint32_t count)
{
    while (KTL::ParkingLot::parkedThreadCount(address) != count)
        std::this_thread::yield();
}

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

// Runs workerCount threads that each do work(worker, iteration) iterations
// times, each a critical section of the lock at address, and returns the
// lost wake-ups counted while they finish; the threads are joined.
template<typename Work>
unsigned runWorkersCountingLostWakeUps(const void* address, int workerCount, int iterations, const Work& work)
{
    std::atomic<int> done { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < workerCount; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < iterations; ++i)
                work(t, i);
            ++done;
        });
    }
    unsigned lostWakeUps = awaitWorkersCountingLostWakeUps(address, workerCount, done);
    for (auto& thread : threads)
        thread.join();
    return lostWakeUps;
}

} // namespace LockTestSupport
