#include "ktl/text/StringView.h"

#include <algorithm>

namespace KTL {

// A destination shorter than the view is a broken invariant.
template<typename Destination>
static void copyViewTo(StringView view, std::span<Destination> destination)
{
    if (UNLIKELY(destination.size() < view.length()))
        crashWithInfo(__LINE__, nullptr, nullptr);
    if (view.is8Bit())
        copyCharacters(destination.data(), view.characters8(), view.length());
    else
        copyCharacters(destination.data(), view.characters16(), view.length());
}

void StringView::getCharacters8(std::span<LChar> destination) const
{
    copyViewTo(*this, destination);
}

void StringView::getCharacters16(std::span<UChar> destination) const
{
    copyViewTo(*this, destination);
}

String StringView::toString() const
{
    if (isNull())
        return String();
    if (m_is8Bit)
        return StringImpl::create(span8());
    return StringImpl::create(span16());
}

// Equal-length runs starting at a and b, by unit value.
static bool equalUnits(StringView a, unsigned aStart, StringView b, unsigned length)
{
    if (a.is8Bit()) {
        if (b.is8Bit())
            return equal(a.characters8() + aStart, b.characters8(), length);
        return equal(a.characters8() + aStart, b.characters16(), length);
    }
    if (b.is8Bit())
        return equal(a.characters16() + aStart, b.characters8(), length);
    return equal(a.characters16() + aStart, b.characters16(), length);
}

bool StringView::startsWith(StringView prefix) const
{
    if (prefix.length() > m_length)
        return false;
    if (!prefix.length())
        return true;
    return equalUnits(*this, 0, prefix, prefix.length());
}

bool StringView::endsWith(StringView suffix) const
{
    if (suffix.length() > m_length)
        return false;
    if (!suffix.length())
        return true;
    return equalUnits(*this, m_length - suffix.length(), suffix, suffix.length());
}

bool equal(StringView a, StringView b)
{
    if (a.length() != b.length())
        return false;
    if (a.rawCharacters() == b.rawCharacters() && a.is8Bit() == b.is8Bit())
        return true;
    if (!a.length())
        return true;
    return equalUnits(a, 0, b, a.length());
}

bool equal(StringView a, ASCIILiteral literal)
{
    return equal(a, StringView(literal));
}

// Folding maps 'A'-'Z' to 'a'-'z' and leaves every other unit unchanged.
static constexpr struct ASCIIFoldTable {
    LChar entries[256];
    constexpr ASCIIFoldTable()
        : entries()
    {
        for (unsigned i = 0; i < 256; ++i)
            entries[i] = static_cast<LChar>(isASCIIUpper(i) ? i | 0x20 : i);
    }
} asciiFoldTable;

// Folds a word of 8-bit or 16-bit units at once: a unit is upper case when
// its value without the lane's top bit is in 'A'-'Z' and its top bit is clear.
// The additions stay inside each lane, so lanes never disturb each other.
template<typename CharacterType>
static ALWAYS_INLINE uint64_t foldWord(uint64_t word)
{
    constexpr unsigned laneBits = 8 * sizeof(CharacterType);
    constexpr uint64_t ones = sizeof(CharacterType) == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
    constexpr uint64_t highBits = ones << (laneBits - 1);
    constexpr uint64_t laneTop = uint64_t(1) << (laneBits - 1);
    uint64_t lowBits = word & ~highBits;
    uint64_t atLeastA = lowBits + ones * (laneTop - 'A');
    uint64_t aboveZ = lowBits + ones * (laneTop - 'Z' - 1);
    uint64_t isUpper = (atLeastA ^ aboveZ) & ~word & highBits;
    // The top bit of a lane moved down to its 0x20 bit.
    return word | (isUpper >> (laneBits - 6));
}

// Same-width texts of at least 16 bytes are compared a word at a time, the
// last word overlapping the end; shorter ones unit by unit.
template<typename CharacterType>
static bool equalIgnoringASCIICaseSameWidth(const CharacterType* a, const CharacterType* b, size_t length)
{
    constexpr size_t unitsPerWord = sizeof(uint64_t) / sizeof(CharacterType);
    if (length * sizeof(CharacterType) >= 16) {
        size_t i = 0;
        for (; i + unitsPerWord <= length; i += unitsPerWord) {
            if (foldWord<CharacterType>(loadUnaligned<uint64_t>(a + i)) != foldWord<CharacterType>(loadUnaligned<uint64_t>(b + i)))
                return false;
        }
        if (i == length)
            return true;
        size_t last = length - unitsPerWord;
        return foldWord<CharacterType>(loadUnaligned<uint64_t>(a + last)) == foldWord<CharacterType>(loadUnaligned<uint64_t>(b + last));
    }
    for (size_t i = 0; i < length; ++i) {
        if constexpr (sizeof(CharacterType) == 1) {
            if (asciiFoldTable.entries[a[i]] != asciiFoldTable.entries[b[i]])
                return false;
        } else {
            if (toASCIILower(a[i]) != toASCIILower(b[i]))
                return false;
        }
    }
    return true;
}

template<typename A, typename B>
static bool equalIgnoringASCIICaseUnits(const A* a, const B* b, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (toASCIILower(a[i]) != toASCIILower(b[i]))
            return false;
    }
    return true;
}

bool equalIgnoringASCIICase(StringView a, StringView b)
{
    unsigned length = a.length();
    if (length != b.length())
        return false;
    if (!length)
        return true;
    if (a.is8Bit()) {
        if (b.is8Bit())
            return equalIgnoringASCIICaseSameWidth(a.characters8(), b.characters8(), length);
        return equalIgnoringASCIICaseUnits(a.characters8(), b.characters16(), length);
    }
    if (b.is8Bit())
        return equalIgnoringASCIICaseUnits(a.characters16(), b.characters8(), length);
    return equalIgnoringASCIICaseSameWidth(a.characters16(), b.characters16(), length);
}

bool equalIgnoringASCIICase(const StringImpl* a, const StringImpl* b)
{
    return equalIgnoringASCIICase(StringView(*a), StringView(*b));
}

template<typename A, typename B>
static int8_t compareUnits(const A* a, const B* b, unsigned length)
{
    for (unsigned i = 0; i < length; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

static int8_t compare8(const LChar* a, const LChar* b, unsigned length)
{
    // Big-endian words order like their bytes.
    unsigned i = 0;
    for (; i + 4 <= length; i += 4) {
        uint32_t wordA = __builtin_bswap32(loadUnaligned<uint32_t>(a + i));
        uint32_t wordB = __builtin_bswap32(loadUnaligned<uint32_t>(b + i));
        if (wordA != wordB)
            return wordA > wordB ? 1 : -1;
    }
    return compareUnits(a + i, b + i, length - i);
}

int8_t codePointCompare(StringView a, StringView b)
{
    unsigned common = std::min(a.length(), b.length());
    int8_t result;
    if (a.is8Bit())
        result = b.is8Bit() ? compare8(a.characters8(), b.characters8(), common) : compareUnits(a.characters8(), b.characters16(), common);
    else
        result = b.is8Bit() ? compareUnits(a.characters16(), b.characters8(), common) : compareUnits(a.characters16(), b.characters16(), common);
    if (result)
        return result;
    if (a.length() == b.length())
        return 0;
    return a.length() < b.length() ? -1 : 1;
}

} // namespace KTL
