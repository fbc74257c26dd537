#include "ktl/text/StringSearch.h"

#include "ktl/text/StringCommon.h"

namespace KTL {

namespace {

// One 16-byte vector of text units: 16 bytes or 8 16-bit units, with a match
// mask holding one bit per unit.
template<typename CharType>
struct UnitVector;

template<>
struct UnitVector<LChar> {
    static constexpr int32_t unitCount = 16;
    static __m128i splat(LChar value) { return _mm_set1_epi8(static_cast<char>(value)); }
    static unsigned matchMask(const LChar* units, __m128i target)
    {
        return SearchDetail::matchMask16Bytes(units, target);
    }
};

template<>
struct UnitVector<UChar> {
    static constexpr int32_t unitCount = 8;
    static __m128i splat(UChar value) { return _mm_set1_epi16(static_cast<short>(value)); }
    static unsigned matchMask(const UChar* units, __m128i target)
    {
        __m128i equal = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(units)), target);
        // Each all-ones lane saturates to one all-ones byte.
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(equal, _mm_setzero_si128())));
    }
};

// The index of `value` at or after `start`, or `notFound`.
size_t findUnit(StringView text, UChar value, unsigned start)
{
    unsigned length = text.length();
    if (start >= length)
        return notFound;
    if (text.is8Bit()) {
        if (value > 0xff)
            return notFound;
        const LChar* characters = text.characters8();
        const LChar* hit = find8(characters + start, static_cast<LChar>(value), length - start);
        return hit ? static_cast<size_t>(hit - characters) : notFound;
    }
    const UChar* characters = text.characters16();
    const UChar* hit = SearchDetail::findUnit16(characters + start, value, length - start);
    return hit ? static_cast<size_t>(hit - characters) : notFound;
}

// Searches that work in 32 bits report -1 for nothing; widening by sign
// extension makes it `notFound`.
size_t widenSearchResult(int32_t result)
{
    return static_cast<size_t>(static_cast<int64_t>(result));
}

// The adaptive search. A strategy may install its successor in the searcher
// and hand the rest of the call to it.
template<typename TextChar, typename PatternChar>
struct StringSearcher {
    using Strategy = int32_t (*)(StringSearcher&, const TextChar* text, int32_t textLength, int32_t start);

    StringSearchTables* tables;
    const PatternChar* pattern;
    int32_t patternLength;
    Strategy strategy;
    // Only pattern units from here to the end enter the tables.
    int32_t tableStart;

    int32_t& shiftAt(int32_t position) { return tables->goodSuffixShift[position - tableStart]; }
    int32_t& suffixAt(int32_t position) { return tables->suffix[position - tableStart]; }
};

// The last position below m - 1 (within the tabled part) holding a unit
// with the low byte of `unit`; a 16-bit unit above 0xFF never occurs in an
// 8-bit pattern.
template<typename PatternChar, typename TextChar>
ALWAYS_INLINE int32_t occurrence(const int32_t* badCharacter, TextChar unit)
{
    if constexpr (sizeof(PatternChar) == 1 && sizeof(TextChar) == 2) {
        if (unit > 0xff)
            return -1;
    }
    return badCharacter[static_cast<uint8_t>(unit)];
}

template<typename TextChar, typename PatternChar>
int32_t searchNeverFound(StringSearcher<TextChar, PatternChar>&, const TextChar*, int32_t, int32_t)
{
    return -1;
}

template<typename TextChar, typename PatternChar>
int32_t searchSingleUnit(StringSearcher<TextChar, PatternChar>& searcher, const TextChar* text, int32_t textLength, int32_t start)
{
    // The caller has checked that the unit fits the text's width.
    TextChar unit = static_cast<TextChar>(searcher.pattern[0]);
    const TextChar* hit;
    if constexpr (sizeof(TextChar) == 1)
        hit = find8(text + start, unit, textLength - start);
    else
        hit = SearchDetail::findUnit16(text + start, unit, textLength - start);
    return hit ? static_cast<int32_t>(hit - text) : -1;
}

