#pragma once

// The text of one script, module or eval, with what the engine knows of its
// origin: whether it is static code of the host (the only code allowed under
// disallowNonStaticCode) and its two taint levels (0 = untainted).
//
// It also keeps what the engine learns while parsing: the "sourceURL" and
// "sourceMappingURL" directives and the record a cache keeps for it.
//
// Stand-in until the lexer and parser exist: no origin, line table or
// cached bytecode (the bytecode-cache hook does nothing).

#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHasher.h"
#include "ktl/text/StringView.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstdint>

namespace ZVN {

enum class SourceProvenance : uint8_t {
    Unknown = 0,
    Static = 1,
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

private:
    SourceProvenance m_provenance { SourceProvenance::Unknown };
    uint8_t m_taintLevels[2] {};
    String m_sourceURLDirective;
    String m_sourceMappingURLDirective;
    mutable KTL::Lock m_recordLock;
    SourceProviderRecord m_record;
};

// A provider over a string held in memory.
class StringSourceProvider final : public SourceProvider {
public:
    static Ref<StringSourceProvider> create(const String& source) { return adoptRef(*new StringSourceProvider(source)); }

    StringView source() const override
    {
        if (m_source.isNull())
            return StringView(""_s);
        return m_source;
    }

private:
    explicit StringSourceProvider(const String& source)
        : m_source(source)
    {
    }

    String m_source;
};

} // namespace ZVN
