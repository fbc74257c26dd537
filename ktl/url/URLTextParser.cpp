#include "ktl/url/URLTextParser.h"

#include "ktl/text/StringConcatenate.h"
#include "ktl/text/unicode/Unicode.h"
#include "ktl/url/URLTextParserInlines.h"

#include <cstdlib>
#include <unicode/uidna.h>

namespace KTL {

using namespace URLParserDetail;

URLTextParser::URLTextParser(URL& result, String&& input)
    : m_result(result)
    , m_input(std::move(input))
{
    if (!m_input.isNull())
        m_inputStart = m_input.is8Bit() ? static_cast<const void*>(m_input.span8().data()) : static_cast<const void*>(m_input.span16().data());
}

void URLTextParser::appendToOutput(const char* text)
{
    if (!m_outputDiverged)
        return;
    m_output.append(reinterpret_cast<const LChar*>(text), strlen(text));
}

void URLTextParser::appendPercentEncodedByte(LChar byte)
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    ASSERT(m_outputDiverged);
    size_t size = m_output.size();
    if (m_output.capacity() - size < 3)
        m_output.expandCapacity(size + 3);
    m_output.grow(size + 3);
    LChar* destination = m_output.data() + size;
    destination[0] = '%';
    destination[1] = hexDigits[byte >> 4];
    destination[2] = hexDigits[byte & 0xF];
}

void URLTextParser::appendLeadingCharacters(const String& string, unsigned length)
{
    if (string.isNull()) {
        RELEASE_ASSERT(!length);
        return;
    }
    RELEASE_ASSERT(length <= string.length());
    if (!m_outputDiverged)
        return;
    if (string.is8Bit())
        appendRun(string.span8().data(), string.span8().data() + length);
    else
        appendRun(string.span16().data(), string.span16().data() + length);
}

void URLTextParser::shortenPath()
{
    ASSERT(m_outputDiverged);
    unsigned pathStart = m_result.m_hostEnd + m_result.m_portTextLength;
    unsigned segmentBegin = m_result.m_lastSegmentBegin;
    if (segmentBegin > pathStart + 1) {
        unsigned p = segmentBegin - 1;
        if (m_output.at(p) == '/')
            --p;
        while (p > pathStart && m_output.at(p) != '/')
            --p;
        unsigned newBegin = p + 1;
        bool keepsDriveLetter = false;
        if (m_schemeIsFile && p == pathStart && newBegin < segmentBegin) {
            RELEASE_ASSERT(segmentBegin <= m_output.size());
            URLInputIterator<LChar> segment { m_output.data() + newBegin, segmentBegin - newBegin };
            keepsDriveLetter = startsWithWindowsDriveLetter(segment);
        }
        if (!keepsDriveLetter)
            m_result.m_lastSegmentBegin = newBegin;
    }
    RELEASE_ASSERT(m_result.m_lastSegmentBegin <= m_output.size());
    m_output.shrink(m_result.m_lastSegmentBegin);
}

void URLTextParser::fail()
{
    m_result.clearFlagsAndOffsets();
    m_result.m_text = std::move(m_input);
}

bool URLTextParser::takeDriveLetterFromBase(const URL& base)
{
    if (!base.protocolIs("file"_s))
        return false;
    RELEASE_ASSERT(!base.m_text.isNull());
    unsigned start = base.m_hostEnd + base.m_portTextLength + 1;
    RELEASE_ASSERT(start <= base.m_text.length());
    size_t left = base.m_text.length() - start;
    if (base.m_text.is8Bit()) {
        URLInputIterator<LChar> iterator { base.m_text.span8().data() + start, left };
        if (!startsWithWindowsDriveLetter(iterator))
            return false;
        appendDriveLetter(iterator);
    } else {
        URLInputIterator<UChar> iterator { base.m_text.span16().data() + start, left };
        if (!startsWithWindowsDriveLetter(iterator))
            return false;
        appendDriveLetter(iterator);
    }
    return true;
}

void URLTextParser::insertDotSlash()
{
    unsigned pathStart = m_result.m_hostEnd + m_result.m_portTextLength;
    StringView text(m_result.m_text);
    RELEASE_ASSERT(pathStart < text.length());
    String result = tryMakeString(text.substring(0, pathStart + 1), "./"_s, text.substring(pathStart + 1, text.length()));
    RELEASE_ASSERT(!result.isNull());
    m_result.m_text = std::move(result);
    m_result.m_lastSegmentBegin += 2;
    m_result.m_pathEnd += 2;
    m_result.m_queryEnd += 2;
}

void URLTextParser::appendNumber(uint32_t value)
{
    char digits[10];
    unsigned count = 0;
    do {
        digits[count++] = '0' + value % 10;
        value /= 10;
    } while (value);
    while (count)
        m_output.append(static_cast<LChar>(digits[--count]));
}

void URLTextParser::appendIPv4Address(uint32_t address)
{
    if (!m_outputDiverged)
        return;
    for (int shift = 24; shift >= 0; shift -= 8) {
        appendNumber((address >> shift) & 0xFF);
        if (shift)
            m_output.append('.');
    }
}

void URLTextParser::appendIPv6Piece(uint16_t piece)
{
    if (!m_outputDiverged)
        return;
    static constexpr char hexDigits[] = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned digit = (piece >> shift) & 0xF;
        if (!digit && !started && shift)
            continue;
        started = true;
        m_output.append(static_cast<LChar>(hexDigits[digit]));
    }
}

void URLTextParser::appendIPv6Address(const IPv6Pieces& pieces)
{
    if (!m_outputDiverged)
        return;
    // The first longest run of two or more zero pieces is written "::".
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
    m_output.append('[');
    for (unsigned index = 0; index < 8;) {
        if (static_cast<int>(index) == runStart) {
            m_output.append(':');
            if (!index)
                m_output.append(':');
            index += runLength;
            continue;
        }
        appendIPv6Piece(pieces[index]);
        if (index < 7)
            m_output.append(':');
        ++index;
    }
    m_output.append(']');
}

bool isSpecialSchemeName(StringView scheme)
{
    switch (scheme.length()) {
    case 2:
        return equal(scheme, "ws"_s);
    case 3:
        return equal(scheme, "wss"_s) || equal(scheme, "ftp"_s);
    case 4:
        return equal(scheme, "http"_s) || equal(scheme, "file"_s);
    case 5:
        return equal(scheme, "https"_s);
    default:
        return false;
    }
}

std::optional<uint16_t> defaultPortForSpecialScheme(StringView scheme)
{
    switch (scheme.length()) {
    case 2:
        if (equal(scheme, "ws"_s))
            return 80;
        break;
    case 3:
        if (equal(scheme, "wss"_s))
            return 443;
        if (equal(scheme, "ftp"_s))
            return 21;
        break;
    case 4:
        if (equal(scheme, "http"_s))
            return 80;
        break;
    case 5:
        if (equal(scheme, "https"_s))
            return 443;
        break;
    default:
        break;
    }
    return std::nullopt;
}

bool lastLabelIsNumeric(StringView host)
{
    unsigned length = host.length();
    if (!length)
        return false;
    auto findDotBefore = [&](unsigned end) -> int {
        for (unsigned i = end; i--;) {
            if (host[i] == '.')
                return static_cast<int>(i);
        }
        return -1;
    };
    int lastDot = findDotBefore(length);
    unsigned labelStart;
    unsigned labelEnd;
    if (lastDot < 0) {
        labelStart = 0;
        labelEnd = length;
    } else if (static_cast<unsigned>(lastDot) == length - 1) {
        int previous = findDotBefore(length - 1);
        labelStart = previous < 0 ? 0 : previous + 1;
        labelEnd = length - 1;
    } else {
        labelStart = lastDot + 1;
        labelEnd = length;
    }
    if (labelStart >= labelEnd)
        return false;
    StringView label = host.substring(labelStart, labelEnd - labelStart);
    if (!isASCIIDigit(label[0]))
        return false;
    if (label.length() == 1)
        return true;
    if (label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
        for (unsigned i = 2; i < label.length(); ++i) {
            if (!isHexDigit(label[i]))
                return false;
        }
        return true;
    }
    for (unsigned i = 0; i < label.length(); ++i) {
        if (!isASCIIDigit(label[i]))
            return false;
    }
    return true;
}

