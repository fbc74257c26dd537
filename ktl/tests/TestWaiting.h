#pragma once

// Waits that must succeed get a generous deadline, so that a loaded machine
// does not fail them; they return as soon as the predicate holds.

#include "ktl/time/MonotonicTime.h"

#include <chrono>
#include <thread>

namespace TestWaiting {

constexpr double generousDeadline = 30.0;

// Polls with short sleeps until the predicate holds or the deadline passes;
// answers whether it held.
template<typename Predicate>
bool eventually(const Predicate& predicate)
{
    KTL::MonotonicTime deadline = KTL::MonotonicTime::now() + KTL::Seconds(generousDeadline);
    while (!predicate()) {
        if (KTL::MonotonicTime::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace TestWaiting
