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

} // namespace KTL