bool charactersAreAllASCII(std::span<const LChar> bytes)
{
    return Unicode::isASCII(bytes);
}

bool hasForbiddenDomainCodePoint(std::span<const LChar> domain)
{
    // Skip what cannot matter first; the rest is tested byte by byte.
    size_t i = 0;
    while (i < domain.size() && !(urlCharacterFlags[domain[i]] & (AuthorityStop | DomainScanStop)))
        ++i;
    for (; i < domain.size(); ++i) {
        if (urlCharacterClasses[domain[i]] & ForbiddenDomain)
            return true;
    }
    return false;
}

const UIDNA* createUTS46Processor()
{
    static const UIDNA* processor = [] {
        UErrorCode status = U_ZERO_ERROR;
        // Bidi and CONTEXTJ checks, nontransitional processing both ways;
        // the STD3 rules are left to the forbidden-code-point check.
        UIDNA* created = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
        if (U_FAILURE(status))
            abort();
        RELEASE_ASSERT(created);
        return created;
    }();
    return processor;
}

namespace URLParserDetail {

// A host's last label (one trailing '.' ignored) made only of 0-9, a-f, A-F,
// x and X and starting with a digit: the host may be an IPv4 address.
template<typename CharacterType>
bool lastLabelMayBeIPv4(std::span<const CharacterType> host)
{
    size_t end = host.size();
    if (!end)
        return false;
    if (host[end - 1] == '.')
        --end;
    size_t begin = end;
    while (begin && (urlFlagsOf(host[begin - 1]) & IPv4Char))
        --begin;
    if (begin == end || (begin && host[begin - 1] != '.'))
        return false;
    return isDigit(host[begin]);
}

// Four decimal parts 0-255 without leading zeros, separated by single dots.
template<typename CharacterType>
bool isCanonicalDottedQuad(std::span<const CharacterType> host)
{
    size_t i = 0;
    for (unsigned part = 0; part < 4; ++part) {
        if (i == host.size() || !isDigit(host[i]))
            return false;
        unsigned value = host[i++] - '0';
        unsigned digits = 1;
        while (i < host.size() && isDigit(host[i])) {
            if (!value || ++digits > 3)
                return false;
            value = value * 10 + (host[i++] - '0');
        }
        if (value > 255)
            return false;
        if (part < 3) {
            if (i == host.size() || host[i] != '.')
                return false;
            ++i;
        }
    }
    return i == host.size();
}

template<typename CharacterType>
ALWAYS_INLINE bool startsWithHTTP(const CharacterType* characters)
{
    if constexpr (sizeof(CharacterType) == 1) {
        uint32_t word;
        memcpy(&word, characters, 4);
        return word == ('h' | ('t' << 8) | ('t' << 16) | (uint32_t('p') << 24));
    } else {
        uint64_t word;
        memcpy(&word, characters, 8);
        return word == ('h' | (uint64_t('t') << 16) | (uint64_t('t') << 32) | (uint64_t('p') << 48));
    }
}

template<typename CharacterType>
SchemeKind specialSchemeKind(const CharacterType* scheme, size_t length)
{
    auto is = [&](const char* name) {
        if (strlen(name) != length)
            return false;
        for (size_t i = 0; i < length; ++i) {
            if (scheme[i] != static_cast<CharacterType>(name[i]))
                return false;
        }
        return true;
    };
    if (is("http"))
        return SchemeKind::HTTP;
    if (is("https"))
        return SchemeKind::HTTPS;
    if (is("ws"))
        return SchemeKind::WS;
    if (is("wss"))
        return SchemeKind::WSS;
    if (is("ftp"))
        return SchemeKind::FTP;
    if (is("file"))
        return SchemeKind::File;
    return SchemeKind::NotSpecial;
}

// Whether a dot segment ('.', "%2e" or "%2E", twice for "..", TAB, LF and CR
// ignored, then '/', '\', '?', '#' or the end) starts here: 0 none, 1 single,
// 2 double.
template<typename CharacterType>
unsigned dotSegmentAt(URLInputIterator<CharacterType> iterator)
{
    auto advanceQuietly = [](URLInputIterator<CharacterType>& it) {
        stepCodePoint(it);
        while (!it.atEnd() && isTabOrNewline(*it))
            it.step();
    };
    auto takeDot = [&](URLInputIterator<CharacterType>& it) {
        if (it.atEnd())
            return false;
        if (*it == '.') {
            advanceQuietly(it);
            return true;
        }
        if (*it != '%')
            return false;
        URLInputIterator<CharacterType> look = it;
        advanceQuietly(look);
        if (look.atEnd() || *look != '2')
            return false;
        advanceQuietly(look);
        if (look.atEnd() || (*look != 'e' && *look != 'E'))
            return false;
        advanceQuietly(look);
        it = look;
        return true;
    };
    auto ends = [](const URLInputIterator<CharacterType>& it) {
        return it.atEnd() || *it == '/' || *it == '\\' || *it == '?' || *it == '#';
    };
    if (!takeDot(iterator))
        return 0;
    if (ends(iterator))
        return 1;
    if (!takeDot(iterator))
        return 0;
    return ends(iterator) ? 2 : 0;
}

} // namespace URLParserDetail

template<typename CharacterType>
bool URLTextParser::baseFilePathApplies(URLInputIterator<CharacterType> iterator)
{
    auto skip = [&](bool diverge) {
        while (!iterator.atEnd() && isTabOrNewline(*iterator)) {
            if (diverge)
                divergeOutputIfNeeded(iterator);
            iterator.step();
        }
    };
    skip(false);
    if (iterator.atEnd() || !isASCIIAlpha(codePointAt(iterator)))
        return true;
    URLInputIterator<CharacterType> letter = iterator;
    iterator.step();
    skip(false);
    if (iterator.atEnd() || (*iterator != ':' && *iterator != '|'))
        return true;
    iterator.step();
    skip(false);
    if (!iterator.atEnd() && *iterator != '/' && *iterator != '\\' && *iterator != '?' && *iterator != '#')
        return true;
    // A drive letter: step over it again, now dropping what lies between.
    iterator = letter;
    iterator.step();
    skip(true);
    iterator.step();
    skip(true);
    // A drive letter that ends the input keeps the base's path.
    return iterator.atEnd();
}

template<typename CharacterType>
void URLTextParser::skipSingleDotSegment(URLInputIterator<CharacterType>& iterator)
{
    if (*iterator == '.')
        advance(iterator);
    else {
        advance(iterator); // '%'
        advance(iterator); // '2'
        advance(iterator); // 'e' or 'E'
    }
    if (!iterator.atEnd() && (*iterator == '/' || *iterator == '\\'))
        advance(iterator);
}

template<typename CharacterType>
void URLTextParser::skipDoubleDotSegment(URLInputIterator<CharacterType>& iterator)
{
    if (*iterator == '.')
        advance(iterator);
    else {
        advance(iterator);
        advance(iterator);
        advance(iterator);
    }
    skipSingleDotSegment(iterator);
}

template<typename CharacterType>
void URLTextParser::encodeQueryInCharset(const Vector<UChar, 0>& units, const QueryTextEncoding& encoding, URLInputIterator<CharacterType> iterator)
{
    Vector<LChar, 0> bytes = encoding.encode(StringView(units.span()));
    if (bytes.isEmpty() != iterator.atEnd()) {
        divergeOutputIfNeeded(iterator);
        return;
    }
    auto mustEncode = [&](LChar byte) { return (urlCharacterClasses[byte] & QuerySet) || (m_schemeIsSpecial && byte == '\''); };
    size_t i = 0;
    while (i < bytes.size() && !iterator.atEnd() && codePointAt(iterator) == bytes[i] && !mustEncode(bytes[i])) {
        appendToOutput(bytes[i]);
        ++i;
        stepCodePoint(iterator);
    }
    if (i < bytes.size())
        divergeOutputIfNeeded(iterator);
    while (!iterator.atEnd() && isTabOrNewline(*iterator))
        iterator.step();
    for (; i < bytes.size(); ++i) {
        if (mustEncode(bytes[i]))
            appendPercentEncodedByte(bytes[i]);
        else
            appendToOutput(bytes[i]);
    }
}

