#pragma once

// Searching text: the byte search every subsystem shares, the adaptive
// substring search with caller-supplied tables, rolling-sum and ASCII
// case-folding searches, and splitting a view at one code unit.
//
// Member searches of `StringView` and `StringImpl` are declared in their own
// headers and defined in StringSearch.cpp; include this header to use them
// together with the tables and the split iterator.

#include "ktl/containers/VectorTraits.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Compiler.h"
#include "ktl/text/StringView.h"

#include <cstring>
#include <emmintrin.h>

namespace KTL {

// Work space of `StringView::find(StringSearchTables&, ...)`: the bad
// character table, then the good-suffix shifts and suffix links over the last
// (at most 250) pattern units. The engine instance keeps one block, allocated
// once and zero-filled (`new StringSearchTables()`); a search overwrites
// whatever it builds before reading it, so the contents between searches do
// not matter. Two searches must not share a block at the same time.
struct StringSearchTables {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr int32_t maxTablePatternLength = 250;

    int32_t badCharacter[256];
    int32_t goodSuffixShift[maxTablePatternLength + 1];
    int32_t suffix[maxTablePatternLength + 1];
};

static_assert(sizeof(StringSearchTables) == 758 * sizeof(int32_t));

namespace SearchDetail {

ALWAYS_INLINE unsigned matchMask16Bytes(const LChar* pointer, __m128i target)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pointer)), target)));
}

// The first unit equal to `value` among `length` 16-bit units, 8 at a time
// with the last block overlapping the end; null when there is none.
ALWAYS_INLINE const UChar* findUnit16(const UChar* pointer, UChar value, size_t length)
{
    if (length < 8) {
        for (size_t i = 0; i < length; ++i) {
            if (pointer[i] == value)
                return pointer + i;
        }
        return nullptr;
    }
    __m128i target = _mm_set1_epi16(static_cast<short>(value));
    auto matchMask = [&](const UChar* block) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), target)));
    };
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        if (unsigned mask = matchMask(pointer + i))
            return pointer + i + __builtin_ctz(mask) / 2;
    }
    if (i < length) {
        if (unsigned mask = matchMask(pointer + length - 8))
            return pointer + length - 8 + __builtin_ctz(mask) / 2;
    }
    return nullptr;
}

} // namespace SearchDetail

// The first byte equal to `value` among the `length` bytes at `pointer`, or
// null. The first 64 bytes are searched inline, 16 at a time; only longer runs
// that do not hold the byte early call the runtime library.
ALWAYS_INLINE const LChar* find8(const LChar* pointer, LChar value, size_t length)
{
    if (length < 16) {
        for (size_t i = 0; i < length; ++i) {
            if (pointer[i] == value)
                return pointer + i;
        }
        return nullptr;
    }
    __m128i target = _mm_set1_epi8(static_cast<char>(value));
    size_t head = length < 64 ? length : 64;
    size_t i = 0;
    for (; i + 16 <= head; i += 16) {
        if (unsigned mask = SearchDetail::matchMask16Bytes(pointer + i, target))
            return pointer + i + __builtin_ctz(mask);
    }
    if (i < head) {
        // The window's last 16 bytes; those already seen hold no match, so
        // the lowest set bit is still the first occurrence.
        if (unsigned mask = SearchDetail::matchMask16Bytes(pointer + head - 16, target))
            return pointer + head - 16 + __builtin_ctz(mask);
    }
    if (length > 64)
        return static_cast<const LChar*>(memchr(pointer + 64, value, length - 64));
    return nullptr;
}

// First index at or after `start` where `pattern` occurs in `text`, by the
// rolling sum of units; `notFound` otherwise. Needs no tables.
size_t findWithRollingSum(StringView text, StringView pattern, unsigned start);

// First index at or after `start` where `pattern` occurs with 'A'-'Z' folded
// to 'a'-'z' (no other folding), or `notFound`.
size_t findIgnoringASCIICase(StringView text, StringView pattern, unsigned start = 0);

class SplitIterator;

// The pieces of a view between occurrences of one code unit, optionally
// including empty ones. Walked with a range for:
//     for (StringView piece : text.split(','))
class StringViewSplit {
public:
    StringViewSplit(StringView text, UChar separator, bool allowEmptyEntries)
        : m_text(text)
        , m_separator(separator)
        , m_allowEmptyEntries(allowEmptyEntries)
    {
    }

    SplitIterator begin() const;
    SplitIterator end() const;

    StringView text() const { return m_text; }
    UChar separator() const { return m_separator; }
    bool allowEmptyEntries() const { return m_allowEmptyEntries; }

private:
    StringView m_text;
    UChar m_separator;
    bool m_allowEmptyEntries;
};

class SplitIterator {
public:
    enum PositionTag { AtEnd };

    // At the first piece.
    explicit SplitIterator(const StringViewSplit& split)
        : m_split(split)
    {
        findNextSeparator();
    }
    // Past the last piece.
    SplitIterator(const StringViewSplit& split, PositionTag)
        : m_split(split)
        , m_position(split.text().length())
        , m_isDone(true)
    {
    }

    StringView operator*() const { return m_split.text().substring(m_position, m_length); }

    SplitIterator& operator++();

    bool operator==(const SplitIterator& other) const
    {
        return &m_split == &other.m_split && m_isDone == other.m_isDone && (m_isDone || m_position == other.m_position);
    }

    // Sets the current piece from the current position: up to the next
    // separator, skipping empty pieces unless they are allowed.
    void findNextSeparator();

private:
    const StringViewSplit& m_split;
    unsigned m_position { 0 };
    unsigned m_length { 0 };
    bool m_isDone { false };
};

inline SplitIterator StringViewSplit::begin() const
{
    return SplitIterator(*this);
}

inline SplitIterator StringViewSplit::end() const
{
    return SplitIterator(*this, SplitIterator::AtEnd);
}

inline StringViewSplit StringView::split(UChar separator) const
{
    return StringViewSplit(*this, separator, false);
}

inline StringViewSplit StringView::splitAllowingEmptyEntries(UChar separator) const
{
    return StringViewSplit(*this, separator, true);
}

} // namespace KTL

using KTL::find8;
using KTL::findIgnoringASCIICase;
using KTL::findWithRollingSum;
using KTL::SplitIterator;
using KTL::StringSearchTables;
using KTL::StringViewSplit;
