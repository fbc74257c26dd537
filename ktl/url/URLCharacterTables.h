#pragma once

// The two character tables of URL parsing. Each bit is one set of the URL
// standard (a percent-encode set, the forbidden host and domain code points)
// or one stop set of the parser's scans. The tables are computed at compile
// time from the set lists below, so that a set is written once, as a list.

#include "ktl/text/CharacterTypes.h"

#include <array>
#include <cstdint>

namespace KTL {

// Bits of `urlCharacterClasses`, indexed by a byte.
enum URLCharacterClass : uint8_t {
    UserInfoSet = 0x01,
    PathSet = 0x02,
    ForbiddenHost = 0x04,
    ForbiddenDomain = 0x08,
    QuerySet = 0x10,
    SlashQuestionOrHash = 0x20,
    SchemeChar = 0x40,
};

// Bits of `urlCharacterFlags`, indexed by a code unit clamped to 0xFF.
enum URLCharacterFlag : uint16_t {
    SchemeCharLower = 0x001,
    PathStop = 0x002,
    SpecialQuerySet = 0x004,
    FragmentSet = 0x008,
    OpaquePathStop = 0x010,
    AuthorityStop = 0x020,
    HostNeedsWork = 0x040,
    PercentOrNonASCII = 0x080,
    HostFastPathStop = 0x100,
    DomainScanStop = 0x200,
    IPv4Char = 0x400,
};

namespace URLCharacterTableDetail {

// A set is a list of single bytes plus optional inclusive ranges.
struct ByteRange {
    unsigned first;
    unsigned last;
};

struct ByteSet {
    const char* bytes;
    ByteRange ranges[3];