template<typename TextChar, typename PatternChar>
void populateBadCharacterTable(StringSearcher<TextChar, PatternChar>& searcher)
{
    int32_t* table = searcher.tables->badCharacter;
    int32_t start = searcher.tableStart;
    for (unsigned i = 0; i < 256; ++i)
        table[i] = start - 1;
    for (int32_t k = start; k < searcher.patternLength - 1; ++k)
        table[static_cast<uint8_t>(searcher.pattern[k])] = k;
}

template<typename TextChar, typename PatternChar>
void populateGoodSuffixTables(StringSearcher<TextChar, PatternChar>& searcher)
{
    const PatternChar* pattern = searcher.pattern;
    int32_t m = searcher.patternLength;
    int32_t start = searcher.tableStart;
    int32_t length = m - start;
    PatternChar last = pattern[m - 1];

    for (int32_t p = start; p < m; ++p)
        searcher.shiftAt(p) = length;
    searcher.shiftAt(m) = 1;
    searcher.suffixAt(m) = m + 1;

    // suffixAt(i) links position i to the start of the longest proper suffix
    // of pattern[i..m) that also occurs ending just before it.
    int32_t suffix = m + 1;
    int32_t i = m;
    while (i > start) {
        PatternChar c = pattern[i - 1];
        while (suffix <= m && c != pattern[suffix - 1]) {
            if (searcher.shiftAt(suffix) == length)
                searcher.shiftAt(suffix) = suffix - i;
            suffix = searcher.suffixAt(suffix);
        }
        --i;
        --suffix;
        searcher.suffixAt(i) = suffix;
        if (suffix == m) {
            // Nothing to extend: only the last unit can start a new suffix.
            while (i > start && pattern[i - 1] != last) {
                if (searcher.shiftAt(m) == length)
                    searcher.shiftAt(m) = m - i;
                --i;
                searcher.suffixAt(i) = m;
            }
            if (i > start) {
                --i;
                --suffix;
                searcher.suffixAt(i) = suffix;
            }
        }
    }
    // Positions with no inner suffix match shift by the longest suffix that
    // is also a prefix of the tabled part.
    if (suffix < m) {
        for (int32_t p = start; p <= m; ++p) {
            if (searcher.shiftAt(p) == length)
                searcher.shiftAt(p) = suffix - start;
            if (p == suffix)
                suffix = searcher.suffixAt(suffix);
        }
    }
}

template<typename TextChar, typename PatternChar>
int32_t searchBoyerMoore(StringSearcher<TextChar, PatternChar>& searcher, const TextChar* text, int32_t textLength, int32_t start)
{
    const PatternChar* pattern = searcher.pattern;
    int32_t m = searcher.patternLength;
    int32_t tableStart = searcher.tableStart;
    const int32_t* badCharacter = searcher.tables->badCharacter;
    PatternChar last = pattern[m - 1];
    int32_t lastShift = m - 1 - occurrence<PatternChar>(badCharacter, last);
    int32_t lastPosition = textLength - m;

    int32_t i = start;
    while (i <= lastPosition) {
        TextChar c;
        while ((c = text[i + m - 1]) != last) {
            i += m - 1 - occurrence<PatternChar>(badCharacter, c);
            if (i > lastPosition)
                return -1;
        }
        int32_t j = m - 2;
        while (j >= 0 && pattern[j] == text[i + j])
            --j;
        if (j < 0)
            return i;
        if (j < tableStart) {
            // The mismatch lies before the part the tables describe.
            i += lastShift;
        } else {
            int32_t goodSuffixShift = searcher.shiftAt(j + 1);
            int32_t badCharacterShift = j - occurrence<PatternChar>(badCharacter, text[i + j]);
            i += goodSuffixShift > badCharacterShift ? goodSuffixShift : badCharacterShift;
        }
    }
    return -1;
}

