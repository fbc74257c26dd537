#pragma once

// What the parser keeps per source provider between parses of the same text:
// a bit vector of one bit per 512 characters of source (at most 65536 bits),
// and a used flag that each parse sets and each collection clears, so that a
// cache that no parse used between two collections goes at the second.
//
// Stand-in: the parser that gives the bits their meaning and fills in the
// function summaries does not exist yet; the bits stay clear.

#include "ktl/containers/BitVector.h"
#include "ktl/core/Ref.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <algorithm>
#include <cstdint>

namespace ZVN {

class SourceProviderCache : public KTL::ThreadSafeRefCounted<SourceProviderCache> {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr uint32_t charactersPerBit = 512;
    static constexpr uint32_t maximumBitCount = 65536;

    static Ref<SourceProviderCache> create(uint32_t sourceLength) { return adoptRef(*new SourceProviderCache(sourceLength)); }

    uint32_t bitCount() const { return m_bitCount; }
    const KTL::BitVector& bits() const { return m_bits; }
    KTL::BitVector& bits() { return m_bits; }

    bool wasUsed() const { return m_used; }
    void setUsed() { m_used = true; }
    // Answers whether a parse used the cache since the last call.
    bool takeUsed()
    {
        bool used = m_used;
        m_used = false;
        return used;
    }

private:
    explicit SourceProviderCache(uint32_t sourceLength)
        : m_bitCount(std::min(sourceLength / charactersPerBit, maximumBitCount))
        , m_bits(m_bitCount)
    {
    }

    uint32_t m_bitCount;
    KTL::BitVector m_bits;
    bool m_used { false };
};

} // namespace ZVN
