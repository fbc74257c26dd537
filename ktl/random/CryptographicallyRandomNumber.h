#pragma once

// Unpredictable numbers from the process-wide cryptographic generator, which
// seeds itself from the system's random source. For the rare, small draws
// that must resist guessing (seeds, placements, temporary file names); use
// WeakRandom where speed matters more.

#include <cstdint>
#include <span>

namespace KTL {

uint32_t cryptographicallyRandomNumber();
void fillCryptographicallyRandomBytes(std::span<uint8_t>);

} // namespace KTL

using KTL::cryptographicallyRandomNumber;
using KTL::fillCryptographicallyRandomBytes;