template<typename CharacterType>
bool URLTextParser::hostIsTakenUnchanged(URLInputIterator<CharacterType> host) const
{
    if (host.atEnd())
        return !m_schemeIsSpecial;
    uint16_t stop = m_schemeIsSpecial ? HostNeedsWork : HostFastPathStop;
    for (size_t i = 0; i < host.remaining; ++i) {
        CharacterType c = host[i];
        if ((urlFlagsOf(c) & stop) || c == '@' || (!m_schemeIsSpecial && c == '\\'))
            return false;
    }
    if (m_schemeIsSpecial && lastLabelMayBeIPv4(std::span<const CharacterType>(host.position, host.remaining)))
        return false;
    return true;
}

bool URLTextParser::writtenHostLastLabelIsNumeric() const
{
    unsigned start = m_result.hostStart();
    unsigned end = m_result.m_hostEnd;
    if (m_outputDiverged) {
        end = std::min<unsigned>(end, m_output.size());
        start = std::min(start, end);
        return lastLabelIsNumeric(StringView(std::span<const LChar>(m_output.data() + start, end - start)));
    }
    StringView input(m_input);
    end = std::min(end, input.length());
    start = std::min(start, end);
    return lastLabelIsNumeric(input.substring(start, end - start));
}

template<typename CharacterType>
std::optional<Vector<LChar, 2048>> URLTextParser::toASCIIDomain(StringView domain, const URLInputIterator<CharacterType>& hostStart)
{
    Vector<LChar, 2048> result;
    bool ascii = domain.is8Bit() ? Unicode::isASCII(domain.span8()) : Unicode::isASCII(domain.span16());
    if (ascii) {
        // ASCII domains are only lowered: no "xn--" check, no length limit.
        result.grow(domain.length());
        bool sawUpper = false;
        for (unsigned i = 0; i < domain.length(); ++i) {
            UChar c = domain[i];
            if (c >= 'A' && c <= 'Z') {
                sawUpper = true;
                c += 0x20;
            }
            result[i] = static_cast<LChar>(c);
        }
        if (sawUpper)
            divergeOutputIfNeeded(hostStart);
        return result;
    }

    Vector<UChar, 32> widened;
    std::span<const UChar> source;
    if (domain.is8Bit()) {
        widened.grow(domain.length());
        domain.getCharacters16(widened.mutableSpan());
        source = widened.span();
    } else
        source = domain.span16();

    static constexpr int32_t capacity = 2048;
    UChar destination[capacity];
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = uidna_nameToASCII(createUTS46Processor(), source.data(), static_cast<int32_t>(source.size()), destination, capacity, &info, &status);
    // Empty labels, lengths and hyphen placement are let through; any other
    // error gives no domain.
    if (U_FAILURE(status) || info.errors > 0x3F || length <= 0)
        return std::nullopt;
    result.grow(length);
    for (int32_t i = 0; i < length; ++i)
        result[i] = static_cast<LChar>(destination[i]);
    if (!m_outputDiverged && !equal(StringView(result.span()), domain))
        divergeOutput(hostStart);
    return result;
}

template<typename CharacterType>
Vector<LChar, 2048> URLTextParser::decodePercentBytes(std::span<const LChar> input, const URLInputIterator<CharacterType>& hostStart)
{
    Vector<LChar, 2048> output;
    output.grow(input.size());
    size_t written = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '%' && i + 2 < input.size() && isHexDigit(input[i + 1]) && isHexDigit(input[i + 2])) {
            divergeOutputIfNeeded(hostStart);
            output[written++] = static_cast<LChar>(hexValue(input[i + 1]) * 16 + hexValue(input[i + 2]));
            i += 2;
            continue;
        }
        output[written++] = input[i];
    }
    output.shrink(written);
    return output;
}

template<typename CharacterType>
bool URLTextParser::consumePort(URLInputIterator<CharacterType> iterator)
{
    if (m_schemeIsFile)
        return false;
    URLInputIterator<CharacterType> colon = iterator;
    iterator.step();
    while (!iterator.atEnd() && isTabOrNewline(*iterator)) {
        divergeOutputIfNeeded(colon);
        iterator.step();
    }
    if (iterator.atEnd()) {
        // An empty port goes with its ':'.
        divergeOutputIfNeeded(colon);
        m_result.m_portTextLength = 0;
        return true;
    }
    uint32_t value = 0;
    unsigned digits = 0;
    bool leadingZero = false;
    for (; !iterator.atEnd(); iterator.step()) {
        CharacterType c = *iterator;
        if (isTabOrNewline(c)) {
            divergeOutputIfNeeded(colon);
            continue;
        }
        if (!isDigit(c))
            return false;
        if (!digits)
            leadingZero = c == '0';
        ++digits;
        value = value * 10 + (c - '0');
        if (value > 65535)
            return false;
    }
    if ((value && leadingZero) || (!value && digits > 1))
        divergeOutputIfNeeded(colon);

    std::optional<uint16_t> defaultPort;
    if (m_outputDiverged)
        defaultPort = defaultPortForSpecialScheme(StringView(std::span<const LChar>(m_output.data(), std::min<size_t>(m_result.m_schemeLength, m_output.size()))));
    else
        defaultPort = defaultPortForSpecialScheme(StringView(m_input).substring(0, m_result.m_schemeLength));
    if (defaultPort && *defaultPort == value)
        divergeOutputIfNeeded(colon);
    else if (m_outputDiverged) {
        m_output.append(':');
        appendNumber(value);
    }
    unsigned length = currentPosition(iterator) - m_result.m_hostEnd;
    RELEASE_ASSERT(length <= 7);
    m_result.m_portTextLength = length;
    return true;
}

