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
    explicit SourceCode(RefPtr<SourceProvider>);
    SourceCode(RefPtr<SourceProvider> provider, uint32_t startOffset, uint32_t endOffset)
        : m_provider(std::move(provider))
        , m_startOffset(startOffset)
        , m_endOffset(endOffset)
    {
    }

    bool isNull() const { return !m_provider; }
    SourceProvider* provider() const { return m_provider.get(); }
    uint32_t startOffset() const { return m_startOffset; }
    uint32_t endOffset() const { return m_endOffset; }
    // The length of view().
    uint32_t length() const { return view().length(); }

    // The range's text, without copying: the null view without a provider,
    // the empty view for a start at or past the text's end; a range that
    // runs past the end, or whose end lies before its start, is cut at the
    // end of the text.
    StringView view() const;

    SourceCode subExpression(uint32_t startOffset, uint32_t endOffset) const { return SourceCode(m_provider, startOffset, endOffset); }

private:
    RefPtr<SourceProvider> m_provider;
    uint32_t m_startOffset { 0 };
    uint32_t m_endOffset { 0 };
};

} // namespace ZVN
