#pragma once

// A growable bit set in one word. Register, block and liveness sets of the
// compilers are almost always small, so up to 63 bits live in the word itself
// and only larger sets allocate.
//
// The word (m_bitsOrPointer):
//   bit 63 set    bits 0-62 are bits 0-62 of the set (the empty set is the
//                 word 0x8000000000000000); the size is 63
//   bit 63 clear  the word is the address of the out-of-line storage shifted
//                 right by one (the address is even, so nothing is lost)
// Out-of-line storage: the bit count (uint64, always a multiple of 64), then
// bit count / 64 words; bit i is bit i % 64 of word i / 64. One mallocOrCrash
// block of 8 + 8 * words bytes, owned by the vector.
//
// Reading a bit at or beyond the size answers false; setting one grows the
// vector first. Bit tests and the inline forms of the whole-set operations
// are expanded in the caller; everything that allocates is out of line.

#include "ktl/core/Allocation.h"
#include "ktl/core/Assertions.h"
#include "ktl/core/Compiler.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KTL {

class BitVector {
public:
    static constexpr uint64_t inlineMarker = uint64_t(1) << 63;
    static constexpr size_t maxInlineBits = 63;
    static constexpr size_t bitsInWord = 64;

    BitVector()
        : m_bitsOrPointer(inlineMarker)
    {
    }

    // Room for at least numBits bits, all clear.
    explicit BitVector(size_t numBits)
        : m_bitsOrPointer(inlineMarker)
    {
        ensureSize(numBits);
    }

    BitVector(const BitVector& other)
        : m_bitsOrPointer(inlineMarker)
    {
        if (other.isInline())
            m_bitsOrPointer = other.m_bitsOrPointer;
        else
            setSlow(other);
    }

    BitVector(BitVector&& other) noexcept
        : m_bitsOrPointer(other.m_bitsOrPointer)
    {
        other.m_bitsOrPointer = inlineMarker;
    }

    ~BitVector()
    {
        if (!isInline())
            freeMemory(outOfLineBits());
    }

    BitVector& operator=(const BitVector& other)
    {
        if (isInline() && other.isInline())
            m_bitsOrPointer = other.m_bitsOrPointer;
        else if (this != &other)
            setSlow(other);
        return *this;
    }

    BitVector& operator=(BitVector&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (!isInline())
            freeMemory(outOfLineBits());
        m_bitsOrPointer = other.m_bitsOrPointer;
        other.m_bitsOrPointer = inlineMarker;
        return *this;
    }

    bool isInline() const { return m_bitsOrPointer & inlineMarker; }

    // The word itself, as generated code and embedding records keep it.
    uint64_t bitsOrPointer() const { return m_bitsOrPointer; }
    static constexpr ptrdiff_t offsetOfBitsOrPointer() { return 0; }

    size_t size() const { return isInline() ? maxInlineBits : outOfLineBits()->numBits; }

    void ensureSize(size_t numBits)
    {
        if (numBits <= size())
            return;
        resizeOutOfLine(numBits);
    }

    // Sizes the vector for numBits bits: 63 or fewer go back into the word
    // (keeping bits 0-62), more are moved out of line keeping the bits that
    // fit (whole words).
    void resize(size_t numBits);

    // Moves the bits to new out-of-line storage for numBits bits, the old bits
    // moved up by shiftInWords words. Without a shift, old words beyond the
    // new size are dropped; with one, every old word must still fit, or the
    // process ends.
    void resizeOutOfLine(size_t numBits, size_t shiftInWords = 0);

    void clearAll()
    {
        if (isInline())
            m_bitsOrPointer = inlineMarker;
        else
            memset(outOfLineBits()->words(), 0, outOfLineBits()->numWords() * sizeof(uint64_t));
    }

    // The quick forms take an index below the size.
    bool quickGet(size_t bit) const
    {
        ASSERT(bit < size());
        return (words()[bit / bitsInWord] >> (bit % bitsInWord)) & 1;
    }

    // These answer the bit's old value.
    bool quickSet(size_t bit)
    {
        ASSERT(bit < size());
        uint64_t& word = words()[bit / bitsInWord];
        uint64_t mask = uint64_t(1) << (bit % bitsInWord);
        bool old = word & mask;
        word |= mask;
        return old;
    }

    bool quickClear(size_t bit)
    {
        ASSERT(bit < size());
        uint64_t& word = words()[bit / bitsInWord];
        uint64_t mask = uint64_t(1) << (bit % bitsInWord);
        bool old = word & mask;
        word &= ~mask;
        return old;
    }

    bool quickSet(size_t bit, bool value) { return value ? quickSet(bit) : quickClear(bit); }

    bool get(size_t bit) const
    {
        if (bit >= size())
            return false;
        return quickGet(bit);
    }

    bool contains(size_t bit) const { return get(bit); }

    // Grows the vector to hold the bit; answers its old value.
    bool set(size_t bit)
    {
        if (UNLIKELY(bit >= size()))
            growToHold(bit);
        return quickSet(bit);
    }