template<typename TextChar, typename PatternChar>
int32_t searchBoyerMooreHorspool(StringSearcher<TextChar, PatternChar>& searcher, const TextChar* text, int32_t textLength, int32_t start)
{
    const PatternChar* pattern = searcher.pattern;
    int32_t m = searcher.patternLength;
    const int32_t* badCharacter = searcher.tables->badCharacter;
    PatternChar last = pattern[m - 1];
    int32_t lastShift = m - 1 - occurrence<PatternChar>(badCharacter, last);
    int32_t lastPosition = textLength - m;
    // Units compared minus units skipped: once comparing outweighs skipping,
    // the good-suffix tables pay for themselves.
    int32_t badness = -m;

    int32_t i = start;
    while (i <= lastPosition) {
        TextChar c = text[i + m - 1];
        if (c != last) {
            int32_t shift = m - 1 - occurrence<PatternChar>(badCharacter, c);
            i += shift;
            badness += 1 - shift;
            continue;
        }
        int32_t j = m - 2;
        while (j >= 0 && pattern[j] == text[i + j])
            --j;
        if (j < 0)
            return i;
        i += lastShift;
        badness += (m - j) - lastShift;
        if (badness > 0) {
            populateGoodSuffixTables(searcher);
            searcher.strategy = searchBoyerMoore<TextChar, PatternChar>;
            return searchBoyerMoore(searcher, text, textLength, i);
        }
    }
    return -1;
}

template<typename TextChar, typename PatternChar>
int32_t searchInitial(StringSearcher<TextChar, PatternChar>& searcher, const TextChar* text, int32_t textLength, int32_t start)
{
    using Vector = UnitVector<TextChar>;
    const PatternChar* pattern = searcher.pattern;
    int32_t m = searcher.patternLength;
    // Both fit the text's width: the caller routes other patterns elsewhere.
    TextChar first = static_cast<TextChar>(pattern[0]);
    TextChar last = static_cast<TextChar>(pattern[m - 1]);
    int32_t lastPosition = textLength - m;
    auto middleMatches = [&](int32_t position) {
        return m == 2 || equal(text + position + 1, pattern + 1, static_cast<size_t>(m - 2));
    };

    int32_t i = start;
    if (lastPosition - i + 1 >= Vector::unitCount) {
        __m128i firstVector = Vector::splat(first);
        __m128i lastVector = Vector::splat(last);
        unsigned failures = 0;
        do {
            unsigned candidates = Vector::matchMask(text + i, firstVector) & Vector::matchMask(text + i + m - 1, lastVector);
            while (candidates) {
                int32_t candidate = i + __builtin_ctz(candidates);
                if (middleMatches(candidate))
                    return candidate;
                if (++failures > 16) {
                    populateBadCharacterTable(searcher);
                    searcher.strategy = searchBoyerMooreHorspool<TextChar, PatternChar>;
                    return searchBoyerMooreHorspool(searcher, text, textLength, candidate + 1);
                }
                candidates &= candidates - 1;
            }
            i += Vector::unitCount;
        } while (lastPosition - i + 1 >= Vector::unitCount);
    }
    for (; i <= lastPosition; ++i) {
        if (text[i] == first && text[i + m - 1] == last && middleMatches(i))
            return i;
    }
    return -1;
}

template<typename TextChar, typename PatternChar>
size_t adaptiveSearch(StringSearchTables& tables, const TextChar* text, int32_t textLength, const PatternChar* pattern, int32_t patternLength, int32_t start, bool neverFound)
{
    using Searcher = StringSearcher<TextChar, PatternChar>;
    typename Searcher::Strategy strategy;
    if (neverFound)
        strategy = searchNeverFound<TextChar, PatternChar>;
    else if (patternLength == 1)
        strategy = searchSingleUnit<TextChar, PatternChar>;
    else
        strategy = searchInitial<TextChar, PatternChar>;
    int32_t tableStart = patternLength > StringSearchTables::maxTablePatternLength ? patternLength - StringSearchTables::maxTablePatternLength : 0;
    Searcher searcher { &tables, pattern, patternLength, strategy, tableStart };
    return widenSearchResult(searcher.strategy(searcher, text, textLength, start));
}

