#pragma once

// The text of one script, module or eval, with what the engine knows of its
// origin: whether it is static code of the host (the only code allowed under
// disallowNonStaticCode) and its two taint levels (0 = untainted).
//
// Stand-in until the lexer and parser exist: the text and those bytes only;
// no origin, URLs, line table or cached bytecode.

#include "ktl/core/Ref.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "ktl/threading/ThreadSafeRefCounted.h"

#include <cstdint>

namespace ZVN {

enum class SourceProvenance : uint8_t {
    Unknown = 0,
    Static = 1,
};

class SourceProvider : public ThreadSafeRefCounted<SourceProvider> {
public:
    virtual ~SourceProvider() = default;

    // The whole text; an empty 8-bit view for a provider without text.
    virtual StringView source() const = 0;

    SourceProvenance provenance() const { return m_provenance; }
    void setProvenance(SourceProvenance provenance) { m_provenance = provenance; }
    uint8_t taintLevel(unsigned which) const { return m_taintLevels[which]; }
    void setTaintLevel(unsigned which, uint8_t level) { m_taintLevels[which] = level; }
    bool isTainted() const { return m_taintLevels[0] || m_taintLevels[1]; }

private:
    SourceProvenance m_provenance { SourceProvenance::Unknown };
    uint8_t m_taintLevels[2] {};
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
