#pragma once

// The process configuration block. Written during start-up, frozen when the
// first VM is constructed; every writer tests configFrozen first.

#include "ktl/os/FaultTypes.h"
#include "runtime/options/OptionsRecord.h"

#include <cstdint>

namespace KTL {

struct Config {
    uint64_t lowestValidAddress;
    uint64_t highestValidAddress;
    uint8_t configFrozen;
    uint8_t freezingDisabled;
    FaultHandlerRegistryStorage faultHandlerRegistry;
    ZVN::OptionsRecord options;
    // Two bytes of the option system that only an embedder sets, before
    // engine initialisation; the system itself never writes them.
    // 1 lets restricted options be set and dumped.
    uint8_t restrictedOptionsAllowed;
    // Non-zero keeps option initialisation from reading the environment.
    uint8_t environmentOptionsDisabled;
    // The executable-memory reservation; 0 while none exists.
    uint64_t executableRegionStart;
    uint64_t executableRegionEnd;
};

} // namespace KTL

extern "C" KTL::Config g_config;