// Sum of units in 32 bits, wrapping; only equality of sums matters.
template<typename CharType>
uint32_t sumUnits(const CharType* units, unsigned length)
{
    uint32_t sums[8] = {};
    unsigned i = 0;
    for (; i + 8 <= length; i += 8) {
        for (unsigned k = 0; k < 8; ++k)
            sums[k] += units[i + k];
    }
    uint32_t sum = 0;
    for (unsigned k = 0; k < 8; ++k)
        sum += sums[k];
    for (; i < length; ++i)
        sum += units[i];
    return sum;
}

// Forward rolling-sum search; 1 <= m <= n - start.
template<typename TextChar, typename PatternChar>
size_t rollingSumSearch(const TextChar* text, unsigned textLength, const PatternChar* pattern, unsigned patternLength, unsigned start)
{
    uint32_t patternSum = sumUnits(pattern, patternLength);
    uint32_t windowSum = sumUnits(text + start, patternLength);
    unsigned lastPosition = textLength - patternLength;
    for (unsigned i = start;; ++i) {
        if (windowSum == patternSum && equal(text + i, pattern, patternLength))
            return i;
        if (i == lastPosition)
            return notFound;
        windowSum += text[i + patternLength];
        windowSum -= text[i];
    }
}

// Backward rolling-sum search from min(start, n - m); 1 <= m <= n.
template<typename TextChar, typename PatternChar>
size_t reverseRollingSumSearch(const TextChar* text, unsigned textLength, const PatternChar* pattern, unsigned patternLength, unsigned start)
{
    unsigned i = textLength - patternLength;
    if (start < i)
        i = start;
    uint32_t patternSum = sumUnits(pattern, patternLength);
    uint32_t windowSum = sumUnits(text + i, patternLength);
    while (true) {
        if (windowSum == patternSum && equal(text + i, pattern, patternLength))
            return i;
        if (!i)
            return notFound;
        --i;
        windowSum += text[i];
        windowSum -= text[i + patternLength];
    }
}

// Calls `search` with the units of the text (a view or a body) and of the
// pattern, each at its own width, so that every search is instantiated once
// per pair of widths.
template<typename Text, typename Search>
ALWAYS_INLINE auto withUnitsOf(const Text& text, StringView pattern, const Search& search)
{
    if (text.is8Bit()) {
        if (pattern.is8Bit())
            return search(text.characters8(), pattern.characters8());
        return search(text.characters8(), pattern.characters16());
    }
    if (pattern.is8Bit())
        return search(text.characters16(), pattern.characters8());
    return search(text.characters16(), pattern.characters16());
}

// Backward search over views; 1 <= m <= n.
size_t reverseRollingSumSearchViews(StringView text, StringView pattern, unsigned start)
{
    unsigned n = text.length();
    unsigned m = pattern.length();
    return withUnitsOf(text, pattern, [&](auto textUnits, auto patternUnits) { return reverseRollingSumSearch(textUnits, n, patternUnits, m, start); });
}

// ASCII case folding of 16 bytes or 8 units: 'A'-'Z' gain 0x20. The range test
// moves 'A' to the smallest signed lane value so one signed compare suffices.
ALWAYS_INLINE __m128i foldASCIICase(__m128i units, LChar)
{
    __m128i moved = _mm_add_epi8(units, _mm_set1_epi8(static_cast<char>(0x80 - 'A')));
    __m128i isUpper = _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + 26)));
    return _mm_or_si128(units, _mm_and_si128(isUpper, _mm_set1_epi8(0x20)));
}

