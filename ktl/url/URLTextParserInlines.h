#pragma once

// The parser's steps that exist for 8-bit and 16-bit input, as templates over
// the code unit. Included by the parser's own source and by its tests.

#include "ktl/url/URLCharacterTables.h"
#include "ktl/url/URLTextParser.h"

namespace KTL {

namespace URLParserDetail {

constexpr bool isTabOrNewline(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isASCIIAlpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool isHexDigit(char32_t c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr unsigned hexValue(char32_t c) { return isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The code point at the iterator: a lead surrogate followed by a trail is
// one code point; every other unit is its own value.
template<typename CharacterType>
ALWAYS_INLINE char32_t codePointAt(const URLInputIterator<CharacterType>& iterator)
{
    if constexpr (sizeof(CharacterType) == 1)
        return *iterator;
    else {
        char32_t unit = *iterator;
        if (isLeadSurrogate(unit) && iterator.remaining > 1 && isTrailSurrogate(iterator[1]))
            return (unit << 10) + iterator[1] - 0x35FDC00;
        return unit;
    }
}

template<typename CharacterType>
ALWAYS_INLINE size_t codePointLength(const URLInputIterator<CharacterType>& iterator)
{
    if constexpr (sizeof(CharacterType) == 1)
        return 1;
    else
        return (isLeadSurrogate(*iterator) && iterator.remaining > 1 && isTrailSurrogate(iterator[1])) ? 2 : 1;
}

template<typename CharacterType>
ALWAYS_INLINE void stepCodePoint(URLInputIterator<CharacterType>& iterator)
{
    iterator.step(codePointLength(iterator));
}

inline bool isInPercentEncodeSet(char32_t c, PercentEncodeSet set, bool)
{
    if (c == 0x7F)
        return true;
    uint8_t classes = urlClassesOf(c);
    switch (set) {
    case PercentEncodeSet::UserInfo:
        return classes & UserInfoSet;
    case PercentEncodeSet::Path:
        return classes & PathSet;
    case PercentEncodeSet::Query:
        return classes & QuerySet;
    case PercentEncodeSet::SpecialQuery:
        return (classes & QuerySet) || c == '\'';
    case PercentEncodeSet::Fragment:
        return urlCharacterFlags[c] & FragmentSet;
    case PercentEncodeSet::C0Control:
        return c < 0x20;
    }
    return false;
}

} // namespace URLParserDetail

template<typename CharacterType>
bool startsWithWindowsDriveLetter(URLInputIterator<CharacterType> iterator)
{
    using namespace URLParserDetail;
    auto skip = [&] {
        while (!iterator.atEnd() && isTabOrNewline(*iterator))
            iterator.step();
    };
    skip();
    if (iterator.atEnd() || !isASCIIAlpha(codePointAt(iterator)))
        return false;
    iterator.step();
    skip();
    if (iterator.atEnd() || (*iterator != ':' && *iterator != '|'))
        return false;
    iterator.step();
    skip();
    if (iterator.atEnd())
        return true;
    char32_t c = *iterator;
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

template<typename CharacterType>
ALWAYS_INLINE unsigned URLTextParser::currentPosition(const URLInputIterator<CharacterType>& iterator) const
{
    if (m_outputDiverged)
        return m_output.size();
    return static_cast<unsigned>(iterator.position - static_cast<const CharacterType*>(m_inputStart));
}

template<typename CharacterType>
NEVER_INLINE void URLTextParser::divergeOutput(const URLInputIterator<CharacterType>& iterator)
{
    ASSERT(!m_outputDiverged);
    m_outputDiverged = true;
    const CharacterType* start = static_cast<const CharacterType*>(m_inputStart);
    size_t count = iterator.position - start;
    if (!m_input.isNull()) {
        RELEASE_ASSERT(count <= m_input.length());
        m_output.reserveCapacity(static_cast<size_t>(m_input.length()) + 8);
    } else {
        RELEASE_ASSERT(!count);
        m_output.reserveCapacity(8);
    }
    appendRun(start, start + count);
}

template<typename CharacterType>
ALWAYS_INLINE void URLTextParser::appendRun(const CharacterType* begin, const CharacterType* end)
{
    if (!m_outputDiverged || begin == end)
        return;
    size_t count = end - begin;
    size_t oldSize = m_output.size();
    m_output.grow(oldSize + count);
    LChar* destination = m_output.data() + oldSize;
    if constexpr (sizeof(CharacterType) == 1)
        memcpy(destination, begin, count);
    else {
        for (size_t i = 0; i < count; ++i)
            destination[i] = static_cast<LChar>(begin[i]);
    }
}

template<typename CharacterType>
ALWAYS_INLINE void URLTextParser::advance(URLInputIterator<CharacterType>& iterator)
{
    URLParserDetail::stepCodePoint(iterator);
    while (!iterator.atEnd() && URLParserDetail::isTabOrNewline(*iterator)) {
        divergeOutputIfNeeded(iterator);
        iterator.step();
    }
}

template<typename CharacterType>
ALWAYS_INLINE void URLTextParser::advanceQuietly(URLInputIterator<CharacterType>& iterator)
{
    URLParserDetail::stepCodePoint(iterator);
    while (!iterator.atEnd() && URLParserDetail::isTabOrNewline(*iterator))
        iterator.step();
}

template<typename CharacterType>
bool URLTextParser::takeLetterIgnoringCase(URLInputIterator<CharacterType>& iterator, LChar lowerCaseLetter)
{
    if (iterator.atEnd())
        return false;
    char32_t c = URLParserDetail::codePointAt(iterator);
    if (c >= 'A' && c <= 'Z')
        c += 0x20;
    if (c != lowerCaseLetter)
        return false;
    advanceQuietly(iterator);
    return true;
}

template<typename CharacterType>
void URLTextParser::appendPercentEncodedCodePoint(const URLInputIterator<CharacterType>& iterator, PercentEncodeSet set)
{
    char32_t c = URLParserDetail::codePointAt(iterator);
    if (c < 0x80) {
        if (!URLParserDetail::isInPercentEncodeSet(c, set, m_schemeIsSpecial)) {
            appendToOutput(static_cast<LChar>(c));
            return;
        }
        divergeOutputIfNeeded(iterator);
        appendPercentEncodedByte(static_cast<LChar>(c));
        return;
    }
    divergeOutputIfNeeded(iterator);
    if (c < 0x800) {
        appendPercentEncodedByte(0xC0 | (c >> 6));
        appendPercentEncodedByte(0x80 | (c & 0x3F));
        return;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        // An unpaired surrogate: the encoding of U+FFFD.
        if (m_output.capacity() - m_output.size() < 9)
            m_output.expandCapacity(m_output.size() + 9);
        appendPercentEncodedByte(0xEF);
        appendPercentEncodedByte(0xBF);
        appendPercentEncodedByte(0xBD);
        return;
    }
    if (c < 0x10000) {
        appendPercentEncodedByte(0xE0 | (c >> 12));
        appendPercentEncodedByte(0x80 | ((c >> 6) & 0x3F));
        appendPercentEncodedByte(0x80 | (c & 0x3F));
        return;
    }
    appendPercentEncodedByte(0xF0 | (c >> 18));
    appendPercentEncodedByte(0x80 | ((c >> 12) & 0x3F));
    appendPercentEncodedByte(0x80 | ((c >> 6) & 0x3F));
    appendPercentEncodedByte(0x80 | (c & 0x3F));
}

template<typename CharacterType>
bool URLTextParser::isLocalhost(URLInputIterator<CharacterType> iterator)
{
    if (iterator.atEnd())
        return false;
    char32_t first = URLParserDetail::codePointAt(iterator);
    if (first != 'l' && first != 'L')
        return false;
    advanceQuietly(iterator);
    for (LChar letter : { 'o', 'c', 'a', 'l', 'h', 'o', 's', 't' }) {
        if (!takeLetterIgnoringCase(iterator, letter))
            return false;
    }
    return iterator.atEnd();
}

template<typename CharacterType>
void URLTextParser::appendDriveLetter(URLInputIterator<CharacterType>& iterator)
{
    unsigned first = m_result.m_hostEnd + m_result.m_portTextLength + 1;
    if (m_result.m_lastSegmentBegin > first) {
        divergeOutputIfNeeded(iterator);
        m_result.m_lastSegmentBegin = first;
        RELEASE_ASSERT(first <= m_output.size());
        m_output.shrink(first);
    }
    appendToOutput(static_cast<LChar>(*iterator));
    advance(iterator);
    if (*iterator == '|')
        divergeOutputIfNeeded(iterator);
    appendToOutput(':');
    advance(iterator);
}

template<typename CharacterType>
void URLTextParser::consumeUserInfo(URLInputIterator<CharacterType> iterator)
{
    using namespace URLParserDetail;
    if (iterator.atEnd()) {
        // "@" alone: the '@' disappears with the empty user info.
        divergeOutputIfNeeded(iterator);
        m_result.m_usernameEnd = currentPosition(iterator);
        m_result.m_passwordEnd = m_result.m_usernameEnd;
        return;
    }
    bool sawColon = false;
    while (!iterator.atEnd()) {
        // A run that needs no change is copied at once.
        const CharacterType* runStart = iterator.position;
        while (!iterator.atEnd() && *iterator < 0x7F && !(urlCharacterClasses[*iterator] & UserInfoSet))
            iterator.step();
        appendRun(runStart, iterator.position);
        if (iterator.atEnd())
            break;
        if (isTabOrNewline(*iterator)) {
            divergeOutputIfNeeded(iterator);
            iterator.step();
            continue;
        }
        if (*iterator == ':') {
            sawColon = true;
            break;
        }
        appendPercentEncodedCodePoint(iterator, PercentEncodeSet::UserInfo);
        advance(iterator);
    }
    if (sawColon) {
        m_result.m_usernameEnd = currentPosition(iterator);
        URLInputIterator<CharacterType> colon = iterator;
        iterator.step();
        bool skipped = false;
        while (!iterator.atEnd() && isTabOrNewline(*iterator)) {
            skipped = true;
            iterator.step();
        }
        if (iterator.atEnd()) {
            // An empty password: the ':' goes, and the '@' too when the user
            // name is empty as well.
            divergeOutputIfNeeded(colon);
            m_result.m_passwordEnd = m_result.m_usernameEnd;
            if (m_result.m_usernameBegin < m_result.m_usernameEnd)
                appendToOutput('@');
            return;
        }
        if (skipped)
            divergeOutputIfNeeded(colon);
        appendToOutput(':');
        while (!iterator.atEnd()) {
            const CharacterType* runStart = iterator.position;
            while (!iterator.atEnd() && *iterator < 0x7F && !(urlCharacterClasses[*iterator] & UserInfoSet))
                iterator.step();
            appendRun(runStart, iterator.position);
            if (iterator.atEnd())
                break;
            if (isTabOrNewline(*iterator)) {
                divergeOutputIfNeeded(iterator);
                iterator.step();
                continue;
            }
            appendPercentEncodedCodePoint(iterator, PercentEncodeSet::UserInfo);
            advance(iterator);
        }
    }
    m_result.m_passwordEnd = currentPosition(iterator);
    if (!sawColon)
        m_result.m_usernameEnd = m_result.m_passwordEnd;
    appendToOutput('@');
}

template<typename CharacterType>
void URLTextParser::copyBaseURLThrough(const URL& base, URLComponent component, const URLInputIterator<CharacterType>& iterator, const QueryTextEncoding*& encoding)
{
    divergeOutputIfNeeded(iterator);
    m_output.shrink(0);

    unsigned length = 0;
    switch (component) {
    case URLComponent::Scheme:
        length = base.m_schemeLength;
        break;
    case URLComponent::UsernameBegin:
        length = base.m_usernameBegin;
        break;
    case URLComponent::UsernameEnd:
        length = base.m_usernameEnd;
        break;
    case URLComponent::PasswordEnd:
        length = base.m_passwordEnd;
        break;
    case URLComponent::HostEnd:
        length = base.m_hostEnd;
        break;
    case URLComponent::PortEnd:
        length = base.m_hostEnd + base.m_portTextLength;
        break;
    case URLComponent::LastSegmentBegin:
        length = base.m_lastSegmentBegin;
        break;
    case URLComponent::PathEnd:
        length = base.m_pathEnd;
        break;
    case URLComponent::QueryEnd:
        length = base.m_queryEnd;
        break;
    }
    appendLeadingCharacters(base.m_text, length);

    auto through = [&](URLComponent boundary) { return component >= boundary; };
    m_result.m_valid = base.m_valid;
    m_result.m_schemeIsHTTPOrHTTPS = base.m_schemeIsHTTPOrHTTPS;
    m_result.m_schemeLength = base.m_schemeLength;
    if (through(URLComponent::UsernameBegin))
        m_result.m_usernameBegin = base.m_usernameBegin;
    if (through(URLComponent::UsernameEnd))
        m_result.m_usernameEnd = base.m_usernameEnd;
    if (through(URLComponent::PasswordEnd))
        m_result.m_passwordEnd = base.m_passwordEnd;
    if (through(URLComponent::HostEnd))
        m_result.m_hostEnd = base.m_hostEnd;
    if (through(URLComponent::PortEnd))
        m_result.m_portTextLength = base.m_portTextLength;
    if (through(URLComponent::LastSegmentBegin))
        m_result.m_lastSegmentBegin = base.m_lastSegmentBegin;
    if (through(URLComponent::PathEnd))
        m_result.m_pathEnd = base.m_pathEnd;
    if (through(URLComponent::QueryEnd))
        m_result.m_queryEnd = base.m_queryEnd;

    StringView scheme(std::span<const LChar>(m_output.data(), std::min<size_t>(m_result.m_schemeLength, m_output.size())));
    if (equal(scheme, "ws"_s) || equal(scheme, "wss"_s)) {
        m_schemeIsSpecial = true;
        encoding = nullptr;
    } else if (equal(scheme, "http"_s) || equal(scheme, "https"_s) || equal(scheme, "ftp"_s))
        m_schemeIsSpecial = true;
    else if (equal(scheme, "file"_s)) {
        m_schemeIsSpecial = true;
        m_schemeIsFile = true;
    } else {
        m_schemeIsSpecial = false;
        encoding = nullptr;
        // A path that the base carried as "/./" (so that it could not read as
        // an authority) is restored; the finished record gets it back.
        size_t pathStart = m_result.m_hostEnd + m_result.m_portTextLength;
        if (m_output.size() > pathStart + 2 && m_output[pathStart] == '/' && m_output[pathStart + 1] == '.' && m_output[pathStart + 2] == '/') {
            m_output.remove(pathStart + 1, 2);
            auto lower = [](uint32_t offset) { return offset >= 2 ? offset - 2 : 0; };
            m_result.m_lastSegmentBegin = lower(m_result.m_lastSegmentBegin);
            m_result.m_pathEnd = lower(m_result.m_pathEnd);
            m_result.m_queryEnd = lower(m_result.m_queryEnd);
        }
    }
}

template<typename DivergenceCharacterType, typename TextCharacterType>
IPv4Outcome URLTextParser::readIPv4Address(const URLInputIterator<DivergenceCharacterType>& hostStart, std::span<const TextCharacterType> text)
{
    using namespace URLParserDetail;
    size_t length = text.size();

    // The canonical dotted quad, read in one pass.
    {
        uint32_t address = 0;
        size_t i = 0;
        unsigned parts = 0;
        bool canonical = true;
        while (canonical && parts < 4) {
            if (i == length || !isDigit(text[i])) {
                canonical = false;
                break;
            }
            unsigned value = text[i++] - '0';
            if (value) {
                for (unsigned digits = 1; digits < 3 && i < length && isDigit(text[i]); ++digits)
                    value = value * 10 + (text[i++] - '0');
            }
            if (value > 255 || (i < length && isDigit(text[i]))) {
                canonical = false;
                break;
            }
            address = (address << 8) | value;
            ++parts;
            if (parts < 4) {
                if (i == length || text[i] != '.') {
                    canonical = false;
                    break;
                }
                ++i;
            }
        }
        if (canonical && i == length)
            return IPv4Outcome::address(address);
    }

    size_t i = 0;
    bool diverges = false;
    auto skipTabs = [&] {
        while (i < length && isTabOrNewline(text[i])) {
            diverges = true;
            ++i;
        }
    };
    skipTabs();
    if (i == length || text[i] == '.')
        return IPv4Outcome::failure(IPv4Outcome::notIPv4);

    uint64_t parts[4] = { 0, 0, 0, 0 };
    unsigned count = 0;
    bool overflow = false;
    while (true) {
        if (count == 4)
            return IPv4Outcome::failure(IPv4Outcome::notIPv4);
        skipTabs();
        if (i == length || text[i] == '.')
            return IPv4Outcome::failure(IPv4Outcome::notIPv4);
        unsigned radix = 10;
        uint64_t value = 0;
        if (text[i] == '0') {
            size_t next = i + 1;
            while (next < length && isTabOrNewline(text[next]))
                ++next;
            if (next < length && (text[next] == 'x' || text[next] == 'X')) {
                radix = 16;
                if (next != i + 1)
                    diverges = true;
                i = next + 1;
            } else if (next < length && text[next] != '.') {
                radix = 8;
                i = i + 1;
            } else
                i = i + 1;
        } else if (!isDigit(text[i]))
            return IPv4Outcome::failure(IPv4Outcome::notIPv4);
        while (i < length && text[i] != '.') {
            char32_t c = text[i];
            if (isTabOrNewline(c)) {
                diverges = true;
                ++i;
                continue;
            }
            unsigned digit;
            if (radix == 16) {
                if (!isHexDigit(c))
                    return IPv4Outcome::failure(IPv4Outcome::notIPv4);
                digit = hexValue(c);
            } else {
                if (!isDigit(c) || c - '0' >= radix)
                    return IPv4Outcome::failure(IPv4Outcome::notIPv4);
                digit = c - '0';
            }
            value = value * radix + digit;
            if (value > 0xFFFFFFFFu) {
                overflow = true;
                value = 0x100000000u;
            }
            ++i;
        }
        if (radix != 10)
            diverges = true;
        parts[count++] = value;
        if (i == length)
            break;
        ++i; // the '.'
        skipTabs();
        if (i == length) {
            // A trailing dot is dropped.
            diverges = true;
            break;
        }
        if (text[i] == '.')
            return IPv4Outcome::failure(IPv4Outcome::notIPv4);
    }

    if (overflow)
        return IPv4Outcome::failure(IPv4Outcome::invalidIPv4);
    for (unsigned k = 0; k + 1 < count; ++k) {
        if (parts[k] > 255)
            return IPv4Outcome::failure(IPv4Outcome::invalidIPv4);
    }
    static constexpr uint64_t powersOf256[5] = { 1, 256, 65536, 16777216, 4294967296 };
    uint64_t last = parts[count - 1];
    if (last >= powersOf256[5 - count])
        return IPv4Outcome::failure(IPv4Outcome::invalidIPv4);
    uint64_t address = last;
    for (unsigned k = 0; k + 1 < count; ++k)
        address += parts[k] * powersOf256[3 - k];
    if (count != 4)
        diverges = true;
    if (diverges)
        divergeOutputIfNeeded(hostStart);
    return IPv4Outcome::address(static_cast<uint32_t>(address));
}

template<typename DivergenceCharacterType, typename TextCharacterType>
std::optional<IPv6Pieces> URLTextParser::readIPv6Address(const URLInputIterator<DivergenceCharacterType>& hostStart, std::span<const TextCharacterType> text)
{
    using namespace URLParserDetail;
    IPv6Pieces pieces {};
    size_t length = text.size();
    size_t i = 0;
    unsigned pieceIndex = 0;
    int compress = -1;
    bool diverges = false;

    if (!length)
        return std::nullopt;
    if (text[0] == ':') {
        if (length < 2 || text[1] != ':')
            return std::nullopt;
        i = 2;
        pieceIndex = 1;
        compress = 1;
    }

    // An IPv4 tail: four decimal numbers 0-255 without leading zeros,
    // separated by single dots, ending the text.
    auto readIPv4Tail = [&](size_t start, uint32_t& address) {
        size_t j = start;
        address = 0;
        for (unsigned part = 0; part < 4; ++part) {
            if (j == length || !isDigit(text[j]))
                return false;
            unsigned value = text[j++] - '0';
            if (value) {
                while (j < length && isDigit(text[j])) {
                    value = value * 10 + (text[j++] - '0');
                    if (value > 255)
                        return false;
                }
            } else if (j < length && isDigit(text[j]))
                return false;
            address = (address << 8) | value;
            if (part < 3) {
                if (j == length || text[j] != '.')
                    return false;
                ++j;
            }
        }
        return j == length;
    };

    while (i < length) {
        if (pieceIndex == 8)
            return std::nullopt;
        if (text[i] == ':') {
            if (compress != -1)
                return std::nullopt;
            ++i;
            ++pieceIndex;
            compress = pieceIndex;
            if (pieceIndex >= 2 && !pieces[pieceIndex - 2])
                diverges = true;
            continue;
        }
        if (pieceIndex == 6 || (pieceIndex < 6 && compress != -1)) {
            uint32_t address;
            if (readIPv4Tail(i, address)) {
                if (compress != -1 && pieceIndex == 5)
                    return std::nullopt;
                diverges = true;
                pieces[pieceIndex++] = address >> 16;
                pieces[pieceIndex++] = address & 0xFFFF;
                i = length;
                break;
            }
        }
        unsigned value = 0;
        unsigned digits = 0;
        bool leadingZero = i < length && text[i] == '0';
        while (digits < 4 && i < length && isHexDigit(text[i])) {
            if (text[i] >= 'A' && text[i] <= 'F')
                diverges = true;
            value = value * 16 + hexValue(text[i]);
            ++i;
            ++digits;
        }
        if (value && leadingZero)
            diverges = true;
        if (!value && (digits > 1 || (compress != -1 && static_cast<unsigned>(compress) == pieceIndex)))
            diverges = true;
        pieces[pieceIndex++] = value;
        if (i == length)
            break;
        if (pieceIndex == 8 || text[i] != ':')
            return std::nullopt;
        ++i;
        if (i == length) {
            // A lone ':' ending the text is dropped.
            diverges = true;
            break;
        }
    }

    if (compress != -1) {
        unsigned swaps = pieceIndex - compress;
        unsigned index = 7;
        while (index && swaps) {
            std::swap(pieces[index], pieces[compress + swaps - 1]);
            --index;
            --swaps;
        }
    } else if (pieceIndex != 8)
        return std::nullopt;

    int runStart = -1;
    unsigned runLength = 1;
    for (unsigned start = 0; start < 8;) {
        if (pieces[start]) {
            ++start;
            continue;
        }
        unsigned end = start;
        while (end < 8 && !pieces[end])
            ++end;
        if (end - start > runLength) {
            runStart = start;
            runLength = end - start;
        }
        start = end;
    }
    bool hasRun = runStart != -1;
    bool hadCompression = compress != -1;
    if (hasRun != hadCompression || (hasRun && runStart != compress - 1))
        diverges = true;
    if (diverges)
        divergeOutputIfNeeded(hostStart);
    return pieces;
}

} // namespace KTL
