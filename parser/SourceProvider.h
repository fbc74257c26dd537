#pragma once

// The owner of one script's text and of where it came from. Code reads the
// text through SourceCode ranges and asks the provider for lines and
// columns.
//
// Stand-in until the parser's sources exist: the text, an empty origin, the
// source URL, the start position and the source type, with a line-and-column
// query that counts line terminators; no line table, id, display URL,
// taint, provenance, bytecode-cache hooks or profiler file yet.

#include "ktl/core/Allocation.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"

#include <atomic>
#include <cstdint>

namespace ZVN {

// A 0-based line and column.
struct LineColumn {
    uint32_t line { 0 };
    uint32_t column { 0 };
    bool operator==(const LineColumn&) const = default;
};

class SourceProvider {
    KTL_MAKE_FAST_ALLOCATED;

public:
    SourceProvider(const SourceProvider&) = delete;
    SourceProvider& operator=(const SourceProvider&) = delete;
    virtual ~SourceProvider() = default;

    void ref() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void deref()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    uint32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    virtual StringView source() const = 0;
    // Counts line terminators (LF, CR, CR LF once) from the text's start.
    virtual LineColumn lineAndColumnForOffset(uint32_t offset) const { return countLinesAndColumns(source(), 0, offset); }

    uint8_t sourceType() const { return m_sourceType; }
    const String& sourceURL() const { return m_sourceURL; }
    LineColumn startPosition() const { return m_startPosition; }

    // The line and column of `offset` relative to `start`, by counting.
    static LineColumn countLinesAndColumns(StringView text, uint32_t start, uint32_t offset)
    {
        if (offset > text.length())
            offset = text.length();
        LineColumn result;
        uint32_t lineStart = start;
        for (uint32_t i = start; i < offset; ++i) {
            UChar character = text[i];
            if (character == '\r' && i + 1 < offset && text[i + 1] == '\n')
                ++i;
            if (character == '\r' || character == '\n') {
                ++result.line;
                lineStart = i + 1;
            }
        }
        result.column = offset - lineStart;
        return result;
    }

protected:
    SourceProvider(String sourceURL, LineColumn startPosition, uint8_t sourceType)
        : m_sourceURL(std::move(sourceURL))
        , m_startPosition(startPosition)
        , m_sourceType(sourceType)
    {
    }

private:
    std::atomic<uint32_t> m_refCount { 1 };
    String m_sourceURL;
    LineColumn m_startPosition;
    uint8_t m_sourceType;
};

// A provider over a String (a null string stands for the empty text).
class StringSourceProvider : public SourceProvider {
public:
    static RefPtr<StringSourceProvider> create(String source, String sourceURL = String(), LineColumn startPosition = {}, uint8_t sourceType = 0)
    {
        return adoptRef(*new StringSourceProvider(std::move(source), std::move(sourceURL), startPosition, sourceType));
    }

    StringView source() const override { return StringView(m_source); }
    const String& sourceString() const { return m_source; }

protected:
    StringSourceProvider(String source, String sourceURL, LineColumn startPosition, uint8_t sourceType)
        : SourceProvider(std::move(sourceURL), startPosition, sourceType)
        , m_source(source.isNull() ? emptyString() : std::move(source))
    {
    }

private:
    String m_source;
};

} // namespace ZVN
