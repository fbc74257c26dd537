#pragma once

// A fast, non-cryptographic pseudo-random generator (xorshift128+ with shifts
// 23, 17 and 26) for uses where speed matters and unpredictability against an
// attacker does not. Not synchronised: its owner guards it.

#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <cstdint>

namespace KTL {

// The next value of the process-wide seed counter that default-constructed
// generators draw from. The counter starts at a value from the system's random
// source.
uint32_t nextWeakRandomSeed();

class WeakRandom {
public:
    WeakRandom()
    {
        setSeed(nextWeakRandomSeed());
    }

    explicit WeakRandom(uint32_t seed)
    {
        setSeed(seed);
    }

    void setSeed(uint32_t seed)
    {
        m_seed = seed;
        // A state of all zeroes would stay zero for ever.
        uint64_t start = seed ? seed : 1;
        m_low = start;
        m_high = start;
        advance();
    }

    uint32_t seed() const { return m_seed; }

    uint32_t getUint32() { return static_cast<uint32_t>(advance()); }
    // One whole 64-bit output.
    uint64_t getUint64() { return advance(); }

    // Uniform in [0, bound). Values at or above the largest multiple of bound
    // below 2^32 are drawn again, so that every residue is equally likely.
    // Callers handle a bound of 0 or 1 themselves.
    uint32_t getUint32(uint32_t bound)
    {
        ASSERT(bound);
        constexpr uint64_t range = static_cast<uint64_t>(1) << 32;
        uint64_t limit = range - range % bound;
        for (;;) {
            uint32_t value = getUint32();
            if (value < limit)
                return value % bound;
        }
    }

    // Uniform in [0, 1).
    double get()
    {
        constexpr uint64_t mantissaMask = (static_cast<uint64_t>(1) << 53) - 1;
        constexpr double scale = 1.0 / static_cast<double>(static_cast<uint64_t>(1) << 53);
        return static_cast<double>(advance() & mantissaMask) * scale;
    }

    // The state words, for tests and for code that checks the sequence.
    uint64_t lowStateForTesting() const { return m_low; }
    uint64_t highStateForTesting() const { return m_high; }

private:
    uint64_t advance()
    {
        uint64_t x = m_low;
        uint64_t y = m_high;
        m_low = y;
        x ^= x << 23;
        x ^= x >> 17;
        x ^= y ^ (y >> 26);
        m_high = x;
        return x + y;
    }

    uint32_t m_seed;
    uint64_t m_low;
    uint64_t m_high;
};

} // namespace KTL

using KTL::WeakRandom;
