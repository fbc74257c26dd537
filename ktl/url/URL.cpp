#include "ktl/url/URL.h"

namespace KTL {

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
