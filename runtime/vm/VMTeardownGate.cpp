#include "runtime/vm/VMTeardownGate.h"

#include "ktl/threading/ParkingLot.h"

namespace ZVN {

constinit VMTeardownGate s_vmTeardownGate;

VMTeardownGate& VMTeardownGate::singleton()
{
    return s_vmTeardownGate;
}

void VMTeardownGate::waitWhilePhase(uint32_t phase)
{
    auto phaseChanged = [&] {
        return (phaseWord.load() & phaseMask) != phase;
    };

    if (phaseChanged())
        return;

    for (unsigned i = 0; i < spinLimit; ++i) {
        __builtin_ia32_pause();
        if (phaseChanged())
            return;
    }

    for (;;) {
        phaseWord.fetch_or(phaseParkedBit);
        auto validation = [&] {
            uint32_t value = phaseWord.load();
            return (value & phaseParkedBit) && (value & phaseMask) == phase;
        };
        auto beforeSleep = [] {};
        ParkingLot::parkConditionally(&phaseWord, validation, beforeSleep, TimeWithClockKind::infinity());
        if (phaseChanged())
            return;
    }
}

void VMTeardownGate::wakeOneCountWaiter()
{
    auto callback = [&](ParkingLot::UnparkResult) -> intptr_t {
        countWord.fetch_and(~countParkedBit);
        return 0;
    };
    ParkingLot::unparkOne(&countWord, callback);
}

} // namespace ZVN
