// Case conversion of string bodies. ASCII and Latin-1 are handled here, with
// 16 bytes at a time on the ASCII passes; everything else goes to ICU's
// root-locale mappings. 8-bit text stays 8-bit wherever the result fits, and
// a body whose case is already the wanted one is returned itself.

#include "ktl/text/StringImpl.h"

#include "ktl/containers/Vector.h"
#include "ktl/text/StringCommon.h"

#include <array>
#include <emmintrin.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace KTL {

namespace {

constexpr std::array<LChar, 256> makeASCIILowerTable()
{
    std::array<LChar, 256> table {};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = static_cast<LChar>(isASCIIUpper(c) ? c | 0x20 : c);
    return table;
}

// 'A'-'Z' to 'a'-'z'; every other byte, 0x80-0xFF included, to itself.
constexpr std::array<LChar, 256> asciiLowerTable = makeASCIILowerTable();

template<typename CharacterType>
constexpr size_t unitsPerVector = 16 / sizeof(CharacterType);

// All-ones in the lanes whose unit lies in [low, high]. The comparisons are
// signed, so units with the top bit set (non-ASCII bytes, 16-bit units from
// 0x8000) are never in an ASCII range.
template<typename CharacterType>
ALWAYS_INLINE __m128i unitsInRange(__m128i units, CharacterType low, CharacterType high)
{
    if constexpr (sizeof(CharacterType) == 1)
        return _mm_and_si128(_mm_cmpgt_epi8(units, _mm_set1_epi8(static_cast<char>(low - 1))), _mm_cmplt_epi8(units, _mm_set1_epi8(static_cast<char>(high + 1))));
    else
        return _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(static_cast<short>(low - 1))), _mm_cmplt_epi16(units, _mm_set1_epi16(static_cast<short>(high + 1))));
}

template<typename CharacterType>
ALWAYS_INLINE __m128i caseBits()
{
    if constexpr (sizeof(CharacterType) == 1)
        return _mm_set1_epi8(0x20);
    else
        return _mm_set1_epi16(0x20);
}

ALWAYS_INLINE __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
ALWAYS_INLINE void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// The OR of all lanes, as one unit.
template<typename CharacterType>
ALWAYS_INLINE CharacterType foldOr(__m128i v)
{
    v = _mm_or_si128(v, _mm_srli_si128(v, 8));
    v = _mm_or_si128(v, _mm_srli_si128(v, 4));
    v = _mm_or_si128(v, _mm_srli_si128(v, 2));
    if constexpr (sizeof(CharacterType) == 1)
        v = _mm_or_si128(v, _mm_srli_si128(v, 1));
    return static_cast<CharacterType>(_mm_cvtsi128_si32(v));
}

// Sets bit 0x20 on 'A'-'Z' and copies every other unit.
template<typename CharacterType>
void lowerASCIILetters(const CharacterType* source, CharacterType* destination, size_t length)
{
    constexpr size_t step = unitsPerVector<CharacterType>;
    size_t i = 0;
    for (; i + step <= length; i += step) {
        __m128i units = load(source + i);
        __m128i upper = unitsInRange<CharacterType>(units, 'A', 'Z');
        store(destination + i, _mm_or_si128(units, _mm_and_si128(upper, caseBits<CharacterType>())));
    }
    for (; i < length; ++i) {
        CharacterType c = source[i];
        if constexpr (sizeof(CharacterType) == 1)
            destination[i] = asciiLowerTable[c];
        else
            destination[i] = isASCIIUpper(c) ? c | 0x20 : c;
    }
}

// Clears bit 0x20 on 'a'-'z' and copies every other unit; answers the OR of
// all source units, which is below 0x80 exactly when they are all ASCII.
template<typename CharacterType>
CharacterType upperASCIILetters(const CharacterType* source, CharacterType* destination, size_t length)
{
    constexpr size_t step = unitsPerVector<CharacterType>;
    size_t i = 0;
    CharacterType ored = 0;
    if (length >= step) {
        __m128i orVector = _mm_setzero_si128();
        for (; i + step <= length; i += step) {
            __m128i units = load(source + i);
            orVector = _mm_or_si128(orVector, units);
            __m128i lower = unitsInRange<CharacterType>(units, 'a', 'z');
            store(destination + i, _mm_andnot_si128(_mm_and_si128(lower, caseBits<CharacterType>()), units));
        }
        ored = foldOr<CharacterType>(orVector);
    }
    for (; i < length; ++i) {
        CharacterType c = source[i];
        ored |= c;
        destination[i] = isASCIILower(c) ? c & ~0x20 : c;
    }
    return ored;
}

