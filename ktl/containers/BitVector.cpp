#include "ktl/containers/BitVector.h"

#include <algorithm>

namespace KTL {

void BitVector::resizeOutOfLine(size_t numBits, size_t shiftInWords)
{
    size_t newWordCount = numBits / bitsInWord + (numBits % bitsInWord ? 1 : 0);
    // The block's byte size must be representable.
    if (UNLIKELY(newWordCount > (SIZE_MAX - sizeof(OutOfLineBits)) / sizeof(uint64_t)))
        allocationFailureCrash();

    uint64_t inlineBits = m_bitsOrPointer & ~inlineMarker;
    const uint64_t* oldWords = &inlineBits;
    size_t oldWordCount = 1;
    if (!isInline()) {
        oldWords = outOfLineBits()->words();
        oldWordCount = outOfLineBits()->numWords();
    }

    // Moved up, the old words must all still fit: a shifted vector that
    // silently lost its top words (or wrote past its new storage) would hold
    // wrong bits. Without a shift the tail is dropped, which is how a vector
    // shrinks.
    if (shiftInWords)
        RELEASE_ASSERT(shiftInWords <= newWordCount && newWordCount - shiftInWords >= oldWordCount);
    size_t copiedWordCount = std::min(oldWordCount, newWordCount - shiftInWords);

    auto* newBits = static_cast<OutOfLineBits*>(mallocOrCrash(sizeof(OutOfLineBits) + newWordCount * sizeof(uint64_t)));
    newBits->numBits = newWordCount * bitsInWord;
    uint64_t* to = newBits->words();
    memset(to, 0, shiftInWords * sizeof(uint64_t));
    memcpy(to + shiftInWords, oldWords, copiedWordCount * sizeof(uint64_t));
    size_t copiedEnd = shiftInWords + copiedWordCount;
    memset(to + copiedEnd, 0, (newWordCount - copiedEnd) * sizeof(uint64_t));

    if (!isInline())
        freeMemory(outOfLineBits());
    m_bitsOrPointer = reinterpret_cast<uintptr_t>(newBits) >> 1;
    ASSERT(!isInline());
}

void BitVector::resize(size_t numBits)
{
    if (numBits > maxInlineBits) {
        resizeOutOfLine(numBits);
        return;
    }
    if (isInline())
        return;
    uint64_t low = outOfLineBits()->numWords() ? outOfLineBits()->words()[0] : 0;
    freeMemory(outOfLineBits());
    m_bitsOrPointer = low | inlineMarker;
}

void BitVector::growToHold(size_t bit)
{
    // bit + 1 must not wrap to 0.
    if (UNLIKELY(bit == SIZE_MAX))
        allocationFailureCrash();
    resizeOutOfLine(bit + 1);
}

void BitVector::setSlow(const BitVector& other)
{
    uint64_t newWord = other.m_bitsOrPointer;
    if (!other.isInline()) {
        size_t bytes = sizeof(OutOfLineBits) + other.outOfLineBits()->numWords() * sizeof(uint64_t);
        void* copy = mallocOrCrash(bytes);
        memcpy(copy, other.outOfLineBits(), bytes);
        newWord = reinterpret_cast<uintptr_t>(copy) >> 1;
    }
    if (!isInline())
        freeMemory(outOfLineBits());
    m_bitsOrPointer = newWord;
}

// The slow forms read other through word(), which covers both of its forms;
// an out-of-line vector may have no words at all (resized to 0 bits).

void BitVector::mergeSlow(const BitVector& other)
{
    // Afterwards this vector has at least as many words as other.
    ensureSize(other.size());
    size_t count = other.wordCount();
    if (isInline()) {
        if (count)
            m_bitsOrPointer |= other.word(0);
        return;
    }
    uint64_t* to = outOfLineBits()->words();
    for (size_t i = 0; i < count; ++i)
        to[i] |= other.word(i);
}

void BitVector::filterSlow(const BitVector& other)
{
    size_t otherCount = other.wordCount();
    if (isInline()) {
        m_bitsOrPointer &= (otherCount ? other.word(0) : 0) | inlineMarker;
        return;
    }
    uint64_t* to = outOfLineBits()->words();
    size_t count = outOfLineBits()->numWords();
    for (size_t i = 0; i < count; ++i)
        to[i] &= i < otherCount ? other.word(i) : 0;
}

void BitVector::excludeSlow(const BitVector& other)
{
    size_t common = std::min(wordCount(), other.wordCount());
    if (isInline()) {
        if (common)
            m_bitsOrPointer &= ~other.word(0) | inlineMarker;
        return;
    }
    uint64_t* to = outOfLineBits()->words();
    for (size_t i = 0; i < common; ++i)
        to[i] &= ~other.word(i);
}

size_t BitVector::bitCountSlow() const
{
    const uint64_t* bits = outOfLineBits()->words();
    size_t count = outOfLineBits()->numWords();
    size_t result = 0;
    for (size_t i = 0; i < count; ++i)
        result += std::popcount(bits[i]);
    return result;
}

bool BitVector::isEmptySlow() const
{
    const uint64_t* bits = outOfLineBits()->words();
    size_t count = outOfLineBits()->numWords();
    for (size_t i = 0; i < count; ++i) {
        if (bits[i])
            return false;
    }
    return true;
}

size_t BitVector::findBitSlow(size_t start, bool value) const
{
    size_t numBits = outOfLineBits()->numBits;
    if (start >= numBits)
        return numBits;
    const uint64_t* bits = outOfLineBits()->words();
    size_t count = outOfLineBits()->numWords();
    size_t index = start / bitsInWord;
    uint64_t candidates = (value ? bits[index] : ~bits[index]) & (~uint64_t(0) << (start % bitsInWord));
    for (;;) {
        if (candidates)
            return index * bitsInWord + std::countr_zero(candidates);
        if (++index == count)
            return numBits;
        candidates = value ? bits[index] : ~bits[index];
    }
}

bool BitVector::equalsSlow(const BitVector& other) const
{
    size_t count = std::max(wordCount(), other.wordCount());
    for (size_t i = 0; i < count; ++i) {
        uint64_t mine = i < wordCount() ? word(i) : 0;
        uint64_t theirs = i < other.wordCount() ? other.word(i) : 0;
        if (mine != theirs)
            return false;
    }
    return true;
}

} // namespace KTL