template<typename CharacterType>
bool URLTextParser::consumeHostAndPort(URLInputIterator<CharacterType> iterator)
{
    using Iterator = URLInputIterator<CharacterType>;
    if (iterator.atEnd() || *iterator == ':')
        return false;
    const Iterator hostStart = iterator;

    if (*iterator == '[') {
        if (iterator.remaining == 1)
            return false;
        size_t close = 1;
        bool sawTabs = false;
        while (close < iterator.remaining && iterator[close] != ']') {
            if (isTabOrNewline(iterator[close]))
                sawTabs = true;
            ++close;
        }
        if (close == iterator.remaining || close == 1)
            return false;
        std::optional<IPv6Pieces> pieces;
        if (sawTabs) {
            divergeOutputIfNeeded(hostStart);
            LChar copy[45];
            size_t length = 0;
            for (size_t i = 1; i < close; ++i) {
                CharacterType c = iterator[i];
                if (isTabOrNewline(c))
                    continue;
                if (length == sizeof(copy))
                    return false;
                copy[length++] = c < 0x80 ? static_cast<LChar>(c) : 0xFF;
            }
            pieces = readIPv6Address(hostStart, std::span<const LChar>(copy, length));
        } else
            pieces = readIPv6Address(hostStart, std::span<const CharacterType>(iterator.position + 1, close - 1));
        if (!pieces)
            return false;
        appendIPv6Address(*pieces);
        iterator.step(close);
        advance(iterator);
        m_result.m_hostEnd = currentPosition(iterator);
        if (iterator.atEnd()) {
            m_result.m_portTextLength = 0;
            return true;
        }
        if (*iterator == ':')
            return consumePort(iterator);
        m_result.m_portTextLength = 0;
        return false;
    }

    if (!m_schemeIsSpecial) {
        // An opaque host: C0 controls, DEL and non-ASCII are percent-encoded.
        while (!iterator.atEnd() && *iterator != ':') {
            char32_t c = codePointAt(iterator);
            if (isTabOrNewline(c)) {
                divergeOutputIfNeeded(iterator);
                iterator.step();
                continue;
            }
            if (c < 0x80 && (urlCharacterClasses[c] & ForbiddenHost))
                return false;
            appendPercentEncodedCodePoint(iterator, PercentEncodeSet::C0Control);
            stepCodePoint(iterator);
        }
        m_result.m_hostEnd = currentPosition(iterator);
        if (!iterator.atEnd())
            return consumePort(iterator);
        m_result.m_portTextLength = 0;
        return true;
    }

    // The host's text runs to the first ':'.
    size_t hostLength = 0;
    while (hostLength < iterator.remaining && iterator[hostLength] != ':')
        ++hostLength;
    std::span<const CharacterType> host(iterator.position, hostLength);
    Iterator hostEnd = iterator;
    hostEnd.step(hostLength);

    if (!m_hostNeedsDecoding) {
        bool sawTabs = false;
        bool sawUpper = false;
        for (CharacterType c : host) {
            uint16_t flags = urlFlagsOf(c);
            if (isTabOrNewline(c))
                sawTabs = true;
            else if (flags & (AuthorityStop | DomainScanStop))
                return false;
            else if (c >= 'A' && c <= 'Z')
                sawUpper = true;
        }
        bool numericDuty = false;
        if (sawTabs || lastLabelMayBeIPv4(host)) {
            IPv4Outcome outcome = readIPv4Address(hostStart, host);
            if (outcome.hasAddress) {
                appendIPv4Address(outcome.value);
                iterator = hostEnd;
                m_result.m_hostEnd = currentPosition(iterator);
                goto port;
            }
            if (outcome.is(IPv4Outcome::invalidIPv4))
                return false;
            numericDuty = true;
        }
        {
            unsigned written = 0;
            if (sawTabs || sawUpper) {
                for (; !iterator.atEnd() && iterator.position != hostEnd.position; iterator.step()) {
                    CharacterType c = *iterator;
                    if (isTabOrNewline(c)) {
                        divergeOutputIfNeeded(iterator);
                        continue;
                    }
                    if (c >= 'A' && c <= 'Z') {
                        divergeOutputIfNeeded(iterator);
                        c += 0x20;
                    }
                    appendToOutput(static_cast<LChar>(c));
                    ++written;
                }
            } else {
                appendRun(host.data(), host.data() + host.size());
                written = host.size();
                iterator = hostEnd;
            }
            // Tabs alone are no host.
            if (!written)
                return false;
            m_result.m_hostEnd = currentPosition(iterator);
            if (numericDuty && writtenHostLastLabelIsNumeric())
                return false;
        }
    port:
        if (!iterator.atEnd())
            return consumePort(iterator);
        m_result.m_portTextLength = 0;
        return true;
    }

    bool sawPercent = false;
    bool sawTabs = false;
    bool sawNonASCII = false;
    for (CharacterType c : host) {
        if (c == '%')
            sawPercent = true;
        else if (isTabOrNewline(c))
            sawTabs = true;
        else if (c >= 0x80)
            sawNonASCII = true;
    }
    iterator = hostEnd;
    if (sawTabs || sawNonASCII)
        divergeOutputIfNeeded(hostStart);

    std::optional<Vector<LChar, 2048>> domain;
    if (sawPercent && (sawTabs || sawNonASCII)) {
        Vector<LChar, 2048> utf8;
        Iterator walk = hostStart.until(hostEnd.position);
        while (!walk.atEnd()) {
            char32_t c = codePointAt(walk);
            stepCodePoint(walk);
            if (isTabOrNewline(c))
                continue;
            if (c < 0x80)
                utf8.append(static_cast<LChar>(c));
            else if (c < 0x800) {
                utf8.append(static_cast<LChar>(0xC0 | (c >> 6)));
                utf8.append(static_cast<LChar>(0x80 | (c & 0x3F)));
            } else if (c >= 0xD800 && c <= 0xDFFF)
                return false;
            else if (c < 0x10000) {
                utf8.append(static_cast<LChar>(0xE0 | (c >> 12)));
                utf8.append(static_cast<LChar>(0x80 | ((c >> 6) & 0x3F)));
                utf8.append(static_cast<LChar>(0x80 | (c & 0x3F)));
            } else {
                utf8.append(static_cast<LChar>(0xF0 | (c >> 18)));
                utf8.append(static_cast<LChar>(0x80 | ((c >> 12) & 0x3F)));
                utf8.append(static_cast<LChar>(0x80 | ((c >> 6) & 0x3F)));
                utf8.append(static_cast<LChar>(0x80 | (c & 0x3F)));
            }
        }
        Vector<LChar, 2048> decoded = decodePercentBytes(utf8.span(), hostStart);
        if (charactersAreAllASCII(decoded.span()))
            domain = toASCIIDomain(StringView(decoded.span()), hostStart);
        else {
            String text = String::fromUTF8(decoded.span());
            if (text.isNull())
                return false;
            divergeOutputIfNeeded(hostStart);
            domain = toASCIIDomain(StringView(text), hostStart);
        }
    } else if (sawPercent) {
        // ASCII with escapes: decoded and lowered in one pass.
        Vector<LChar, 2048> decoded;
        decoded.grow(host.size());
        size_t written = 0;
        bool decodedSomething = false;
        bool decodedNonASCII = false;
        bool sawUpper = false;
        for (size_t i = 0; i < host.size(); ++i) {
            LChar c = static_cast<LChar>(host[i]);
            if (c == '%' && i + 2 < host.size() && isHexDigit(host[i + 1]) && isHexDigit(host[i + 2])) {
                c = static_cast<LChar>(hexValue(host[i + 1]) * 16 + hexValue(host[i + 2]));
                decodedSomething = true;
                if (c >= 0x80)
                    decodedNonASCII = true;
                i += 2;
            }
            if (c >= 'A' && c <= 'Z') {
                sawUpper = true;
                c += 0x20;
            }
            decoded[written++] = c;
        }
        decoded.shrink(written);
        if (decodedNonASCII) {
            Vector<LChar, 2048> raw;
            raw.grow(host.size());
            for (size_t i = 0; i < host.size(); ++i)
                raw[i] = static_cast<LChar>(host[i]);
            Vector<LChar, 2048> bytes = decodePercentBytes(raw.span(), hostStart);
            String text = String::fromUTF8(bytes.span());
            if (text.isNull())
                return false;
            divergeOutputIfNeeded(hostStart);
            domain = toASCIIDomain(StringView(text), hostStart);
        } else {
            if (decodedSomething || sawUpper)
                divergeOutputIfNeeded(hostStart);
            domain = std::move(decoded);
        }
    } else if constexpr (sizeof(CharacterType) == 2) {
        for (CharacterType c : host) {
            if (c >= 0xD800) {
                if (!Unicode::validateUTF16(host))
                    return false;
                break;
            }
        }
        if (sawTabs) {
            Vector<UChar, 256> copy;
            for (CharacterType c : host) {
                if (!isTabOrNewline(c))
                    copy.append(c);
            }
            domain = toASCIIDomain(StringView(copy.span()), hostStart);
        } else
            domain = toASCIIDomain(StringView(host), hostStart);
    } else {
        Vector<UChar, 256> widened;
        for (CharacterType c : host) {
            if (!isTabOrNewline(c))
                widened.append(c);
        }
        domain = toASCIIDomain(StringView(widened.span()), hostStart);
    }

    if (!domain || domain->isEmpty() || hasForbiddenDomainCodePoint(domain->span()))
        return false;
    bool numericDuty = false;
    if (lastLabelMayBeIPv4(domain->span())) {
        IPv4Outcome outcome = readIPv4Address(hostStart, domain->span());
        if (outcome.is(IPv4Outcome::invalidIPv4))
            return false;
        if (outcome.hasAddress)
            appendIPv4Address(outcome.value);
        else
            numericDuty = true;
    }
    if (!numericDuty && lastLabelMayBeIPv4(domain->span())) {
        // The address is written.
    } else if (m_outputDiverged)
        m_output.append(domain->data(), domain->size());
    m_result.m_hostEnd = currentPosition(iterator);
    if (numericDuty && writtenHostLastLabelIsNumeric())
        return false;
    if (!iterator.atEnd())
        return consumePort(iterator);
    m_result.m_portTextLength = 0;
    return true;
}