// The index of the first unit in [low, high], or `length`.
template<typename CharacterType>
size_t findFirstInRange(const CharacterType* characters, size_t length, CharacterType low, CharacterType high)
{
    constexpr size_t step = unitsPerVector<CharacterType>;
    size_t i = 0;
    for (; i + step <= length; i += step) {
        int mask = _mm_movemask_epi8(unitsInRange<CharacterType>(load(characters + i), low, high));
        if (mask)
            return i + __builtin_ctz(mask) / sizeof(CharacterType);
    }
    for (; i < length; ++i) {
        if (characters[i] >= low && characters[i] <= high)
            return i;
    }
    return length;
}

// The OR of the units, and whether any is 'A'-'Z'.
struct ScanResult {
    UChar ored;
    bool hasUpper;
};

ScanResult scanForLowercasing(const UChar* characters, size_t length)
{
    constexpr size_t step = unitsPerVector<UChar>;
    size_t i = 0;
    UChar ored = 0;
    bool hasUpper = false;
    if (length >= step) {
        __m128i orVector = _mm_setzero_si128();
        __m128i upperVector = _mm_setzero_si128();
        for (; i + step <= length; i += step) {
            __m128i units = load(characters + i);
            orVector = _mm_or_si128(orVector, units);
            upperVector = _mm_or_si128(upperVector, unitsInRange<UChar>(units, 'A', 'Z'));
        }
        ored = foldOr<UChar>(orVector);
        hasUpper = _mm_movemask_epi8(upperVector);
    }
    for (; i < length; ++i) {
        ored |= characters[i];
        hasUpper |= isASCIIUpper(characters[i]);
    }
    return { ored, hasUpper };
}

using ICUCaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// The full root-locale mapping of `source` in a new 16-bit body. The first
// try writes into a body of the source's length; when the result has another
// length (U+0130 lowercases to two units, sharp s uppercases to two) a body
// of the reported length takes a second try. Null when ICU still fails.
String mapWithICU(ICUCaseMapping mapping, std::span<const UChar> source)
{
    std::span<UChar> characters;
    String result = StringImpl::createUninitialized(source.size(), characters);
    int32_t length = static_cast<int32_t>(source.size());
    UErrorCode status = U_ZERO_ERROR;
    int32_t resultLength = mapping(characters.data(), length, source.data(), length, "", &status);
    if (U_SUCCESS(status) && resultLength == length)
        return result;
    if (resultLength < 0 || static_cast<uint32_t>(resultLength) > StringImpl::maxLength16Bit)
        return String();
    result = StringImpl::createUninitialized(static_cast<size_t>(resultLength), characters);
    status = U_ZERO_ERROR;
    mapping(characters.data(), resultLength, source.data(), length, "", &status);
    if (U_FAILURE(status))
        return String();
    return result;
}

} // namespace

String StringImpl::lowercase8From(unsigned index)
{
    ASSERT(is8Bit());
    RELEASE_ASSERT(index <= m_length);
    std::span<LChar> characters;
    String result = createUninitialized(m_length, characters);
    const LChar* source = m_data8;
    copyCharacters(characters.data(), source, index);
    constexpr size_t step = unitsPerVector<LChar>;
    size_t i = index;
    for (; i + step <= m_length; i += step) {
        __m128i units = load(source + i);
        if (!_mm_movemask_epi8(units)) {
            __m128i upper = unitsInRange<LChar>(units, 'A', 'Z');
            store(characters.data() + i, _mm_or_si128(units, _mm_and_si128(upper, caseBits<LChar>())));
            continue;
        }
        for (size_t j = i; j < i + step; ++j) {
            LChar c = source[j];
            // Every Latin-1 letter lowercases within Latin-1.
            characters[j] = c < 0x80 ? asciiLowerTable[c] : static_cast<LChar>(u_tolower(c));
        }
    }
    for (; i < m_length; ++i) {
        LChar c = source[i];
        characters[i] = c < 0x80 ? asciiLowerTable[c] : static_cast<LChar>(u_tolower(c));
    }
    return result;
}

