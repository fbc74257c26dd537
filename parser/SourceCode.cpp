#include "parser/SourceCode.h"

namespace ZVN {

SourceCode::SourceCode(RefPtr<SourceProvider> provider)
    : m_provider(std::move(provider))
{
    if (m_provider)
        m_endOffset = m_provider->source().length();
}

StringView SourceCode::view() const
{
    if (!m_provider)
        return StringView();
    StringView text = m_provider->source();
    uint32_t length = text.length();
    if (m_startOffset >= length)
        return StringView(""_s);
    // Unsigned: an end before the start wraps to a large count.
    uint32_t count = m_endOffset - m_startOffset;
    uint32_t room = length - m_startOffset;
    if (count >= room) {
        if (!m_startOffset)
            return text;
        count = room;
    }
    return text.substring(m_startOffset, count);
}

} // namespace ZVN