ALWAYS_INLINE __m128i foldASCIICase(__m128i units, UChar)
{
    __m128i moved = _mm_add_epi16(units, _mm_set1_epi16(static_cast<short>(0x8000 - 'A')));
    __m128i isUpper = _mm_cmplt_epi16(moved, _mm_set1_epi16(static_cast<short>(-32768 + 26)));
    return _mm_or_si128(units, _mm_and_si128(isUpper, _mm_set1_epi16(0x20)));
}

template<typename CharType>
ALWAYS_INLINE bool equalFoldedBlock(const CharType* a, const CharType* b)
{
    __m128i foldedA = foldASCIICase(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)), CharType());
    __m128i foldedB = foldASCIICase(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), CharType());
    return _mm_movemask_epi8(_mm_cmpeq_epi8(foldedA, foldedB)) == 0xffff;
}

// Same width, at least one whole vector: vector by vector, the last one
// overlapping the end.
template<typename CharType>
bool equalIgnoringASCIICaseVectors(const CharType* a, const CharType* b, unsigned length)
{
    constexpr unsigned unitCount = 16 / sizeof(CharType);
    unsigned k = 0;
    for (; k + unitCount <= length; k += unitCount) {
        if (!equalFoldedBlock(a + k, b + k))
            return false;
    }
    return k == length || equalFoldedBlock(a + length - unitCount, b + length - unitCount);
}

template<typename TextChar, typename PatternChar>
bool equalIgnoringASCIICaseUnits(const TextChar* a, const PatternChar* b, unsigned length)
{
    for (unsigned k = 0; k < length; ++k) {
        if (toASCIILower(a[k]) != toASCIILower(b[k]))
            return false;
    }
    return true;
}

template<typename TextChar, typename PatternChar>
size_t findIgnoringASCIICaseUnits(const TextChar* text, unsigned textLength, const PatternChar* pattern, unsigned patternLength, unsigned start)
{
    constexpr bool sameWidth = sizeof(TextChar) == sizeof(PatternChar);
    bool useVectors = sameWidth && patternLength * sizeof(PatternChar) >= 16;
    unsigned lastPosition = textLength - patternLength;
    for (unsigned i = start; i <= lastPosition; ++i) {
        bool matches;
        if constexpr (sameWidth)
            matches = useVectors ? equalIgnoringASCIICaseVectors(text + i, pattern, patternLength) : equalIgnoringASCIICaseUnits(text + i, pattern, patternLength);
        else
            matches = equalIgnoringASCIICaseUnits(text + i, pattern, patternLength);
        if (matches)
            return i;
    }
    return notFound;
}

} // namespace

size_t StringView::find(StringSearchTables& tables, StringView pattern, unsigned start) const
{
    unsigned textLength = m_length;
    unsigned patternLength = pattern.length();
    if (start > textLength)
        return notFound;
    if (!patternLength)
        return start;
    if (patternLength > textLength - start)
        return notFound;
    if ((textLength | patternLength) & 0x80000000u)
        return findWithRollingSum(*this, pattern, start);

    int32_t n = static_cast<int32_t>(textLength);
    int32_t m = static_cast<int32_t>(patternLength);
    int32_t from = static_cast<int32_t>(start);
    return withUnitsOf(*this, pattern, [&](auto textUnits, auto patternUnits) {
        // Only 8-bit text can be told up front that a pattern with a unit
        // above 0xFF never occurs in it.
        bool neverFound = false;
        if constexpr (sizeof(*textUnits) == 1 && sizeof(*patternUnits) == 2)
            neverFound = !charactersAreAllLatin1(patternUnits, patternLength);
        return adaptiveSearch(tables, textUnits, n, patternUnits, m, from, neverFound);
    });
}

size_t findWithRollingSum(StringView text, StringView pattern, unsigned start)
{
    unsigned textLength = text.length();
    unsigned patternLength = pattern.length();
    if (patternLength == 1)
        return findUnit(text, pattern[0], start);
    if (start > textLength)
        return notFound;
    if (!patternLength)
        return start;
    if (patternLength > textLength - start)
        return notFound;
    return withUnitsOf(text, pattern, [&](auto textUnits, auto patternUnits) { return rollingSumSearch(textUnits, textLength, patternUnits, patternLength, start); });
}

