#include "ktl/number/ExactSum.h"

namespace KTL {

namespace {

constexpr uint64_t signBit = 1ull << 63;
constexpr uint64_t fractionMask = (1ull << 52) - 1;
constexpr unsigned topChunk = SmallAccumulator::chunkCount - 1;
constexpr int64_t chunkRadix = 1ll << 32;
constexpr uint64_t lowChunkMask = 0xffffffffull;

ALWAYS_INLINE uint64_t bitsOf(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

ALWAYS_INLINE double doubleFromBits(uint64_t bits)
{
    double value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Adds one double exactly: its significand, shifted by the exponent's
// position inside a 32-bit chunk, spreads over two neighbouring chunks.
ALWAYS_INLINE void addToSmall(SmallAccumulator& accumulator, uint64_t bits)
{
    unsigned exponent = static_cast<unsigned>(bits >> 52) & 0x7ff;
    uint64_t significand = bits & fractionMask;
    if (UNLIKELY(exponent == 0x7ff)) {
        addInfinityOrNaN(accumulator, bits);
        return;
    }
    unsigned shift;
    if (exponent) {
        significand += 1ull << 52;
        shift = exponent & 31;
    } else {
        if (!significand)
            return;
        shift = 1;
    }
    unsigned index = exponent >> 5;
    int64_t low = static_cast<int64_t>((significand << shift) & lowChunkMask);
    int64_t high = static_cast<int64_t>(significand >> (32 - shift));
    if (bits & signBit) {
        accumulator.chunks[index] -= low;
        accumulator.chunks[index + 1] -= high;
    } else {
        accumulator.chunks[index] += low;
        accumulator.chunks[index + 1] += high;
    }
}

bool anyChunkBelow(const SmallAccumulator& accumulator, int index)
{
    for (int i = 0; i < index; ++i) {
        if (accumulator.chunks[i])
            return true;
    }
    return false;
}

} // namespace

unsigned carryPropagate(SmallAccumulator& accumulator)
{
    auto& chunks = accumulator.chunks;
    int upper = topChunk;
    while (upper >= 0 && !chunks[upper])
        --upper;
    if (upper < 0) {
        accumulator.addsUntilPropagate = SmallAccumulator::addsAfterPropagate;
        return 0;
    }

    int index = 0;
    int top = -1;
    while (index <= upper) {
        while (index <= upper && !chunks[index])
            ++index;
        if (index > upper)
            break;
        int64_t chunk = chunks[index];
        int64_t carry = chunk >> 32;
        if (!carry) {
            top = index;
            ++index;
            continue;
        }
        if (index == upper) {
            // A negative top chunk keeps its sign: -1 is not carried into the
            // zero chunks above.
            if (carry == -1) {
                top = upper;
                break;
            }
            upper = index + 1;
        }
        int64_t low = chunk & static_cast<int64_t>(lowChunkMask);
        chunks[index] = low;
        if (low)
            top = index;
        if (index == static_cast<int>(topChunk)) {
            // Out of chunks: the sum is lost.
            accumulator.nan = ~signBit;
            upper = index;
        } else
            chunks[index + 1] += carry;
        ++index;
    }

    if (top < 0)
        top = 0;
    // A top chunk of -1 over a non-negative chunk is the chunk below with a
    // borrow: fold it down so that the top carries real magnitude.
    while (top > 0 && chunks[top] == -1) {
        chunks[top - 1] -= chunkRadix;
        chunks[top] = 0;
        --top;
    }
    accumulator.addsUntilPropagate = SmallAccumulator::addsAfterPropagate;
    return top;
}

void addInfinityOrNaN(SmallAccumulator& accumulator, uint64_t bits)
{
    if (bits & fractionMask) {
        if ((bits & fractionMask) >= (accumulator.nan & fractionMask))
            accumulator.nan = bits & ~signBit;
        return;
    }
    if (!accumulator.inf)
        accumulator.inf = bits;
    else if (bits != accumulator.inf) {
        double infinity = doubleFromBits(bits);
        accumulator.inf = bitsOf(infinity - infinity);
    }
}

// ---------------------------------------------------------------------------
// Small form.

void SmallPreciseSum::add(double value)
{
    uint64_t bits = bitsOf(value);
    ++m_count;
    m_sawPositive |= !(bits & signBit);
    if (!m_accumulator.addsUntilPropagate)
        carryPropagate(m_accumulator);
    addToSmall(m_accumulator, bits);
    --m_accumulator.addsUntilPropagate;
}

void SmallPreciseSum::addList(std::span<const double> values)
{
    size_t index = 0;
    while (index < values.size()) {
        if (!m_accumulator.addsUntilPropagate)
            carryPropagate(m_accumulator);
        size_t batch = values.size() - index;
        if (batch > static_cast<size_t>(m_accumulator.addsUntilPropagate))
            batch = m_accumulator.addsUntilPropagate;
        for (size_t end = index + batch; index < end; ++index) {
            uint64_t bits = bitsOf(values[index]);
            ++m_count;
            m_sawPositive |= !(bits & signBit);
            addToSmall(m_accumulator, bits);
        }
        m_accumulator.addsUntilPropagate -= static_cast<int32_t>(batch);
    }
}

double SmallPreciseSum::result()
{
    SmallAccumulator& accumulator = m_accumulator;
    if (accumulator.nan)
        return doubleFromBits(accumulator.nan);
    if (accumulator.inf)
        return doubleFromBits(accumulator.inf);
    if (!m_count)
        return -0.0;

    int index = static_cast<int>(carryPropagate(accumulator));
    auto& chunks = accumulator.chunks;
    int64_t value = chunks[index];

    if (index <= 1) {
        if (!value)
            return m_sawPositive ? 0.0 : -0.0;
        if (!index) {
            // Below 2^-1042: a subnormal. Chunk 0 counts units of 2^-1075 and
            // is always even.
            uint64_t magnitude = static_cast<uint64_t>(value < 0 ? -value : value) / 2;
            return doubleFromBits((value < 0 ? signBit : 0) | magnitude);
        }
        int64_t units = value * (1ll << 31) + (chunks[0] >> 1);
        if (units >= 0 && units < (1ll << 52))
            return doubleFromBits(static_cast<uint64_t>(units));
        if (units < 0 && units > -(1ll << 52))
            return doubleFromBits(signBit | static_cast<uint64_t>(-units));
    }

    // Gather 53 significant bits and two more, top bit at bit 54, from the top
    // chunk and the ones below it.
    int exponent = static_cast<int>((bitsOf(static_cast<double>(value)) >> 52) & 0x7ff);
    int more = 1077 - exponent;
    value *= static_cast<int64_t>(1) << more;
    int lowerIndex = index - 1;
    int64_t lower = chunks[lowerIndex];
    if (more >= 32) {
        more -= 32;
        value += lower * (static_cast<int64_t>(1) << more);
        lowerIndex = index - 2;
        lower = lowerIndex >= 0 ? chunks[lowerIndex] : 0;
    }
    value += lower >> (32 - more);
    lower &= (static_cast<int64_t>(1) << (32 - more)) - 1;

    uint64_t sign = 0;
    uint64_t magnitude;
    bool roundAway;
    if (value >= 0) {
        magnitude = static_cast<uint64_t>(value);
        unsigned extra = magnitude & 3;
        if (!(extra & 2))
            roundAway = false;
        else if (extra == 3 || (magnitude & 4))
            roundAway = true;
        else
            roundAway = lower || anyChunkBelow(accumulator, lowerIndex);
    } else {
        // The bits below are added to a negative number: they reduce its
        // magnitude, which may then need one more bit from below.
        if (!((static_cast<uint64_t>(-value) >> 54) & 1)) {
            value *= 2;
            int64_t nextBit = static_cast<int64_t>(1) << (31 - more);
            if (lower & nextBit) {
                value += 1;
                lower &= ~nextBit;
            }
            --exponent;
        }
        sign = signBit;
        magnitude = static_cast<uint64_t>(-value);
        unsigned extra = magnitude & 3;
        if (extra == 3)
            roundAway = true;
        else if (extra != 2 || !(magnitude & 4))
            roundAway = false;
        else
            roundAway = !(lower || anyChunkBelow(accumulator, lowerIndex));
    }

    if (roundAway) {
        magnitude += 4;
        if (magnitude >> 55) {
            magnitude >>= 1;
            ++exponent;
        }
    }

    int biasedExponent = 32 * index + exponent - 1075;
    if (biasedExponent >= 2047)
        return doubleFromBits(sign | 0x7ff0000000000000ull);
    return doubleFromBits(sign | (static_cast<uint64_t>(biasedExponent) << 52) | ((magnitude >> 2) & fractionMask));
}

// ---------------------------------------------------------------------------
// Large form.

void addLargeChunkToSmall(LargeAccumulator& accumulator, unsigned chunkIndex)
{
    int16_t count = accumulator.counts[chunkIndex];
    if (count >= 0) {
        SmallAccumulator& small = accumulator.small;
        uint64_t chunk = accumulator.chunks[chunkIndex];
        uint64_t values = LargeAccumulator::valuesPerChunk - count;
        if (!small.addsUntilPropagate)
            carryPropagate(small);

        // Every add put chunkIndex * 2^52 plus a fraction field into the chunk;
        // adding the missing copies makes that part a multiple of 2^64, which
        // leaves the exact sum of the fraction fields.
        uint64_t fractions = chunk + ((static_cast<uint64_t>(chunkIndex) * static_cast<uint64_t>(count)) << 52);
        unsigned exponent = chunkIndex & 2047;
        unsigned shift = exponent ? exponent & 31 : 1;
        int64_t low = static_cast<int64_t>((chunk << shift) & lowChunkMask);
        uint64_t high = fractions >> (32 - shift);
        if (exponent)
            high += values << (shift + 20); // the implicit leading bits
        int64_t middle = static_cast<int64_t>(high & lowChunkMask);
        int64_t upper = static_cast<int64_t>(high >> 32);

        unsigned index = exponent / 32;
        if (!(chunkIndex & 0x800)) {
            small.chunks[index] += low;
            small.chunks[index + 1] += middle;
            small.chunks[index + 2] += upper;
        } else {
            small.chunks[index] -= low;
            small.chunks[index + 1] -= middle;
            small.chunks[index + 2] -= upper;
        }
        --small.addsUntilPropagate;
    }
    accumulator.chunks[chunkIndex] = 0;
    accumulator.counts[chunkIndex] = LargeAccumulator::valuesPerChunk;
    accumulator.chunksUsed[chunkIndex / 64] |= 1ull << (chunkIndex % 64);
    accumulator.usedUsed |= 1ull << (chunkIndex / 64);
}

void transferToSmall(LargeAccumulator& accumulator)
{
    uint64_t usedWords = accumulator.usedUsed;
    for (unsigned word = 0; word < 64; ++word) {
        if (!((usedWords >> word) & 1))
            continue;
        uint64_t used = accumulator.chunksUsed[word];
        while (used) {
            unsigned bit = __builtin_ctzll(used);
            used &= used - 1;
            unsigned chunkIndex = word * 64 + bit;
            if (accumulator.counts[chunkIndex] >= 0)
                addLargeChunkToSmall(accumulator, chunkIndex);
        }
    }
}

void LargePreciseSum::add(double value)
{
    uint64_t bits = bitsOf(value);
    ++m_count;
    m_sawPositive |= !(bits & signBit);
    unsigned chunkIndex = static_cast<unsigned>(bits >> 52);
    int16_t& count = m_accumulator.counts[chunkIndex];
    if (LIKELY(count >= 1)) {
        --count;
        m_accumulator.chunks[chunkIndex] += bits;
        return;
    }
    if ((chunkIndex & 0x7ff) == 0x7ff) {
        addInfinityOrNaN(m_accumulator.small, bits);
        return;
    }
    addLargeChunkToSmall(m_accumulator, chunkIndex);
    --count;
    m_accumulator.chunks[chunkIndex] += bits;
}

void LargePreciseSum::addList(std::span<const double> values)
{
    for (double value : values)
        add(value);
}

double LargePreciseSum::result()
{
    transferToSmall(m_accumulator);
    SmallPreciseSum copy(m_accumulator.small, m_count, m_sawPositive);
    return copy.result();
}

} // namespace KTL
