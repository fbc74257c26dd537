#include "ktl/threading/ParkingLot.h"
#include "runtime/vm/VMTeardownGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ZVN;

namespace {

void waitUntilParked(const void* address, uint32_t count)
{
    while (ParkingLot::parkedThreadCount(address) != count)
        std::this_thread::yield();
}

TEST(VMTeardownGate, TeardownsOnlyAdvanceTheCountersWhenNobodyCoordinates)
{
    VMTeardownGate gate;
    gate.teardownDidBegin();
    EXPECT_EQ(gate.phaseWord.load(), 256u);
    gate.teardownDidBegin();
    EXPECT_EQ(gate.phaseWord.load(), 512u);
    gate.teardownDidArrive();
    gate.teardownDidArrive();
    EXPECT_EQ(gate.countWord.load(), 2 * VMTeardownGate::arrivedCountUnit);

    VMTeardownGate& shared = VMTeardownGate::singleton();
    uint32_t phaseBefore = shared.phaseWord.load();
    uint64_t countBefore = shared.countWord.load();
    shared.teardownDidBegin();
    shared.teardownDidArrive();
    EXPECT_EQ(shared.phaseWord.load() - phaseBefore, 256u);
    EXPECT_EQ(shared.countWord.load() - countBefore, VMTeardownGate::arrivedCountUnit);
}

TEST(VMTeardownGate, WaitReturnsAtOnceInAnotherPhase)
{
    VMTeardownGate gate;
    gate.phaseWord = 2;
    gate.waitWhilePhase(4);
    gate.waitWhilePhase(0);
    EXPECT_EQ(gate.phaseWord.load(), 2u); // Never flagged itself as parked.
}

// A teardown in a blocking phase parks once its spins are spent; a phase
// change alone leaves it parked, the unpark lets it go.
TEST(VMTeardownGate, BlockedTeardownWaitsForPhaseChangeAndUnpark)
{
    VMTeardownGate gate;
    gate.phaseWord = 4;
    std::atomic<bool> returned { false };
    std::thread teardown([&] {
        gate.teardownDidBegin();
        returned = true;
    });
    waitUntilParked(&gate.phaseWord, 1);
    EXPECT_EQ(gate.phaseWord.load(), 256u + 4u + VMTeardownGate::phaseParkedBit);

    // The coordinator moves to phase 2 but has not woken anyone yet.
    gate.phaseWord.fetch_xor(4 | 2);
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(ParkingLot::parkedThreadCount(&gate.phaseWord), 1u);

    ParkingLot::unparkAll(&gate.phaseWord);
    teardown.join();
    EXPECT_TRUE(returned.load());
}

// A wake-up while the phase is unchanged sends the waiter back to park.
TEST(VMTeardownGate, SpuriousWakeInTheSamePhaseParksAgain)
{
    VMTeardownGate gate;
    gate.phaseWord = 6;
    std::atomic<bool> returned { false };
    std::thread waiter([&] {
        gate.waitWhilePhase(6);
        returned = true;
    });
    waitUntilParked(&gate.phaseWord, 1);
    ParkingLot::unparkAll(&gate.phaseWord);
    waitUntilParked(&gate.phaseWord, 1);
    EXPECT_FALSE(returned.load());
    gate.phaseWord.fetch_and(~VMTeardownGate::phaseMask);
    ParkingLot::unparkAll(&gate.phaseWord);
    waiter.join();
}

TEST(VMTeardownGate, ArrivalCompletingTheCountWakesTheCountWaiter)
{
    VMTeardownGate gate;
    gate.countWord = VMTeardownGate::countParkedBit | 3 | 2 * VMTeardownGate::arrivedCountUnit;
    std::atomic<bool> woken { false };
    std::thread coordinator([&] {
        auto validation = [&] { return !!(gate.countWord.load() & VMTeardownGate::countParkedBit); };
        auto nothing = [] {};
        while (gate.countWord.load() & VMTeardownGate::countParkedBit)
            ParkingLot::parkConditionally(&gate.countWord, validation, nothing, TimeWithClockKind::infinity());
        woken = true;
    });
    waitUntilParked(&gate.countWord, 1);
    gate.teardownDidArrive();
    coordinator.join();
    EXPECT_TRUE(woken.load());
    EXPECT_EQ(gate.countWord.load(), 3 | 3 * VMTeardownGate::arrivedCountUnit);
}

// Bit 32 is cleared by the wake even when nobody is parked, but only by the
// arrival that completes the count; the arrived count wraps modulo 2^24.
TEST(VMTeardownGate, CountComparisonAndWrapAround)
{
    struct Case {
        uint64_t before;
        uint64_t after;
    };
    constexpr uint64_t parked = VMTeardownGate::countParkedBit;
    constexpr uint64_t unit = VMTeardownGate::arrivedCountUnit;
    const Case cases[] = {
        { parked | 3 | 2 * unit, 3 | 3 * unit },
        { parked | 3 | 1 * unit, parked | 3 | 2 * unit },
        { 3 | 2 * unit, 3 | 3 * unit },
        { parked | 0 | 0xffffff * unit, 0 },
        { parked | 5 | 0xffffff * unit, parked | 5 },
        { 0xffffff * unit, 0 },
    };
    for (const Case& testCase : cases) {
        VMTeardownGate gate;
        gate.countWord = testCase.before;
        gate.teardownDidArrive();
        EXPECT_EQ(gate.countWord.load(), testCase.after) << std::hex << testCase.before;
    }
}

} // namespace