    constexpr bool contains(unsigned c) const
    {
        for (const char* p = bytes; *p; ++p) {
            if (static_cast<unsigned char>(*p) == c)
                return true;
        }
        for (const ByteRange& range : ranges) {
            if (range.first <= range.last && c >= range.first && c <= range.last)
                return true;
        }
        return false;
    }
};

inline constexpr ByteRange none { 1, 0 };
inline constexpr ByteRange c0AndSpace { 0x00, 0x20 };
inline constexpr ByteRange delAndAbove { 0x7F, 0xFF };
inline constexpr ByteRange digits { '0', '9' };
inline constexpr ByteRange upper { 'A', 'Z' };
inline constexpr ByteRange lower { 'a', 'z' };

// The sets, as the URL standard lists them.
inline constexpr ByteSet userInfoSet { "\"#/:;<=>?@[\\]^`{|}", { c0AndSpace, none, none } };
inline constexpr ByteSet pathSet { "\"#<>?^`{}", { c0AndSpace, none, none } };
inline constexpr ByteSet forbiddenHost { "\t\n\r #/:<>?@[\\]^|", { { 0x00, 0x00 }, none, none } };
inline constexpr ByteSet forbiddenDomain { "#%/:<>?@[\\]^|\x7f", { c0AndSpace, none, none } };
inline constexpr ByteSet querySet { "\"#<>", { c0AndSpace, delAndAbove, none } };
inline constexpr ByteSet slashQuestionOrHash { "#/?\\", { none, none, none } };
inline constexpr ByteSet schemeChar { "+-.", { digits, upper, lower } };

inline constexpr ByteSet schemeCharLower { "+-.", { digits, lower, none } };
inline constexpr ByteSet pathStop { "\"#/<>?\\^`{}", { c0AndSpace, delAndAbove, none } };
inline constexpr ByteSet specialQuerySet { "\"#'<>", { c0AndSpace, delAndAbove, none } };
inline constexpr ByteSet fragmentSet { "\"<>`", { c0AndSpace, delAndAbove, none } };
inline constexpr ByteSet opaquePathStop { "#?", { c0AndSpace, delAndAbove, none } };
inline constexpr ByteSet authorityStop { "#/?@\\", { none, none, none } };
inline constexpr ByteSet hostNeedsWork { "%:<>[]^|", { c0AndSpace, delAndAbove, upper } };
inline constexpr ByteSet percentOrNonASCII { "%", { { 0x80, 0xFF }, none, none } };
inline constexpr ByteSet hostFastPathStop { "%:<>[]^|", { c0AndSpace, delAndAbove, none } };
inline constexpr ByteSet ipv4Char { "Xx", { digits, { 'A', 'F' }, { 'a', 'f' } } };

// The byte 0x00 cannot stand in a NUL-terminated list; the sets that hold it
// hold it through a range.
constexpr std::array<uint8_t, 256> makeClasses()
{
    std::array<uint8_t, 256> table {};
    for (unsigned c = 0; c < 256; ++c) {
        uint8_t bits = 0;
        if (userInfoSet.contains(c))
            bits |= UserInfoSet;
        if (pathSet.contains(c))
            bits |= PathSet;
        if (forbiddenHost.contains(c))
            bits |= ForbiddenHost;
        if (forbiddenDomain.contains(c))
            bits |= ForbiddenDomain;
        if (querySet.contains(c))
            bits |= QuerySet;
        if (slashQuestionOrHash.contains(c))
            bits |= SlashQuestionOrHash;
        if (schemeChar.contains(c))
            bits |= SchemeChar;
        table[c] = bits;
    }
    return table;
}

constexpr std::array<uint16_t, 256> makeFlags()
{
    std::array<uint16_t, 256> table {};
    for (unsigned c = 0; c < 256; ++c) {
        uint16_t bits = 0;
        if (schemeCharLower.contains(c))
            bits |= SchemeCharLower;
        if (pathStop.contains(c))
            bits |= PathStop;
        if (specialQuerySet.contains(c))
            bits |= SpecialQuerySet;
        if (fragmentSet.contains(c))
            bits |= FragmentSet;
        if (opaquePathStop.contains(c))
            bits |= OpaquePathStop;
        if (authorityStop.contains(c))
            bits |= AuthorityStop;
        if (hostNeedsWork.contains(c))
            bits |= HostNeedsWork;
        if (percentOrNonASCII.contains(c))
            bits |= PercentOrNonASCII;
        if (hostFastPathStop.contains(c)) {
            bits |= HostFastPathStop;
            bits |= DomainScanStop;
        }
        if (ipv4Char.contains(c))
            bits |= IPv4Char;
        table[c] = bits;
    }
    return table;
}

} // namespace URLCharacterTableDetail

inline constexpr std::array<uint8_t, 256> urlCharacterClasses = URLCharacterTableDetail::makeClasses();
inline constexpr std::array<uint16_t, 256> urlCharacterFlags = URLCharacterTableDetail::makeFlags();

static_assert(urlCharacterFlags[0x00] == 0x35E && urlCharacterFlags[' '] == 0x35E && urlCharacterFlags[0x7F] == 0x35E);
static_assert(urlCharacterFlags[0x80] == 0x3DE && urlCharacterFlags[0xFF] == 0x3DE);
static_assert(urlCharacterFlags['A'] == 0x440 && urlCharacterFlags['X'] == 0x440 && urlCharacterFlags['G'] == 0x040);
static_assert(urlCharacterFlags['0'] == 0x401 && urlCharacterFlags['x'] == 0x401 && urlCharacterFlags['g'] == 0x001);
static_assert(urlCharacterClasses[0x80] == QuerySet && urlCharacterClasses['!'] == 0);

// The flags of a code unit of either width: a unit above 0xFF reads as 0xFF.
template<typename CharacterType>
constexpr uint16_t urlFlagsOf(CharacterType c)
{
    if constexpr (sizeof(CharacterType) == 1)
        return urlCharacterFlags[c];
    else
        return urlCharacterFlags[c > 0xFF ? 0xFF : c];
}

// The classes of a code point; only code points below 0x80 have any.
constexpr uint8_t urlClassesOf(char32_t c)
{
    return c < 0x80 ? urlCharacterClasses[c] : 0;
}

} // namespace KTL