    bool set(size_t bit, bool value)
    {
        if (value)
            return set(bit);
        return clear(bit);
    }

    // Answers the bit's old value; a bit beyond the size is already clear.
    bool clear(size_t bit)
    {
        if (bit >= size())
            return false;
        return quickClear(bit);
    }

    // Union; grows to other's size.
    void merge(const BitVector& other)
    {
        if (isInline() && other.isInline()) {
            m_bitsOrPointer |= other.m_bitsOrPointer;
            return;
        }
        mergeSlow(other);
    }

    // Intersection: bits beyond other's size go.
    void filter(const BitVector& other)
    {
        if (isInline() && other.isInline()) {
            m_bitsOrPointer &= other.m_bitsOrPointer;
            return;
        }
        filterSlow(other);
    }

    // Removes other's bits.
    void exclude(const BitVector& other)
    {
        if (isInline() && other.isInline()) {
            m_bitsOrPointer &= ~other.m_bitsOrPointer | inlineMarker;
            return;
        }
        excludeSlow(other);
    }

    size_t bitCount() const
    {
        if (isInline())
            return std::popcount(m_bitsOrPointer & ~inlineMarker);
        return bitCountSlow();
    }

    bool isEmpty() const
    {
        if (isInline())
            return m_bitsOrPointer == inlineMarker;
        return isEmptySlow();
    }

    // The first index at or after start whose bit equals value; the size when
    // there is none.
    size_t findBit(size_t start, bool value) const
    {
        if (!isInline())
            return findBitSlow(start, value);
        if (start >= maxInlineBits)
            return maxInlineBits;
        uint64_t candidates = (value ? m_bitsOrPointer : ~m_bitsOrPointer) & ~inlineMarker;
        candidates &= ~uint64_t(0) << start;
        if (!candidates)
            return maxInlineBits;
        return std::countr_zero(candidates);
    }

    // Equal when the same bits are set, whatever the two sizes.
    friend bool operator==(const BitVector& a, const BitVector& b)
    {
        if (a.isInline() && b.isInline())
            return a.m_bitsOrPointer == b.m_bitsOrPointer;
        return a.equalsSlow(b);
    }

    // Word access: the inline form is one word (without the marker bit).
    size_t wordCount() const { return isInline() ? 1 : outOfLineBits()->numWords(); }
    uint64_t word(size_t index) const
    {
        ASSERT(index < wordCount());
        if (isInline())
            return m_bitsOrPointer & ~inlineMarker;
        return outOfLineBits()->words()[index];
    }

    // Calls functor(index) for every set bit, in increasing order.
    template<typename Functor>
    void forEachSetBit(const Functor& functor) const
    {
        size_t count = wordCount();
        for (size_t i = 0; i < count; ++i) {
            uint64_t bits = word(i);
            while (bits) {
                functor(i * bitsInWord + std::countr_zero(bits));
                bits &= bits - 1;
            }
        }
    }

    // Iteration over the indices of the set bits, in increasing order.
    class iterator {
    public:
        iterator(const BitVector* vector, size_t index)
            : m_vector(vector)
            , m_index(index)
        {
        }
        size_t operator*() const { return m_index; }
        iterator& operator++()
        {
            m_index = m_vector->findBit(m_index + 1, true);
            return *this;
        }
        bool operator==(const iterator& other) const { return m_index == other.m_index; }

    private:
        const BitVector* m_vector;
        size_t m_index;
    };

    iterator begin() const { return iterator(this, findBit(0, true)); }
    iterator end() const { return iterator(this, size()); }

private:
    struct OutOfLineBits {
        uint64_t numBits;

        size_t numWords() const { return numBits / bitsInWord; }
        uint64_t* words() { return reinterpret_cast<uint64_t*>(this + 1); }
        const uint64_t* words() const { return reinterpret_cast<const uint64_t*>(this + 1); }
    };
    static_assert(sizeof(OutOfLineBits) == 8);

    OutOfLineBits* outOfLineBits() const
    {
        ASSERT(!isInline());
        return reinterpret_cast<OutOfLineBits*>(static_cast<uintptr_t>(m_bitsOrPointer) << 1);
    }

    // The inline form is read through the word itself: the marker is bit 63,
    // which no quick access reaches.
    uint64_t* words() { return isInline() ? &m_bitsOrPointer : outOfLineBits()->words(); }
    const uint64_t* words() const { return isInline() ? &m_bitsOrPointer : outOfLineBits()->words(); }

    void growToHold(size_t bit);
    void setSlow(const BitVector& other);
    void mergeSlow(const BitVector& other);
    void filterSlow(const BitVector& other);
    void excludeSlow(const BitVector& other);
    size_t bitCountSlow() const;
    bool isEmptySlow() const;
    size_t findBitSlow(size_t start, bool value) const;
    bool equalsSlow(const BitVector& other) const;

    uint64_t m_bitsOrPointer;
};

static_assert(sizeof(BitVector) == 8);

} // namespace KTL

using KTL::BitVector;
