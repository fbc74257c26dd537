#pragma once

// A range of a source provider's text: a counted provider and two offsets.

#include "parser/SourceProvider.h"

#include <algorithm>
#include <cstdint>

namespace ZVN {

class SourceCode {
public:
    SourceCode() = default;
    SourceCode(RefPtr<SourceProvider> provider, int32_t startOffset, int32_t endOffset)
        : m_provider(std::move(provider))
        , m_startOffset(startOffset)
        , m_endOffset(endOffset)
    {
    }
    explicit SourceCode(RefPtr<SourceProvider> provider)
        : m_provider(std::move(provider))
        , m_startOffset(0)
        , m_endOffset(m_provider ? static_cast<int32_t>(m_provider->source().length()) : 0)
    {
    }

    bool isNull() const { return !m_provider; }
    SourceProvider* provider() const { return m_provider.get(); }
    int32_t startOffset() const { return m_startOffset; }
    int32_t endOffset() const { return m_endOffset; }
    // The range's length, clipped to the text: 0 without a provider or when
    // the range starts past the text.
    uint32_t length() const
    {
        if (!m_provider)
            return 0;
        uint32_t textLength = m_provider->source().length();
        uint32_t start = static_cast<uint32_t>(m_startOffset);
        if (start >= textLength)
            return 0;
        uint32_t end = static_cast<uint32_t>(m_endOffset);
        return std::min(end - start, textLength - start);
    }
    // The range's characters (clipped as length()).
    StringView view() const
    {
        if (!m_provider)
            return StringView();
        return m_provider->source().substring(m_startOffset, length());
    }

    SourceCode subExpression(int32_t startOffset, int32_t endOffset) const { return SourceCode(m_provider, startOffset, endOffset); }

private:
    RefPtr<SourceProvider> m_provider;
    int32_t m_startOffset { 0 };
    int32_t m_endOffset { 0 };
};

} // namespace ZVN
