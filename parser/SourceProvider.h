#pragma once

// The text of one script or module and what the engine learns about it while
// parsing: its "sourceURL" and "sourceMappingURL" directives and the record
// a cache keeps for it.
//
// Stand-in until the parser exists: a string provider with those fields and
// the bytecode-cache hook (which it leaves empty); no origin, positions,
// source taint or identifiers.

#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "ktl/threading/Lock.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstdint>
#include <utility>

namespace ZVN {

using KTL::Lock;
using KTL::Locker;
using KTL::RefPtr;
using KTL::String;
using KTL::StringView;
using KTL::ThreadSafeRefCounted;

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
    explicit SourceProvider(String source)
        : m_source(std::move(source))
    {
    }
    virtual ~SourceProvider() = default;

    StringView source() const { return StringView(m_source); }
    // The hash of the whole text.
    virtual unsigned hash() const { return m_source.isNull() ? 0 : m_source.hash(); }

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
        Locker locker { m_lock };
        if (m_record.isEmpty())
            m_record = record;
    }
    SourceProviderRecord record() const
    {
        Locker locker { m_lock };
        return m_record;
    }

private:
    String m_source;
    String m_sourceURLDirective;
    String m_sourceMappingURLDirective;
    mutable Lock m_lock;
    SourceProviderRecord m_record;
};

} // namespace ZVN