size_t StringView::find(std::span<const LChar> pattern, unsigned start) const
{
    if (start > m_length)
        return notFound;
    // Longer than any view: cannot occur (and could not be viewed).
    if (pattern.size() > m_length - start)
        return notFound;
    return findWithRollingSum(*this, StringView(pattern), start);
}

size_t StringView::reverseFind(StringView pattern, unsigned start) const
{
    if (isNull() || pattern.isNull())
        return notFound;
    unsigned patternLength = pattern.length();
    if (!patternLength)
        return start < m_length ? start : m_length;
    if (patternLength > m_length)
        return notFound;
    return reverseRollingSumSearchViews(*this, pattern, start);
}

size_t StringView::reverseFind(std::span<const LChar> pattern, unsigned start) const
{
    if (pattern.empty())
        return start < m_length ? start : m_length;
    if (pattern.size() > m_length)
        return notFound;
    return reverseRollingSumSearchViews(*this, StringView(pattern), start);
}

size_t findIgnoringASCIICase(StringView text, StringView pattern, unsigned start)
{
    unsigned textLength = text.length();
    unsigned patternLength = pattern.length();
    if (!patternLength)
        return start < textLength ? start : textLength;
    if (start > textLength || patternLength > textLength - start)
        return notFound;
    return withUnitsOf(text, pattern, [&](auto textUnits, auto patternUnits) {
        return findIgnoringASCIICaseUnits(textUnits, textLength, patternUnits, patternLength, start);
    });
}

// Split iteration.

void SplitIterator::findNextSeparator()
{
    StringView text = m_split.text();
    while (true) {
        size_t separator = findUnit(text, m_split.separator(), m_position);
        if (separator == notFound)
            break;
        if (m_split.allowEmptyEntries() || separator > m_position) {
            m_length = static_cast<unsigned>(separator) - m_position;
            return;
        }
        m_position = static_cast<unsigned>(separator) + 1;
    }
    m_length = text.length() - m_position;
    if (!m_length && !m_split.allowEmptyEntries())
        m_isDone = true;
}

SplitIterator& SplitIterator::operator++()
{
    m_position += m_length;
    if (m_position < m_split.text().length()) {
        ++m_position;
        findNextSeparator();
    } else
        m_isDone = true;
    return *this;
}

// Search members of string bodies.

size_t StringImpl::find(std::span<const LChar> pattern, unsigned start) const
{
    unsigned length = m_length;
    if (start > length || pattern.size() > length - start)
        return notFound;
    unsigned patternLength = static_cast<unsigned>(pattern.size());
    if (!patternLength)
        return is8Bit() ? start : notFound;

    if (is8Bit() && patternLength == 1) {
        LChar unit = pattern[0];
        for (unsigned i = start; i < length; ++i) {
            if (m_data8[i] == unit)
                return i;
        }
        return notFound;
    }

    // Base-31 polynomial hash of the window, in wrapping 32-bit arithmetic.
    auto search = [&](const auto* text) -> size_t {
        uint32_t patternHash = 0;
        uint32_t windowHash = 0;
        uint32_t leadingPower = 1;
        for (unsigned k = 0; k < patternLength; ++k) {
            patternHash = patternHash * 31 + pattern[k];
            windowHash = windowHash * 31 + text[start + k];
            if (k)
                leadingPower *= 31;
        }
        unsigned lastPosition = length - patternLength;
        for (unsigned i = start;; ++i) {
            if (windowHash == patternHash && equal(text + i, pattern.data(), patternLength))
                return i;
            if (i == lastPosition)
                return notFound;
            windowHash = (windowHash - text[i] * leadingPower) * 31 + text[i + patternLength];
        }
    };
    if (is8Bit())
        return search(m_data8);
    return search(m_data16);
}

size_t StringImpl::find(StringView pattern) const
{
    if (pattern.isNull())
        return notFound;
    return findWithRollingSum(StringView(*this), pattern, 0);
}

