#include "ktl/url/URL.h"

#include "ktl/containers/Vector.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/url/URLTextParser.h"

#include <algorithm>

namespace KTL {

URL::URL(const String& input, const QueryTextEncoding* encoding)
{
    URL noBase;
    URLTextParser parser(*this, String(input), noBase, encoding);
}

URL::URL(const URL& base, const String& input, const QueryTextEncoding* encoding)
{
    URLTextParser parser(*this, String(input), base, encoding);
}

StringView URL::host() const
{
    if (!m_valid)
        return StringView();
    unsigned start = hostStart();
    if (m_text.isNull() || start >= m_text.length())
        return StringView(""_s);
    unsigned end = std::min<unsigned>(m_hostEnd, m_text.length());
    return StringView(m_text).substring(start, end > start ? end - start : 0);
}

StringView URL::path() const
{
    if (!m_valid)
        return StringView();
    unsigned start = pathStart();
    StringView text(m_text);
    if (start == m_schemeLength + 1u && !m_text.isNull() && start + 1 < text.length() && text[start] == '/' && text[start + 1] == '.')
        start += 2;
    if (start >= text.length())
        return StringView(""_s);
    unsigned end = std::min<unsigned>(m_pathEnd, text.length());
    return text.substring(start, end > start ? end - start : 0);
}

void URL::removeFragment()
{
    if (!m_valid || m_text.isNull() || m_queryEnd >= m_text.length())
        return;
    m_text = StringView(m_text).substring(0, m_queryEnd).toString();
}

String URL::stringWithoutCredentialsQueryAndFragment() const
{
    if (!m_valid)
        return m_text;
    unsigned start = hostStart();
    unsigned length = m_text.length();
    if (start == m_usernameBegin && m_pathEnd == length)
        return m_text;
    StringView text(m_text);
    StringView scheme = text.substring(0, std::min(m_usernameBegin, length));
    StringView rest = start < length ? text.substring(start, m_pathEnd > start ? m_pathEnd - start : 0) : text.substring(length, 0);
    String result = tryMakeString(scheme, rest);
    RELEASE_ASSERT(!result.isNull());
    return result;
}

String URL::fileSystemPath() const
{
    if (!protocolIs("file"_s) || !host().isEmpty())
        return String();
    StringView path = this->path();
    unsigned length = path.length();
    bool hasEscape = false;
    for (unsigned i = 0; i < length; ++i) {
        if (path[i] == '%') {
            hasEscape = true;
            break;
        }
    }
    if (!hasEscape)
        return path.toString();

    auto isHex = [](UChar c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    auto hexValue = [](UChar c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    Vector<LChar, 256> bytes;
    bytes.reserveCapacity(length);
    for (unsigned i = 0; i < length; ++i) {
        UChar c = path[i];
        if (c == '%' && i + 2 < length && isHex(path[i + 1]) && isHex(path[i + 2])) {
            LChar byte = static_cast<LChar>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            // The separators are already placed: an escaped '/' would add a
            // segment that dot-segment removal never saw, and a NUL would cut
            // the path short at the system.
            if (byte == '/' || !byte)
                return String();
            bytes.append(byte);
            i += 2;
            continue;
        }
        bytes.append(static_cast<LChar>(c));
    }
    return String::fromUTF8ReplacingInvalidSequences(bytes.span());
}

bool protocolIsInWebFamily(StringView text)
{
    unsigned length = text.length();
    if (length <= 4)
        return false;
    static constexpr char http[] = "http";
    for (unsigned i = 0; i < 4; ++i) {
        if ((text[i] | 0x20) != http[i])
            return false;
    }
    if (text[4] == ':')
        return true;
    return length > 5 && (text[4] | 0x20) == 's' && text[5] == ':';
}

bool URL::protocolIs(StringView lowerCaseScheme) const
{
    if (!m_valid || m_schemeLength != lowerCaseScheme.length())
        return false;
    StringView text(m_text);
    for (unsigned i = 0; i < m_schemeLength; ++i) {
        if ((text[i] | 0x20) != lowerCaseScheme[i])
            return false;
    }
    return true;
}

void URL::clearFlagsAndOffsets()
{
    m_valid = 0;
    m_schemeIsHTTPOrHTTPS = 0;
    m_pathIsOpaque = 0;
    m_portTextLength = 0;
    m_schemeLength = 0;
    m_usernameBegin = 0;
    m_usernameEnd = 0;
    m_passwordEnd = 0;
    m_hostEnd = 0;
    m_lastSegmentBegin = 0;
    m_pathEnd = 0;
    m_queryEnd = 0;
}

} // namespace KTL