template<typename CharacterType>
void URLTextParser::parse(std::span<const CharacterType> input, const URL& base, const QueryTextEncoding* encoding)
{
    using Iterator = URLInputIterator<CharacterType>;
    using State = URLParseState;

    bool trimTrailing = true;
    if (encoding == keepTrailingSpaces()) {
        trimTrailing = false;
        encoding = nullptr;
    }

    const Iterator whole { input.data(), input.size() };
    Iterator it = whole;
    bool trimmed = false;
    if (trimTrailing) {
        while (it.remaining && it.position[it.remaining - 1] <= 0x20) {
            --it.remaining;
            trimmed = true;
        }
    }
    while (it.remaining && *it <= 0x20) {
        it.step();
        trimmed = true;
    }
    if (trimmed)
        divergeOutput(whole);
    const Iterator cleaned = it;
    const CharacterType* start = input.data();

    State state = State::SchemeStart;
    bool finished = false;
    Iterator queryStart;
    Vector<UChar, 0> queryUnits;

    auto position = [&] { return currentPosition(it); };
    auto lastOutputIsSlash = [&] {
        if (m_outputDiverged)
            return !m_output.isEmpty() && m_output.last() == '/';
        return it.position > start && it.position[-1] == '/';
    };
    auto baseIsFile = [&] { return base.protocolIs("file"_s); };
    auto startQuery = [&] {
        queryStart = it;
        queryUnits.clear();
        state = encoding ? State::EncodedQuery : State::Query;
    };
    auto setEmptyHostAt = [&](unsigned offset) {
        m_result.m_usernameBegin = offset;
        m_result.m_usernameEnd = offset;
        m_result.m_passwordEnd = offset;
        m_result.m_hostEnd = offset;
        m_result.m_portTextLength = 0;
    };
    // After a host: at the end the path is "/" for a special scheme and
    // empty otherwise; '/' and '\' start the path; '?' and '#' get a '/'
    // before them in a special URL.
    auto afterHost = [&] {
        if (it.atEnd()) {
            unsigned pathEnd = m_result.m_hostEnd + m_result.m_portTextLength;
            if (m_schemeIsSpecial) {
                divergeOutputIfNeeded(it);
                m_output.append('/');
                ++pathEnd;
            }
            m_result.m_lastSegmentBegin = pathEnd;
            m_result.m_pathEnd = pathEnd;
            m_result.m_queryEnd = pathEnd;
            finished = true;
            return;
        }
        if ((*it == '?' || *it == '#') && m_schemeIsSpecial) {
            divergeOutputIfNeeded(it);
            m_output.append('/');
        }
        m_result.m_lastSegmentBegin = position();
        state = State::Path;
    };
    // Copies the base's drive letter, or the input's, after a file URL's
    // empty host; the path then starts after it.
    auto fileSlashWithoutHost = [&] {
        divergeOutputIfNeeded(it);
        if (baseIsFile() && base.hostStart() < base.m_hostEnd) {
            copyBaseURLThrough(base, URLComponent::PortEnd, it, encoding);
            m_output.append('/');
        } else {
            if (baseIsFile()) {
                copyBaseURLThrough(base, URLComponent::Scheme, it, encoding);
                appendToOutput(":///");
            } else
                appendToOutput("//");
            setEmptyHostAt(m_output.size() - 1);
        }
        m_result.m_lastSegmentBegin = m_result.m_hostEnd + 1;
        if (!it.atEnd() && startsWithWindowsDriveLetter(it))
            appendDriveLetter(it);
        else if (takeDriveLetterFromBase(base)) {
            m_output.append('/');
            m_result.m_lastSegmentBegin = m_result.m_hostEnd + 4;
        }
    };

    // Special schemes in their common shapes, without dispatching per code
    // unit. The results are the state machine's.
    if (!m_outputDiverged && !it.atEnd()) {
        SchemeKind kind = SchemeKind::NotSpecial;
        size_t schemeEnd = 0;
        if (it.remaining >= 6 && startsWithHTTP(it.position)) {
            if (it[4] == ':') {
                kind = SchemeKind::HTTP;
                schemeEnd = 4;
            } else if (it[4] == 's' && it[5] == ':') {
                kind = SchemeKind::HTTPS;
                schemeEnd = 5;
            }
        }
        if (kind == SchemeKind::NotSpecial && isASCIILower(*it)) {
            size_t i = 0;
            while (i < it.remaining && (urlFlagsOf(it[i]) & SchemeCharLower))
                ++i;
            if (i < it.remaining && it[i] == ':') {
                kind = specialSchemeKind(it.position, i);
                if (kind == SchemeKind::NotSpecial || kind == SchemeKind::File) {
                    kind = SchemeKind::NotSpecial;
                    it.step(i);
                    state = State::Scheme;
                } else
                    schemeEnd = i;
            }
        }
        if (kind != SchemeKind::NotSpecial) {
            m_result.m_schemeLength = schemeEnd;
            m_result.m_schemeIsHTTPOrHTTPS = kind == SchemeKind::HTTP || kind == SchemeKind::HTTPS;
            m_schemeIsSpecial = true;
            if (kind == SchemeKind::WS || kind == SchemeKind::WSS)
                encoding = nullptr;
            Iterator afterColon = it;
            afterColon.step(schemeEnd + 1);
            auto authorityCanStart = [](CharacterType c) { return c != '#' && c != '/' && c != '?' && c != '@' && c != '\\' && !isTabOrNewline(c); };
            if (afterColon.remaining >= 3 && afterColon[0] == '/' && afterColon[1] == '/' && authorityCanStart(afterColon[2])) {
                Iterator authority = afterColon;
                authority.step(2);
                m_result.m_usernameBegin = currentPosition(authority);
                Iterator scan = authority;
                while (!scan.atEnd() && !(urlFlagsOf(*scan) & (AuthorityStop | HostNeedsWork)))
                    scan.step();
                const CharacterType* hostEndPosition = scan.position;
                bool plain = scan.position != authority.position;
                unsigned portLength = 0;
                if (plain && !scan.atEnd() && *scan == ':') {
                    Iterator port = scan;
                    port.step();
                    uint32_t value = 0;
                    unsigned digits = 0;
                    while (!port.atEnd() && isDigit(*port) && digits < 6) {
                        value = value * 10 + (*port - '0');
                        ++digits;
                        port.step();
                    }
                    bool endsWell = port.atEnd() || *port == '#' || *port == '/' || *port == '?';
                    if (!digits || digits > 5 || !endsWell || (digits > 1 && scan[1] == '0') || value > 65535 || static_cast<int32_t>(value) == defaultPortForSchemeKind[static_cast<unsigned>(kind)])
                        plain = false;
                    else {
                        portLength = digits + 1;
                        scan = port;
                    }
                } else if (plain && !scan.atEnd() && *scan != '#' && *scan != '/' && *scan != '?' && *scan != '\\')
                    plain = false;
                if (plain) {
                    std::span<const CharacterType> host(authority.position, hostEndPosition - authority.position);
                    if (lastLabelMayBeIPv4(host) && !isCanonicalDottedQuad(host))
                        plain = false;
                }
                if (plain) {
                    m_result.m_usernameEnd = m_result.m_usernameBegin;
                    m_result.m_passwordEnd = m_result.m_usernameBegin;
                    m_result.m_hostEnd = static_cast<unsigned>(hostEndPosition - start);
                    m_result.m_portTextLength = portLength;
                    it = scan;
                    if (it.atEnd()) {
                        // The whole input and a '/': made at once.
                        size_t length = input.size();
                        std::span<LChar> characters;
                        String text = StringImpl::createUninitialized(length + 1, characters);
                        for (size_t i = 0; i < length; ++i)
                            characters[i] = static_cast<LChar>(input[i]);
                        characters[length] = '/';
                        m_result.m_text = std::move(text);
                        m_result.m_lastSegmentBegin = length + 1;
                        m_result.m_pathEnd = length + 1;
                        m_result.m_queryEnd = length + 1;
                        m_result.m_valid = 1;
                        return;
                    }
                    afterHost();
                } else {
                    it = authority;
                    state = State::Authority;
                }
            } else {
                it = afterColon;
                StringView scheme = StringView(std::span<const CharacterType>(start, schemeEnd));
                bool sameAsBase = base.m_valid && base.m_schemeLength == schemeEnd && equal(StringView(base.m_text).substring(0, schemeEnd), scheme);
                state = sameAsBase ? State::SpecialRelativeOrAuthority : State::SpecialAuthoritySlashes;
            }
        }
    }

    while (!finished) {
        if (it.atEnd()) {
            if (state == State::Scheme) {
                // No ':' came: the input has no scheme.
                m_output.shrink(0);
                it = cleaned;
                state = State::NoScheme;
                continue;
            }
            if (state != State::Authority && state != State::Host && state != State::FileHost)
                break;
        } else if (isTabOrNewline(*it)) {
            divergeOutputIfNeeded(it);
            it.step();
            continue;
        }

        switch (state) {
        case State::SchemeStart: {
            char32_t c = *it;
            if (isASCIIAlpha(c)) {
                if (c <= 'Z')
                    divergeOutputIfNeeded(it);
                appendToOutput(static_cast<LChar>(c | 0x20));
                it.step();
                state = State::Scheme;
            } else
                state = State::NoScheme;
            break;
        }

        case State::Scheme: {
            char32_t c = *it;
            if (c < 0x80 && (urlCharacterClasses[c] & SchemeChar)) {
                if (c >= 'A' && c <= 'Z') {
                    divergeOutputIfNeeded(it);
                    c += 0x20;
                }
                appendToOutput(static_cast<LChar>(c));
                it.step();
                break;
            }
            if (c != ':') {
                m_output.shrink(0);
                it = cleaned;
                state = State::NoScheme;
                break;
            }
            unsigned schemeLength = position();
            if (schemeLength > URL::maxSchemeLength) {
                fail();
                return;
            }
            m_result.m_schemeLength = schemeLength;
            appendToOutput(':');
            SchemeKind kind = m_outputDiverged ? specialSchemeKind(m_output.data(), schemeLength) : specialSchemeKind(start, schemeLength);
            it.step();
            if (kind == SchemeKind::File) {
                m_schemeIsSpecial = true;
                m_schemeIsFile = true;
                state = State::File;
                break;
            }
            if (kind != SchemeKind::NotSpecial) {
                m_schemeIsSpecial = true;
                m_result.m_schemeIsHTTPOrHTTPS = kind == SchemeKind::HTTP || kind == SchemeKind::HTTPS;
                if (kind == SchemeKind::WS || kind == SchemeKind::WSS)
                    encoding = nullptr;
                if (it.remaining >= 3 && it[0] == '/' && it[1] == '/' && it[2] != '/' && it[2] != '\\' && !isTabOrNewline(it[2])) {
                    appendToOutput("//");
                    it.step(2);
                    m_result.m_usernameBegin = position();
                    state = State::Authority;
                    break;
                }
                StringView scheme = m_outputDiverged ? StringView(std::span<const LChar>(m_output.data(), schemeLength)) : StringView(std::span<const CharacterType>(start, schemeLength));
                bool sameAsBase = base.m_valid && base.m_schemeLength == schemeLength && equal(StringView(base.m_text).substring(0, schemeLength), scheme);
                state = sameAsBase ? State::SpecialRelativeOrAuthority : State::SpecialAuthoritySlashes;
                break;
            }
            encoding = nullptr;
            while (!it.atEnd() && isTabOrNewline(*it)) {
                divergeOutputIfNeeded(it);
                it.step();
            }
            if (!it.atEnd() && *it == '/') {
                appendToOutput('/');
                it.step();
                m_result.m_usernameBegin = position();
                state = State::PathOrAuthority;
                break;
            }
            setEmptyHostAt(position());
            m_result.m_lastSegmentBegin = position();
            m_result.m_pathIsOpaque = 1;
            state = State::OpaquePath;
            break;
        }

        case State::NoScheme: {
            if (!base.m_valid || (base.m_pathIsOpaque && *it != '#')) {
                fail();
                return;
            }
            if (base.m_pathIsOpaque) {
                copyBaseURLThrough(base, URLComponent::QueryEnd, it, encoding);
                m_output.append('#');
                it.step();
                state = State::Fragment;
                break;
            }
            if (baseIsFile()) {
                m_schemeIsSpecial = true;
                m_schemeIsFile = true;
                state = State::File;
                break;
            }
            m_schemeIsSpecial = isSpecialSchemeName(StringView(base.m_text).substring(0, base.m_schemeLength));
            state = State::Relative;
            break;
        }

        case State::SpecialRelativeOrAuthority: {
            if (*it != '/') {
                state = State::Relative;
                break;
            }
            appendToOutput('/');
            advance(it);
            if (!it.atEnd() && *it == '/') {
                appendToOutput('/');
                it.step();
                state = State::SpecialAuthorityIgnoreSlashes;
            } else
                state = State::RelativeSlash;
            break;
        }

        case State::PathOrAuthority: {
            if (*it == '/') {
                appendToOutput('/');
                it.step();
                m_result.m_usernameBegin = position();
                state = State::Authority;
                break;
            }
            setEmptyHostAt(position() - 1);
            m_result.m_lastSegmentBegin = m_result.m_usernameBegin + 1;
            state = State::Path;
            break;
        }

        case State::Relative: {
            CharacterType c = *it;
            if (c == '/' || (m_schemeIsSpecial && c == '\\')) {
                it.step();
                state = State::RelativeSlash;
            } else if (c == '?') {
                copyBaseURLThrough(base, URLComponent::PathEnd, it, encoding);
                m_output.append('?');
                it.step();
                startQuery();
            } else if (c == '#') {
                copyBaseURLThrough(base, URLComponent::QueryEnd, it, encoding);
                m_output.append('#');
                it.step();
                state = State::Fragment;
            } else {
                copyBaseURLThrough(base, URLComponent::LastSegmentBegin, it, encoding);
                bool endsInSlash = !m_output.isEmpty() && m_output.last() == '/';
                bool emptyHostAndPath = base.hostStart() >= base.m_hostEnd && base.pathStart() >= base.m_pathEnd;
                if (!endsInSlash || emptyHostAndPath) {
                    m_output.append('/');
                    m_result.m_lastSegmentBegin = m_output.size();
                }
                state = State::Path;
            }
            break;
        }

        case State::RelativeSlash: {
            CharacterType c = *it;
            if (c == '/' || (m_schemeIsSpecial && c == '\\')) {
                it.step();
                copyBaseURLThrough(base, URLComponent::Scheme, it, encoding);
                appendToOutput("://");
                if (m_schemeIsSpecial)
                    state = State::SpecialAuthorityIgnoreSlashes;
                else {
                    m_result.m_usernameBegin = position();
                    state = State::Authority;
                }
                break;
            }
            copyBaseURLThrough(base, URLComponent::PortEnd, it, encoding);
            m_output.append('/');
            m_result.m_lastSegmentBegin = base.m_hostEnd + base.m_portTextLength + 1;
            state = State::Path;
            break;
        }

        case State::SpecialAuthoritySlashes: {
            for (unsigned slash = 0; slash < 2; ++slash) {
                if (!it.atEnd() && (*it == '/' || *it == '\\')) {
                    if (*it == '\\')
                        divergeOutputIfNeeded(it);
                    appendToOutput('/');
                    advance(it);
                } else {
                    divergeOutputIfNeeded(it);
                    appendToOutput('/');
                }
            }
            state = State::SpecialAuthorityIgnoreSlashes;
            break;
        }

        case State::SpecialAuthorityIgnoreSlashes: {
            if (*it == '/' || *it == '\\') {
                divergeOutputIfNeeded(it);
                it.step();
                break;
            }
            m_result.m_usernameBegin = position();
            state = State::Authority;
            break;
        }

        case State::Authority: {
            Iterator scan = it;
            const CharacterType* lastAt = nullptr;
            bool needsDecoding = false;
            for (; !scan.atEnd(); scan.step()) {
                CharacterType c = *scan;
                if (c == '/' || c == '?' || c == '#' || (m_schemeIsSpecial && c == '\\'))
                    break;
                if (c == '@')
                    lastAt = scan.position;
                else if (c == '%' || c >= 0x80)
                    needsDecoding = true;
            }
            if (lastAt) {
                consumeUserInfo(it.until(lastAt));
                it.step(lastAt - it.position);
                advance(it);
                m_hostNeedsDecoding = false;
                state = State::Host;
                break;
            }
            m_result.m_usernameEnd = position();
            m_result.m_passwordEnd = m_result.m_usernameEnd;
            if (scan.position == it.position) {
                if (m_schemeIsSpecial) {
                    fail();
                    return;
                }
                setEmptyHostAt(m_result.m_usernameBegin);
                m_result.m_lastSegmentBegin = m_result.m_usernameBegin;
                if (it.atEnd()) {
                    m_result.m_pathEnd = m_result.m_usernameBegin;
                    m_result.m_queryEnd = m_result.m_usernameBegin;
                    finished = true;
                    break;
                }
                state = State::Path;
                break;
            }
            m_hostNeedsDecoding = needsDecoding;
            if (!consumeHostAndPort(it.until(scan.position))) {
                fail();
                return;
            }
            it = scan;
            afterHost();
            break;
        }

        case State::Host: {
            Iterator scan = it;
            bool needsDecoding = false;
            for (; !scan.atEnd(); scan.step()) {
                CharacterType c = *scan;
                if (c == '/' || c == '?' || c == '#' || (m_schemeIsSpecial && c == '\\'))
                    break;
                if (c == '%' || c >= 0x80)
                    needsDecoding = true;
            }
            m_hostNeedsDecoding = needsDecoding;
            Iterator host = it.until(scan.position);
            if (hostIsTakenUnchanged(host)) {
                appendRun(host.position, host.end());
                it = scan;
                m_result.m_hostEnd = position();
                m_result.m_portTextLength = 0;
            } else {
                if (!consumeHostAndPort(host)) {
                    fail();
                    return;
                }
                it = scan;
            }
            afterHost();
            break;
        }

        case State::File: {
            CharacterType c = *it;
            if (c == '/' || c == '\\') {
                if (c == '\\')
                    divergeOutputIfNeeded(it);
                appendToOutput('/');
                it.step();
                state = State::FileSlash;
                break;
            }
            divergeOutputIfNeeded(it);
            if (c == '?' || c == '#') {
                if (baseIsFile()) {
                    copyBaseURLThrough(base, c == '?' ? URLComponent::PathEnd : URLComponent::QueryEnd, it, encoding);
                    m_output.append(static_cast<LChar>(c));
                } else {
                    appendToOutput("///");
                    setEmptyHostAt(m_output.size() - 1);
                    m_result.m_lastSegmentBegin = m_output.size();
                    m_result.m_pathEnd = m_output.size();
                    if (c == '#')
                        m_result.m_queryEnd = m_output.size();
                    m_output.append(static_cast<LChar>(c));
                }
                it.step();
                if (c == '?')
                    startQuery();
                else
                    state = State::Fragment;
                break;
            }
            if (baseIsFile() && baseFilePathApplies(it))
                copyBaseURLThrough(base, URLComponent::LastSegmentBegin, it, encoding);
            else {
                if (baseIsFile() && base.hostStart() < base.m_hostEnd) {
                    copyBaseURLThrough(base, URLComponent::PortEnd, it, encoding);
                    m_output.append('/');
                } else {
                    if (baseIsFile()) {
                        copyBaseURLThrough(base, URLComponent::Scheme, it, encoding);
                        appendToOutput(":///");
                    } else
                        appendToOutput("///");
                    setEmptyHostAt(m_output.size() - 1);
                }
                m_result.m_lastSegmentBegin = m_result.m_hostEnd + 1;
                if (startsWithWindowsDriveLetter(it))
                    appendDriveLetter(it);
            }
            state = State::Path;
            break;
        }

        case State::FileSlash: {
            CharacterType c = *it;
            if (c == '/' || c == '\\') {
                if (c == '\\')
                    divergeOutputIfNeeded(it);
                if (baseIsFile()) {
                    copyBaseURLThrough(base, URLComponent::Scheme, it, encoding);
                    appendToOutput(":/");
                }
                appendToOutput('/');
                advance(it);
                setEmptyHostAt(position());
                state = State::FileHost;
                break;
            }
            fileSlashWithoutHost();
            state = State::Path;
            break;
        }

        case State::FileHost: {
            Iterator scan = it;
            bool needsDecoding = false;
            bool sawTabs = false;
            size_t units = 0;
            for (; !scan.atEnd(); scan.step()) {
                CharacterType c = *scan;
                if (c == '/' || c == '\\' || c == '?' || c == '#')
                    break;
                if (isTabOrNewline(c))
                    sawTabs = true;
                else
                    ++units;
                if (c == '%' || c >= 0x80)
                    needsDecoding = true;
            }
            Iterator host = it.until(scan.position);
            if (units == 2 && startsWithWindowsDriveLetter(host)) {
                // A drive letter in place of the host belongs to the path.
                divergeOutputIfNeeded(it);
                m_output.append('/');
                m_result.m_lastSegmentBegin = m_result.m_hostEnd + 1;
                appendDriveLetter(host);
                it = scan;
                if (it.atEnd()) {
                    // The drive letter is the last segment, as it is when
                    // the text is parsed again.
                    m_result.m_pathEnd = m_output.size();
                    m_result.m_queryEnd = m_output.size();
                    finished = true;
                    break;
                }
                if (*it == '?' || *it == '#') {
                    m_output.append('/');
                    m_result.m_lastSegmentBegin = m_output.size();
                    m_result.m_pathEnd = m_output.size();
                    if (*it == '?') {
                        m_output.append('?');
                        it.step();
                        startQuery();
                    } else {
                        m_result.m_queryEnd = m_output.size();
                        state = State::Fragment;
                    }
                    break;
                }
                state = State::Path;
                break;
            }
            if (!units) {
                if (sawTabs)
                    divergeOutputIfNeeded(it);
                it = scan;
                if (it.atEnd() || *it == '?' || *it == '#') {
                    divergeOutputIfNeeded(it);
                    m_output.append('/');
                    m_result.m_lastSegmentBegin = m_output.size();
                    m_result.m_pathEnd = m_output.size();
                    if (it.atEnd()) {
                        m_result.m_queryEnd = m_output.size();
                        finished = true;
                    } else if (*it == '?') {
                        m_output.append('?');
                        it.step();
                        startQuery();
                    } else {
                        m_result.m_queryEnd = m_output.size();
                        state = State::Fragment;
                    }
                    break;
                }
                state = sawTabs ? State::Path : State::FilePathStart;
                break;
            }
            m_hostNeedsDecoding = needsDecoding;
            if (!consumeHostAndPort(host)) {
                fail();
                return;
            }
            it = scan;
            unsigned hostStart = m_result.m_passwordEnd;
            bool isLocal = m_outputDiverged ? isLocalhost(URLInputIterator<LChar> { m_output.data() + hostStart, m_result.m_hostEnd - hostStart }) : isLocalhost(Iterator { start + hostStart, m_result.m_hostEnd - hostStart });
            if (isLocal) {
                divergeOutputIfNeeded(it);
                m_output.shrink(m_result.m_passwordEnd);
                m_result.m_hostEnd = m_result.m_passwordEnd;
                m_result.m_portTextLength = 0;
            }
            if (it.atEnd()) {
                divergeOutputIfNeeded(it);
                m_output.append('/');
                m_result.m_lastSegmentBegin = m_result.m_hostEnd + m_result.m_portTextLength + 1;
                m_result.m_pathEnd = m_result.m_lastSegmentBegin;
                m_result.m_queryEnd = m_result.m_lastSegmentBegin;
                finished = true;
                break;
            }
            state = State::PathStart;
            break;
        }

        case State::FilePathStart: {
            if (*it == '/' || *it == '\\') {
                if (*it == '\\')
                    divergeOutputIfNeeded(it);
                appendToOutput('/');
                advance(it);
                m_result.m_lastSegmentBegin = position();
                if (position() == m_result.m_hostEnd + 1 && startsWithWindowsDriveLetter(it))
                    appendDriveLetter(it);
            }
            state = State::Path;
            break;
        }

        case State::PathStart: {
            if (*it == '/' || *it == '\\') {
                m_result.m_lastSegmentBegin = position();
                state = State::Path;
                break;
            }
            divergeOutputIfNeeded(it);
            m_output.append('/');
            m_result.m_lastSegmentBegin = position();
            state = State::Path;
            break;
        }

        case State::Path: {
            if ((*it == '.' || *it == '%') && lastOutputIsSlash()) {
                unsigned dots = dotSegmentAt(it);
                if (dots) {
                    divergeOutputIfNeeded(it);
                    if (dots == 1)
                        skipSingleDotSegment(it);
                    else {
                        skipDoubleDotSegment(it);
                        shortenPath();
                    }
                    break;
                }
            }
            const CharacterType* runStart = it.position;
            while (!it.atEnd() && !(urlFlagsOf(*it) & PathStop))
                it.step();
            appendRun(runStart, it.position);
            if (it.atEnd())
                break;
            CharacterType c = *it;
            if (c == '/') {
                appendToOutput('/');
                it.step();
                m_result.m_lastSegmentBegin = position();
            } else if (c == '\\') {
                if (m_schemeIsSpecial) {
                    divergeOutputIfNeeded(it);
                    m_output.append('/');
                    it.step();
                    m_result.m_lastSegmentBegin = position();
                } else {
                    appendToOutput('\\');
                    it.step();
                }
            } else if (c == '#') {
                m_result.m_pathEnd = position();
                m_result.m_queryEnd = m_result.m_pathEnd;
                state = State::Fragment;
            } else if (c == '?') {
                m_result.m_pathEnd = position();
                appendToOutput('?');
                it.step();
                startQuery();
            } else if (!isTabOrNewline(c)) {
                appendPercentEncodedCodePoint(it, PercentEncodeSet::Path);
                stepCodePoint(it);
            }
            break;
        }

        case State::OpaquePath: {
            const CharacterType* runStart = it.position;
            while (!it.atEnd() && !(urlFlagsOf(*it) & OpaquePathStop) && *it != '/')
                it.step();
            appendRun(runStart, it.position);
            if (it.atEnd())
                break;
            CharacterType c = *it;
            if (c == '/') {
                appendToOutput('/');
                it.step();
                m_result.m_lastSegmentBegin = position();
            } else if (c == '?') {
                m_result.m_pathEnd = position();
                appendToOutput('?');
                it.step();
                startQuery();
            } else if (c == '#') {
                m_result.m_pathEnd = position();
                m_result.m_queryEnd = m_result.m_pathEnd;
                state = State::Fragment;
            } else if (c == ' ') {
                Iterator look = it;
                advanceQuietly(look);
                if (!look.atEnd() && (*look == '?' || *look == '#')) {
                    divergeOutputIfNeeded(it);
                    appendToOutput("%20");
                } else
                    appendToOutput(' ');
                it.step();
            } else if (!isTabOrNewline(c)) {
                appendPercentEncodedCodePoint(it, PercentEncodeSet::C0Control);
                stepCodePoint(it);
            }
            break;
        }

        case State::Query: {
            auto stops = [&](CharacterType c) {
                if (c > 0xFF)
                    return true;
                return m_schemeIsSpecial ? (urlCharacterFlags[c] & SpecialQuerySet) != 0 : (urlCharacterClasses[c] & QuerySet) != 0;
            };
            const CharacterType* runStart = it.position;
            while (!it.atEnd() && !stops(*it))
                it.step();
            appendRun(runStart, it.position);
            if (it.atEnd())
                break;
            CharacterType c = *it;
            if (c == '#') {
                m_result.m_queryEnd = position();
                state = State::Fragment;
            } else if (!isTabOrNewline(c)) {
                appendPercentEncodedCodePoint(it, m_schemeIsSpecial ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
                stepCodePoint(it);
            }
            break;
        }

        case State::EncodedQuery: {
            // Collected whole, then written through the encoding; a dropped
            // tab makes the output diverge where the query starts.
            while (!it.atEnd() && *it != '#') {
                if (isTabOrNewline(*it)) {
                    divergeOutputIfNeeded(queryStart);
                    it.step();
                    continue;
                }
                size_t length = codePointLength(it);
                for (size_t i = 0; i < length; ++i)
                    queryUnits.append(it[i]);
                it.step(length);
            }
            encodeQueryInCharset(queryUnits, *encoding, queryStart.until(it.position));
            m_result.m_queryEnd = position();
            state = State::Fragment;
            break;
        }

        case State::Fragment: {
            const CharacterType* runStart = it.position;
            while (!it.atEnd() && !(urlFlagsOf(*it) & FragmentSet))
                it.step();
            appendRun(runStart, it.position);
            if (it.atEnd())
                break;
            if (!isTabOrNewline(*it)) {
                appendPercentEncodedCodePoint(it, PercentEncodeSet::Fragment);
                stepCodePoint(it);
            }
            break;
        }
        }
    }

    if (!finished) {
        switch (state) {
        case State::SchemeStart:
            if (base.m_valid && !base.m_pathIsOpaque) {
                m_result = base;
                m_result.removeFragment();
                return;
            }
            fail();
            return;
        case State::Scheme:
        case State::SpecialAuthoritySlashes:
        case State::SpecialAuthorityIgnoreSlashes:
            fail();
            return;
        case State::NoScheme:
        case State::Relative:
        case State::PathStart:
        case State::Authority:
        case State::Host:
        case State::FileHost:
            RELEASE_ASSERT_NOT_REACHED();
        case State::SpecialRelativeOrAuthority:
            copyBaseURLThrough(base, URLComponent::QueryEnd, it, encoding);
            break;
        case State::PathOrAuthority:
            setEmptyHostAt(m_result.m_usernameBegin - 1);
            m_result.m_lastSegmentBegin = m_result.m_usernameBegin + 1;
            m_result.m_pathEnd = m_result.m_lastSegmentBegin;
            m_result.m_queryEnd = m_result.m_lastSegmentBegin;
            break;
        case State::RelativeSlash:
            copyBaseURLThrough(base, URLComponent::PortEnd, it, encoding);
            m_output.append('/');
            m_result.m_lastSegmentBegin = base.m_hostEnd + base.m_portTextLength + 1;
            m_result.m_pathEnd = m_result.m_lastSegmentBegin;
            m_result.m_queryEnd = m_result.m_lastSegmentBegin;
            break;
        case State::File:
            if (baseIsFile()) {
                copyBaseURLThrough(base, URLComponent::QueryEnd, it, encoding);
                break;
            }
            divergeOutputIfNeeded(it);
            appendToOutput("///");
            setEmptyHostAt(m_output.size() - 1);
            m_result.m_lastSegmentBegin = m_output.size();
            m_result.m_pathEnd = m_output.size();
            m_result.m_queryEnd = m_output.size();
            break;
        case State::FileSlash:
            fileSlashWithoutHost();
            m_result.m_lastSegmentBegin = m_output.size();
            m_result.m_pathEnd = m_output.size();
            m_result.m_queryEnd = m_output.size();
            break;
        case State::FilePathStart:
        case State::Path:
        case State::OpaquePath:
            m_result.m_pathEnd = position();
            m_result.m_queryEnd = m_result.m_pathEnd;
            break;
        case State::Query:
            m_result.m_queryEnd = position();
            break;
        case State::EncodedQuery:
            encodeQueryInCharset(queryUnits, *encoding, queryStart.until(it.position));
            m_result.m_queryEnd = position();
            break;
        case State::Fragment:
            break;
        }
    }

    if (m_outputDiverged)
        m_result.m_text = StringImpl::create(m_output.span());
    else
        m_result.m_text = std::move(m_input);
    m_result.m_valid = 1;
}

URLTextParser::URLTextParser(URL& result, String&& input, const URL& base, const QueryTextEncoding* encoding)
    : URLTextParser(result, std::move(input))
{
    if (m_input.isNull()) {
        if (base.m_valid && !base.m_pathIsOpaque) {
            m_result = base;
            m_result.removeFragment();
        }
        return;
    }
    if (m_input.is8Bit())
        parse(m_input.span8(), base, encoding);
    else
        parse(m_input.span16(), base, encoding);

    // A URL without a host whose path begins with an empty segment keeps a
    // "/." before it, so that the text cannot read as an authority.
    if (!m_result.m_valid || m_schemeIsSpecial)
        return;
    unsigned pathStart = m_result.pathStart();
    StringView text(m_result.m_text);
    if (pathStart == m_result.m_schemeLength + 1u && pathStart + 1 < text.length() && text[pathStart] == '/' && text[pathStart + 1] == '/')
        insertDotSlash();
}
} // namespace KTL
