#pragma once

// The RC4 (ARC4) keystream generator behind cryptographicallyRandomNumber.
// It reseeds from a byte source before its first byte and after every
// 1,600,000 bytes, and throws away the first 256 bytes after each reseeding.
// The process has one instance, fed by the system's random source; tests make
// their own with a source they control. Its mutex is the system's: the
// library's own locks park through code that draws random numbers.

#include "ktl/os/ThreadOS.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KTL {

template<void (*fillSeed)(std::span<uint8_t>)>
class CryptographicRandomGeneratorWithSource {
public:
    static constexpr int32_t bytesPerSeeding = 1600000;
    static constexpr size_t seedSize = 128;
    static constexpr unsigned discardedBytesAfterSeeding = 256;

    CryptographicRandomGeneratorWithSource()
    {
        for (unsigned n = 0; n < 256; ++n)
            m_s[n] = static_cast<uint8_t>(n);
    }

    CryptographicRandomGeneratorWithSource(const CryptographicRandomGeneratorWithSource&) = delete;
    CryptographicRandomGeneratorWithSource& operator=(const CryptographicRandomGeneratorWithSource&) = delete;

    // Four bytes, the first one most significant.
    uint32_t randomNumber()
    {
        m_lock.lock();
        uint32_t b1 = nextByteCountingTowardReseeding();
        uint32_t b2 = nextByteCountingTowardReseeding();
        uint32_t b3 = nextByteCountingTowardReseeding();
        uint32_t b4 = nextByteCountingTowardReseeding();
        m_lock.unlock();
        return b1 << 24 | b2 << 16 | b3 << 8 | b4;
    }

    // Filled from its end toward its start.
    void fillBytes(std::span<uint8_t> buffer)
    {
        m_lock.lock();
        for (size_t n = buffer.size(); n--;)
            buffer[n] = nextByteCountingTowardReseeding();
        m_lock.unlock();
    }

private:
    uint8_t nextByte()
    {
        m_i = static_cast<uint8_t>(m_i + 1);
        uint8_t a = m_s[m_i];
        m_j = static_cast<uint8_t>(m_j + a);
        uint8_t b = m_s[m_j];
        m_s[m_i] = b;
        m_s[m_j] = a;
        return m_s[static_cast<uint8_t>(a + b)];
    }

    uint8_t nextByteCountingTowardReseeding()
    {
        // The byte that triggers a reseeding already comes from the new state.
        if (--m_count <= 0)
            stir();
        return nextByte();
    }

    void stir()
    {
        uint8_t data[seedSize];
        fillSeed(std::span<uint8_t>(data, seedSize));

        // Mixes the seed into the permutation, carrying on from the current
        // indices rather than starting over.
        m_i = static_cast<uint8_t>(m_i - 1);
        for (unsigned n = 0; n < 256; ++n) {
            m_i = static_cast<uint8_t>(m_i + 1);
            uint8_t a = m_s[m_i];
            m_j = static_cast<uint8_t>(m_j + a + data[n % seedSize]);
            m_s[m_i] = m_s[m_j];
            m_s[m_j] = a;
        }
        m_j = m_i;

        // The first bytes after keying are the most biased ones.
        for (unsigned n = 0; n < discardedBytesAfterSeeding; ++n)
            nextByte();

        m_count = bytesPerSeeding;
    }

    OS::PlatformMutex m_lock;
    uint8_t m_i { 0 };
    uint8_t m_j { 0 };
    uint8_t m_s[256];
    // Bytes that may still be produced before the next reseeding; 0 at first,
    // so that the first byte ever asked for reseeds.
    int32_t m_count { 0 };
};

} // namespace KTL
