#pragma once

// The text of one script, module or eval, with what the engine knows of its
// origin: whether it is static code of the host (the only code allowed under
// disallowNonStaticCode) and its two taint levels (0 = untainted).
//
// It also keeps its source URL, start position and source type, and what the
// engine learns while parsing: the "sourceURL" and "sourceMappingURL"
// directives and the record a cache keeps for it.
//
// Stand-in until the lexer and parser exist: the origin is its URL text
// alone, and there is no line table (lines and columns are counted) or
// cached bytecode (the bytecode-cache hook does nothing).

#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHasher.h"
#include "ktl/text/StringView.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace ZVN {

enum class SourceProvenance : uint8_t {
    Unknown = 0,
    Static = 1,
};

// A 0-based line and column.
struct LineColumn {
    uint32_t line { 0 };
    uint32_t column { 0 };
    bool operator==(const LineColumn&) const = default;
};

// The shared part of a provider record.
class SourceProviderRecordData : public ThreadSafeRefCounted<SourceProviderRecordData> {
public:
    virtual ~SourceProviderRecordData() = default;
};

// Two words and a shared object, kept once per provider.
struct SourceProviderRecord {
    uint64_t first { 0 };
    uint64_t second { 0 };
    RefPtr<SourceProviderRecordData> data;

    bool isEmpty() const { return !first && !second && !data; }
};

class SourceProvider : public ThreadSafeRefCounted<SourceProvider> {
public:
    virtual ~SourceProvider() = default;

    // The whole text; an empty 8-bit view for a provider without text.
    virtual StringView source() const = 0;
    // The text cut to [start, end): an empty 8-bit view when start is at or
    // past the end of the text, and also when end lies before start.
    StringView sourceSlice(uint32_t start, uint32_t end) const
    {
        StringView text = source();
        if (start >= text.length() || end <= start)
            return StringView(""_s);
        if (!start && end >= text.length())
            return text;
        return text.substring(start, std::min(end - start, text.length() - start));
    }
    // Counts line terminators (LF, CR, CR LF once) from the text's start.
    virtual LineColumn lineAndColumnForOffset(uint32_t offset) const { return countLinesAndColumns(source(), 0, offset); }

    uint8_t sourceType() const { return m_sourceType; }
    const String& sourceURL() const { return m_sourceURL; }
    LineColumn startPosition() const { return m_startPosition; }
    // The origin of the text (null for none); two origins are the same when
    // they are the same record or have equal text.
    const String& sourceOrigin() const { return m_sourceOrigin; }
    void setSourceOrigin(const String& origin) { m_sourceOrigin = origin; }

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
    // The hash of the whole text.
    virtual unsigned hash() const
    {
        StringView text = source();
        return text.is8Bit() ? KTL::StringHasher::computeHash8Bit(text.span8()) : KTL::StringHasher::computeHash16Bit(text.span16());
    }

    // Called when the code cache drops code made from this provider; a
    // provider that keeps a bytecode cache writes it out here.
    virtual void commitBytecode() const { }

    const String& sourceURLDirective() const { return m_sourceURLDirective; }
    const String& sourceMappingURLDirective() const { return m_sourceMappingURLDirective; }
    void setSourceURLDirective(const String& url) { m_sourceURLDirective = url; }
    void setSourceMappingURLDirective(const String& url) { m_sourceMappingURLDirective = url; }

    // Stores the record unless the provider has one already.
    void setRecordIfAbsent(const SourceProviderRecord& record)
    {
        KTL::Locker locker { m_recordLock };
        if (m_record.isEmpty())
            m_record = record;
    }
    SourceProviderRecord record() const
    {
        KTL::Locker locker { m_recordLock };
        return m_record;
    }

    SourceProvenance provenance() const { return m_provenance; }
    void setProvenance(SourceProvenance provenance) { m_provenance = provenance; }
    uint8_t taintLevel(unsigned which) const { return m_taintLevels[which]; }
    void setTaintLevel(unsigned which, uint8_t level) { m_taintLevels[which] = level; }
    bool isTainted() const { return m_taintLevels[0] || m_taintLevels[1]; }

protected:
    SourceProvider() = default;
    SourceProvider(String sourceURL, LineColumn startPosition, uint8_t sourceType)
        : m_sourceURL(std::move(sourceURL))
        , m_startPosition(startPosition)
        , m_sourceType(sourceType)
    {
    }

private:
    String m_sourceURL;
    String m_sourceOrigin;
    LineColumn m_startPosition;
    uint8_t m_sourceType { 0 };
    SourceProvenance m_provenance { SourceProvenance::Unknown };
    uint8_t m_taintLevels[2] {};
    String m_sourceURLDirective;
    String m_sourceMappingURLDirective;
    mutable KTL::Lock m_recordLock;
    SourceProviderRecord m_record;
};

// A provider over a string held in memory (a null string stands for the
// empty text).
class StringSourceProvider : public SourceProvider {
public:
    static Ref<StringSourceProvider> create(const String& source, String sourceURL = String(), LineColumn startPosition = {}, uint8_t sourceType = 0)
    {
        return adoptRef(*new StringSourceProvider(source, std::move(sourceURL), startPosition, sourceType));
    }

    StringView source() const override
    {
        if (m_source.isNull())
            return StringView(""_s);
        return m_source;
    }
    const String& sourceString() const { return m_source; }

protected:
    StringSourceProvider(const String& source, String sourceURL, LineColumn startPosition, uint8_t sourceType)
        : SourceProvider(std::move(sourceURL), startPosition, sourceType)
        , m_source(source)
    {
    }

private:
    String m_source;
};

} // namespace ZVN
