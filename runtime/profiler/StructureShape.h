#pragma once

// The type profiler's description of one object shape: the property names,
// the constructor's name and, link by link, the shapes of the prototypes.
//
// Stand-in until the type profiler is built: it holds what structures put
// into it and releases it; identity keys and merging come with the profiler.

#include "ktl/containers/HashSet.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/Ref.h"
#include "ktl/text/String.h"
#include "ktl/text/StringHashTraits.h"

#include <memory>

namespace ZVN {

class StructureShape {
    KTL_MAKE_FAST_ALLOCATED;

public:
    using NameSet = HashSet<RefPtr<StringImpl>, UniqueStringIdentityHash>;

    static Ref<StructureShape> create() { return adoptRef(*new StructureShape); }

    StructureShape(const StructureShape&) = delete;
    StructureShape& operator=(const StructureShape&) = delete;

    // The count is plain: shapes live on the thread that runs script.
    void ref() { ++m_refCount; }
    // Dropping the last reference releases the names, the cached key and one
    // reference to the prototype's shape, then frees the record.
    void deref();
    uint32_t refCount() const { return m_refCount; }

    void addProperty(StringImpl& name) { m_fields.add(&name); }
    const NameSet& fields() const { return m_fields; }
    void setConstructorName(String name) { m_constructorName = std::move(name); }
    const String& constructorName() const { return m_constructorName; }
    // Takes over the caller's reference.
    void setProto(Ref<StructureShape>&&);
    StructureShape* proto() const { return m_proto; }

    void markAsFinal() { m_final = true; }
    bool isFinal() const { return m_final; }
    void enterDictionaryMode() { m_isInDictionaryMode = true; }
    bool isInDictionaryMode() const { return m_isInDictionaryMode; }

private:
    StructureShape() = default;

    uint32_t m_refCount { 1 };
    bool m_final { false };
    bool m_isInDictionaryMode { false };
    NameSet m_fields;
    std::unique_ptr<NameSet> m_optionalFields;
    StructureShape* m_proto { nullptr };
    std::unique_ptr<String> m_cachedKey;
    String m_constructorName;
};

} // namespace ZVN
