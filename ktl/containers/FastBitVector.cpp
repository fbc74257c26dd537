#include "ktl/containers/FastBitVector.h"

namespace KTL {

static uint32_t* allocateWords(size_t count)
{
    if (!count)
        return nullptr;
    return static_cast<uint32_t*>(mallocOrCrash(count * sizeof(uint32_t)));
}

FastBitVector& FastBitVector::operator=(const FastBitVector& other)
{
    // Freeing first would make a self-assignment copy freed words.
    if (this == &other)
        return *this;
    freeMemory(m_words);
    size_t count = other.arrayLength();
    m_words = allocateWords(count);
    if (count)
        memcpy(m_words, other.m_words, count * sizeof(uint32_t));
    m_numBits = other.m_numBits;
    return *this;
}

void FastBitVector::resize(size_t numBits)
{
    size_t newCount = arrayLength(numBits);
    size_t oldCount = arrayLength();
    RELEASE_ASSERT(newCount >= oldCount);
    uint32_t* newWords = allocateWords(newCount);
    if (oldCount)
        memcpy(newWords, m_words, oldCount * sizeof(uint32_t));
    if (newCount > oldCount)
        memset(newWords + oldCount, 0, (newCount - oldCount) * sizeof(uint32_t));
    // A smaller count within the same last word: the bits past it go, so that
    // they neither count now nor come back as set when the vector grows again.
    if (numBits % bitsInWord)
        newWords[newCount - 1] &= (uint32_t(1) << (numBits % bitsInWord)) - 1;
    freeMemory(m_words);
    m_words = newWords;
    m_numBits = numBits;
}

void FastBitVector::setAll()
{
    size_t count = arrayLength();
    if (!count)
        return;
    memset(m_words, 0xff, count * sizeof(uint32_t));
    if (m_numBits % bitsInWord)
        m_words[count - 1] = (uint32_t(1) << (m_numBits % bitsInWord)) - 1;
}

void FastBitVector::clearRange(size_t first, size_t end)
{
    if (first >= end)
        return;
    RELEASE_ASSERT(end <= m_numBits);
    size_t firstWord = first / bitsInWord;
    size_t lastWord = (end - 1) / bitsInWord;
    uint32_t firstMask = ~uint32_t(0) << (first % bitsInWord);
    uint32_t lastMask = ~uint32_t(0) >> (bitsInWord - 1 - (end - 1) % bitsInWord);
    if (firstWord == lastWord) {
        m_words[firstWord] &= ~(firstMask & lastMask);
        return;
    }
    m_words[firstWord] &= ~firstMask;
    memset(m_words + firstWord + 1, 0, (lastWord - firstWord - 1) * sizeof(uint32_t));
    m_words[lastWord] &= ~lastMask;
}

// Each word becomes combine(word, other word); whether any bit changed.
template<typename Combine>
ALWAYS_INLINE static bool combineWords(uint32_t* words, const uint32_t* otherWords, size_t count, const Combine& combine)
{
    uint32_t changed = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t result = combine(words[i], otherWords[i]);
        changed |= result ^ words[i];
        words[i] = result;
    }
    return changed;
}

bool FastBitVector::merge(const FastBitVector& other)
{
    RELEASE_ASSERT(m_numBits == other.m_numBits);
    return combineWords(m_words, other.m_words, arrayLength(), [](uint32_t word, uint32_t otherWord) { return word | otherWord; });
}

bool FastBitVector::filter(const FastBitVector& other)
{
    RELEASE_ASSERT(m_numBits == other.m_numBits);
    return combineWords(m_words, other.m_words, arrayLength(), [](uint32_t word, uint32_t otherWord) { return word & otherWord; });
}

bool FastBitVector::exclude(const FastBitVector& other)
{
    RELEASE_ASSERT(m_numBits == other.m_numBits);
    return combineWords(m_words, other.m_words, arrayLength(), [](uint32_t word, uint32_t otherWord) { return word & ~otherWord; });
}

size_t FastBitVector::bitCount() const
{
    size_t count = arrayLength();
    size_t result = 0;
    for (size_t i = 0; i < count; ++i)
        result += std::popcount(m_words[i]);
    return result;
}

bool FastBitVector::isEmpty() const
{
    size_t count = arrayLength();
    for (size_t i = 0; i < count; ++i) {
        if (m_words[i])
            return false;
    }
    return true;
}

size_t FastBitVector::findBit(size_t start, bool value) const
{
    if (start >= m_numBits)
        return m_numBits;
    size_t count = arrayLength();
    size_t index = start / bitsInWord;
    uint32_t candidates = (value ? m_words[index] : ~m_words[index]) & (~uint32_t(0) << (start % bitsInWord));
    for (;;) {
        if (candidates) {
            // A clear bit past the count is no answer.
            size_t result = index * bitsInWord + std::countr_zero(candidates);
            return result < m_numBits ? result : m_numBits;
        }
        if (++index == count)
            return m_numBits;
        candidates = value ? m_words[index] : ~m_words[index];
    }
}

} // namespace KTL
