#pragma once

// A fixed-size bit vector in 32-bit words: the liveness sets of code blocks,
// the bytecode tools and the DFG, where the size is known up front and every
// bit operation must be a load and a mask.
//
// Layout:
//   offset 0  m_words    the array of ceil(m_numBits / 32) words (from
//                        mallocOrCrash; null while there are none); bit i is
//                        bit i % 32 of word i / 32
//   offset 8  m_numBits  the bit count
// Bits of the last word at or beyond the bit count are always clear.
//
// An index at or beyond the bit count ends the process; whole-vector
// operations between two vectors need equal bit counts.

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KTL {

class FastBitVector {
public:
    static constexpr size_t bitsInWord = 32;

    static constexpr size_t arrayLength(size_t numBits) { return numBits / bitsInWord + (numBits % bitsInWord ? 1 : 0); }

    FastBitVector() = default;

    // numBits clear bits.
    explicit FastBitVector(size_t numBits) { resize(numBits); }

    FastBitVector(const FastBitVector& other) { *this = other; }

    FastBitVector(FastBitVector&& other) noexcept
        : m_words(other.m_words)
        , m_numBits(other.m_numBits)
    {
        other.m_words = nullptr;
        other.m_numBits = 0;
    }

    ~FastBitVector() { freeMemory(m_words); }

    // Replaces the words and the bit count by a copy of other's.
    FastBitVector& operator=(const FastBitVector& other);

    FastBitVector& operator=(FastBitVector&& other) noexcept
    {
        if (this == &other)
            return *this;
        freeMemory(m_words);
        m_words = other.m_words;
        m_numBits = other.m_numBits;
        other.m_words = nullptr;
        other.m_numBits = 0;
        return *this;
    }

    // Grows to numBits bits, keeping the old bits and clearing the new ones.
    // Fewer words than now ends the process.
    void resize(size_t numBits);

    size_t numBits() const { return m_numBits; }
    size_t arrayLength() const { return arrayLength(m_numBits); }
    uint32_t* words() { return m_words; }
    const uint32_t* words() const { return m_words; }
    uint32_t word(size_t index) const
    {
        RELEASE_ASSERT(index < arrayLength());
        return m_words[index];
    }

    static constexpr ptrdiff_t offsetOfWords() { return 0; }
    static constexpr ptrdiff_t offsetOfNumBits() { return sizeof(uint32_t*); }

    bool at(size_t bit) const
    {
        RELEASE_ASSERT(bit < m_numBits);
        return (m_words[bit / bitsInWord] >> (bit % bitsInWord)) & 1;
    }
    bool operator[](size_t bit) const { return at(bit); }

    // These answer the bit's old value.
    bool set(size_t bit)
    {
        RELEASE_ASSERT(bit < m_numBits);
        uint32_t& word = m_words[bit / bitsInWord];
        uint32_t mask = uint32_t(1) << (bit % bitsInWord);
        bool old = word & mask;
        word |= mask;
        return old;
    }

    bool clear(size_t bit)
    {
        RELEASE_ASSERT(bit < m_numBits);
        uint32_t& word = m_words[bit / bitsInWord];
        uint32_t mask = uint32_t(1) << (bit % bitsInWord);
        bool old = word & mask;
        word &= ~mask;
        return old;
    }

    bool set(size_t bit, bool value) { return value ? set(bit) : clear(bit); }

    void clearAll()
    {
        if (m_words)
            memset(m_words, 0, arrayLength() * sizeof(uint32_t));
    }

    void setAll();

    // Clears the bits first .. end - 1; nothing when first >= end.
    void clearRange(size_t first, size_t end);

    // Union, intersection and difference with a vector of the same bit count;
    // true when this vector changed.
    bool merge(const FastBitVector& other);
    bool filter(const FastBitVector& other);
    bool exclude(const FastBitVector& other);

    size_t bitCount() const;
    bool isEmpty() const;

    // The first index at or after start whose bit equals value; the bit count
    // when there is none.
    size_t findBit(size_t start, bool value) const;

    // Same bit count and the same bits.
    friend bool operator==(const FastBitVector& a, const FastBitVector& b)
    {
        return a.m_numBits == b.m_numBits
            && (!a.m_numBits || !memcmp(a.m_words, b.m_words, a.arrayLength() * sizeof(uint32_t)));
    }

    // Calls functor(index) for every set bit, in increasing order.
    template<typename Functor>
    void forEachSetBit(const Functor& functor) const
    {
        size_t count = arrayLength();
        for (size_t i = 0; i < count; ++i) {
            uint32_t bits = m_words[i];
            while (bits) {
                functor(i * bitsInWord + std::countr_zero(bits));
                bits &= bits - 1;
            }
        }
    }

private:
    uint32_t* m_words { nullptr };
    size_t m_numBits { 0 };
};

static_assert(sizeof(FastBitVector) == 16);

} // namespace KTL

using KTL::FastBitVector;