String StringImpl::lowercase16From(unsigned index)
{
    ASSERT(!is8Bit());
    if (index >= m_length)
        return String(this);
    const UChar* source = m_data16;
    ScanResult scan = scanForLowercasing(source + index, m_length - index);
    if (!scan.hasUpper && scan.ored < 0x80)
        return String(this);
    if (scan.ored < 0x80) {
        std::span<UChar> characters;
        String result = createUninitialized(m_length, characters);
        copyCharacters(characters.data(), source, index);
        lowerASCIILetters(source + index, characters.data() + index, m_length - index);
        return result;
    }
    return mapWithICU(u_strToLower, span16());
}

String StringImpl::uppercase8From(unsigned index)
{
    ASSERT(is8Bit());
    RELEASE_ASSERT(index <= m_length);
    std::span<LChar> characters;
    String result = createUninitialized(m_length, characters);
    const LChar* source = m_data8;
    copyCharacters(characters.data(), source, index);
    LChar ored = upperASCIILetters(source + index, characters.data() + index, m_length - index);
    if (ored < 0x80)
        return result;

    // Latin-1 letters: all but three uppercase within Latin-1. 0xB5 and 0xFF
    // leave it (the whole text goes 16-bit); sharp s becomes "SS" below.
    size_t sharpSCount = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        LChar c = source[i];
        if (c < 0x80) {
            characters[i] = isASCIILower(c) ? c & ~0x20 : c;
            continue;
        }
        sharpSCount += c == 0xDF;
        UChar32 upper = u_toupper(c);
        if (upper > 0xFF)
            return uppercaseWidened();
        characters[i] = static_cast<LChar>(upper);
    }
    if (!sharpSCount)
        return result;

    // Too long to hold: the caller reports it as running out of memory.
    size_t expandedLength = static_cast<size_t>(m_length) + sharpSCount;
    if (expandedLength > maxLength8Bit)
        return String();
    std::span<LChar> expanded;
    String expandedResult = createUninitialized(expandedLength, expanded);
    result = String();
    size_t position = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        LChar c = source[i];
        if (c == 0xDF) {
            expanded[position++] = 'S';
            expanded[position++] = 'S';
        } else
            expanded[position++] = c < 0x80 ? (isASCIILower(c) ? c & ~0x20 : c) : static_cast<LChar>(u_toupper(c));
    }
    return expandedResult;
}

String StringImpl::uppercaseWidened()
{
    if (!is8Bit())
        return uppercase16From(span16(), 0);
    Vector<UChar, 32> widened(span8());
    return uppercase16From(widened.span(), 0);
}

String StringImpl::uppercase16From(std::span<const UChar> source, unsigned index)
{
    std::span<UChar> characters;
    String result = createUninitialized(source.size(), characters);
    RELEASE_ASSERT(index <= source.size());
    copyCharacters(characters.data(), source.data(), index);
    UChar ored = upperASCIILetters(source.data() + index, characters.data() + index, source.size() - index);
    if (ored < 0x80)
        return result;
    result = String();
    return mapWithICU(u_strToUpper, source);
}

// Maps the ASCII letters in [low, high] with `convert`; a body with none is
// returned itself.
template<typename CharacterType, typename Convert>
static String mapASCIILetters(StringImpl& body, const CharacterType* source, CharacterType low, CharacterType high, Convert convert)
{
    unsigned length = body.length();
    size_t first = findFirstInRange<CharacterType>(source, length, low, high);
    if (first == length)
        return String(&body);
    std::span<CharacterType> characters;
    String result = StringImpl::createUninitialized(length, characters);
    copyCharacters(characters.data(), source, first);
    convert(source + first, characters.data() + first, length - first);
    return result;
}

String StringImpl::asciiLowercase()
{
    auto lower = [](auto* source, auto* destination, size_t length) { lowerASCIILetters(source, destination, length); };
    if (is8Bit())
        return mapASCIILetters<LChar>(*this, m_data8, 'A', 'Z', lower);
    return mapASCIILetters<UChar>(*this, m_data16, 'A', 'Z', lower);
}

String StringImpl::asciiUppercase()
{
    auto upper = [](auto* source, auto* destination, size_t length) { upperASCIILetters(source, destination, length); };
    if (is8Bit())
        return mapASCIILetters<LChar>(*this, m_data8, 'a', 'z', upper);
    return mapASCIILetters<UChar>(*this, m_data16, 'a', 'z', upper);
}

} // namespace KTL
