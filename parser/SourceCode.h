#pragma once

// A range of a source provider's text: the provider (may be null) and the
// start and end offsets in its characters.

#include "parser/SourceProvider.h"

#include <cstdint>
#include <utility>

namespace ZVN {

class SourceCode {
public:
    SourceCode() = default;
    // The provider's whole text.
    explicit SourceCode(RefPtr<SourceProvider>&&);
    SourceCode(RefPtr<SourceProvider>&& provider, uint32_t startOffset, uint32_t endOffset)
        : m_provider(std::move(provider))
        , m_startOffset(startOffset)
        , m_endOffset(endOffset)
    {
    }

    SourceProvider* provider() const { return m_provider.get(); }
    uint32_t startOffset() const { return m_startOffset; }
    uint32_t endOffset() const { return m_endOffset; }
    uint32_t length() const { return m_endOffset > m_startOffset ? m_endOffset - m_startOffset : 0; }

    // The range's text, without copying: the null view without a provider,
    // the empty view for a start at or past the text's end; a range that
    // runs past the end, or whose end lies before its start, is cut at the
    // end of the text.
    StringView view() const;

private:
    RefPtr<SourceProvider> m_provider;
    uint32_t m_startOffset { 0 };
    uint32_t m_endOffset { 0 };
};

} // namespace ZVN
