#pragma once

// A range of a source provider's text.

#include "parser/SourceProvider.h"

namespace ZVN {

class SourceCode {
public:
    SourceCode() = default;
    SourceCode(RefPtr<SourceProvider> provider, unsigned startOffset, unsigned endOffset)
        : m_provider(std::move(provider))
        , m_startOffset(startOffset)
        , m_endOffset(endOffset)
    {
    }
    explicit SourceCode(RefPtr<SourceProvider> provider)
        : m_provider(std::move(provider))
        , m_startOffset(0)
        , m_endOffset(m_provider ? m_provider->source().length() : 0)
    {
    }

    SourceProvider* provider() const { return m_provider.get(); }
    unsigned startOffset() const { return m_startOffset; }
    unsigned endOffset() const { return m_endOffset; }
    unsigned length() const { return m_endOffset - m_startOffset; }
    StringView view() const { return m_provider ? m_provider->source().substring(m_startOffset, length()) : StringView(); }

private:
    RefPtr<SourceProvider> m_provider;
    unsigned m_startOffset { 0 };
    unsigned m_endOffset { 0 };
};

} // namespace ZVN