size_t StringImpl::find(StringView pattern, unsigned start) const
{
    if (pattern.isNull())
        return notFound;
    return findWithRollingSum(StringView(*this), pattern, start);
}

size_t StringImpl::reverseFind(UChar unit, unsigned start) const
{
    unsigned length = m_length;
    if (!length)
        return notFound;
    // Positions 0 to end - 1 are searched.
    unsigned end = start < length ? start + 1 : length;

    if (is8Bit()) {
        if (unit > 0xff)
            return notFound;
        const LChar* characters = m_data8;
        LChar byte = static_cast<LChar>(unit);
        unsigned top = end < 16 ? end : 16;
        unsigned i = end;
        while (i > end - top) {
            if (characters[--i] == byte)
                return i;
        }
        if (i < 16) {
            while (i) {
                if (characters[--i] == byte)
                    return i;
            }
            return notFound;
        }
        __m128i target = _mm_set1_epi8(static_cast<char>(byte));
        for (; i >= 16; i -= 16) {
            if (unsigned mask = SearchDetail::matchMask16Bytes(characters + i - 16, target))
                return i - 16 + (31 - __builtin_clz(mask));
        }
        // The first 16 bytes; those from i up are known not to match.
        if (i) {
            if (unsigned mask = SearchDetail::matchMask16Bytes(characters, target))
                return 31 - __builtin_clz(mask);
        }
        return notFound;
    }

    const UChar* characters = m_data16;
    if (end < 32) {
        for (unsigned i = end; i--;) {
            if (characters[i] == unit)
                return i;
        }
        return notFound;
    }
    __m128i target = UnitVector<UChar>::splat(unit);
    unsigned i = end;
    for (; i >= 8; i -= 8) {
        if (unsigned mask = UnitVector<UChar>::matchMask(characters + i - 8, target))
            return i - 8 + (31 - __builtin_clz(mask));
    }
    if (i) {
        if (unsigned mask = UnitVector<UChar>::matchMask(characters, target))
            return 31 - __builtin_clz(mask);
    }
    return notFound;
}

size_t StringImpl::reverseFind(std::span<const LChar> pattern, unsigned start) const
{
    return StringView(*this).reverseFind(pattern, start);
}

size_t StringImpl::reverseFind(StringView pattern, unsigned start) const
{
    if (pattern.isNull())
        return notFound;
    unsigned patternLength = pattern.length();
    if (patternLength == 1)
        return reverseFind(pattern[0], start);
    if (!patternLength)
        return start < m_length ? start : m_length;
    if (patternLength > m_length)
        return notFound;
    return reverseRollingSumSearchViews(StringView(*this), pattern, start);
}

bool StringImpl::startsWith(StringView prefix) const
{
    if (prefix.isNull())
        return true;
    return StringView(*this).startsWith(prefix);
}

bool StringImpl::endsWith(StringView suffix) const
{
    if (suffix.isNull())
        return false;
    return StringView(*this).endsWith(suffix);
}

// The m pattern units against the body's units from `position`.
static bool equalAt(const StringImpl& body, unsigned position, StringView pattern)
{
    unsigned length = pattern.length();
    return withUnitsOf(body, pattern, [&](auto bodyUnits, auto patternUnits) { return equal(bodyUnits + position, patternUnits, length); });
}

bool StringImpl::matchesAt(StringView pattern, unsigned position) const
{
    unsigned patternLength = pattern.length();
    if (position > m_length || patternLength > m_length - position)
        return false;
    if (!patternLength)
        return true;
    return equalAt(*this, position, pattern);
}

bool StringImpl::matchesEndingAt(StringView pattern, unsigned end) const
{
    unsigned patternLength = pattern.length();
    if (end < patternLength || end > m_length)
        return false;
    if (!patternLength)
        return true;
    return equalAt(*this, end - patternLength, pattern);
}

} // namespace KTL
