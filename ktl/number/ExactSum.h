#pragma once

// The exact sum of any number of doubles, rounded once to the nearest double
// (ties to even), with a superaccumulator of 32-bit fixed-point chunks. The
// small form adds each value into two chunks and suits short inputs; the large
// form adds each value's raw bits into one of 4096 chunks chosen by its sign
// and exponent and empties a chunk into a small accumulator only every 4096
// values, which makes long inputs cheap.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace KTL {

// Chunk c carries the bits of weight 2^(32c - 1075) and up. After a carry
// propagation every chunk except the uppermost non-zero one lies in
// [0, 2^32), and the uppermost carries the sign.
struct SmallAccumulator {
    static constexpr unsigned chunkCount = 67;
    // Each add changes a chunk by less than 2^52, so this many adds cannot
    // overflow a chunk between propagations.
    static constexpr int32_t initialAddsUntilPropagate = 2047;
    static constexpr int32_t addsAfterPropagate = 2046;

    SmallAccumulator()
        : chunks(chunkCount, 0)
    {
    }

    Vector<int64_t> chunks;
    int32_t addsUntilPropagate { initialAddsUntilPropagate };
    // 0 while no infinity was added; else its bits, or a NaN's once both
    // infinities were added.
    uint64_t inf { 0 };
    // 0 while no NaN was added; else the NaN with the largest payload, sign
    // cleared.
    uint64_t nan { 0 };
};

struct LargeAccumulator {
    static constexpr unsigned chunkCount = 4096;
    static constexpr int16_t valuesPerChunk = 4096;

    LargeAccumulator()
        : chunks(chunkCount, 0)
        , counts(chunkCount, -1)
        , chunksUsed(chunkCount / 64, 0)
    {
    }

    // Indexed by the top 12 bits of a double: sign and exponent.
    Vector<uint64_t> chunks;
    // -1: never used; else how many more values the chunk may absorb.
    Vector<int16_t> counts;
    Vector<uint64_t> chunksUsed;
    // Bit w: word w of chunksUsed is not zero.
    uint64_t usedUsed { 0 };
    SmallAccumulator small;
};

// Returns the index of the uppermost non-zero chunk (0 when all are zero).
unsigned carryPropagate(SmallAccumulator&);
void addInfinityOrNaN(SmallAccumulator&, uint64_t bits);
void addLargeChunkToSmall(LargeAccumulator&, unsigned chunkIndex);
void transferToSmall(LargeAccumulator&);

class PreciseSum {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~PreciseSum() = default;
    virtual void addList(std::span<const double>) = 0;
    virtual void add(double) = 0;
    // The sum so far, correctly rounded; the sum may be continued afterwards.
    virtual double result() = 0;
};

class SmallPreciseSum final : public PreciseSum {
public:
    SmallPreciseSum() = default;
    SmallPreciseSum(const SmallAccumulator& accumulator, uint64_t count, bool sawPositive)
        : m_accumulator(accumulator)
        , m_count(count)
        , m_sawPositive(sawPositive)
    {
    }

    void addList(std::span<const double>) final;
    void add(double) final;
    double result() final;

    uint64_t count() const { return m_count; }

private:
    SmallAccumulator m_accumulator;
    uint64_t m_count { 0 };
    bool m_sawPositive { false };
};

class LargePreciseSum final : public PreciseSum {
public:
    LargePreciseSum() = default;

    void addList(std::span<const double>) final;
    void add(double) final;
    double result() final;

    uint64_t count() const { return m_count; }

private:
    LargeAccumulator m_accumulator;
    uint64_t m_count { 0 };
    bool m_sawPositive { false };
};

} // namespace KTL

using KTL::LargePreciseSum;
using KTL::PreciseSum;
using KTL::SmallPreciseSum;
