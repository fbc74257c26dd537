#pragma once

// The table shared by the compact module records of one compiled module
// graph: the identifiers they name, kept encoded until first use, and two
// arrays of entries that each module selects a range of (its imports and
// exports, say). Reference-counted; its last reference must be the one that
// destroys it.

#include "ktl/containers/Vector.h"
#include "ktl/core/RefPtr.h"
#include "ktl/threading/ThreadSafeRefCounted.h"
#include "runtime/object/Identifier.h"

#include <array>
#include <cstdint>

namespace ZVN {

class VM;

// How an identifier is kept in cached bytecode; only the decoder reads it.
using EncodedIdentifier = uint64_t;

// The bytecode cache's side of the table: turns an encoded identifier into its
// string, and tells whether an encoded identifier has a string's characters
// without decoding it.
class CachedIdentifierDecoder : public ThreadSafeRefCounted<CachedIdentifierDecoder> {
public:
    virtual ~CachedIdentifierDecoder();
    // A new reference to the identifier's string body; null only on failure.
    virtual RefPtr<StringImpl> decode(VM&, EncodedIdentifier) = 0;
    virtual bool equals(EncodedIdentifier, const StringImpl&) = 0;
};

// Something else the table keeps alive for its owner.
class CompactModuleRecordResource : public ThreadSafeRefCounted<CompactModuleRecordResource> {
public:
    virtual ~CompactModuleRecordResource();
};

class CompactModuleRecordData : public ThreadSafeRefCounted<CompactModuleRecordData> {
public:
    // -1 and -2 name two private names of the VM's common identifiers.
    static constexpr int32_t starDefaultIndex = -1;
    static constexpr int32_t starNamespaceIndex = -2;

    struct Entry {
        int32_t identifierIndex;
        uint8_t kind;
        uint8_t unused[3];
        uint32_t hash; // the identifier's 24-bit string hash
        int32_t data[3]; // meaning up to the owner of the entry kind
    };
    static_assert(sizeof(Entry) == 24);

    struct Range {
        uint32_t start { 0 };
        uint32_t count { 0 };
        bool sortedByHash { false };
    };

    struct ModuleRecord {
        Range entries;
        Range secondEntries;
    };

    static Ref<CompactModuleRecordData> create(VM&, Ref<CachedIdentifierDecoder>&&, Vector<EncodedIdentifier>&&,
        Vector<Entry>&& entries, Vector<Entry>&& secondEntries, Vector<ModuleRecord>&&,
        std::array<RefPtr<CompactModuleRecordResource>, 4>&& resources = {});
    ~CompactModuleRecordData();

    unsigned identifierCount() const { return m_identifiers.size(); }
    unsigned moduleCount() const { return m_modules.size(); }

    // The identifier at an index, decoded on first use. Any index but -1, -2
    // and those below the count ends the process.
    const Identifier& identifierAt(int32_t index);
    // Whether the identifier at an index is that string, decoding nothing: a
    // match found by the decoder fills the slot with the given string.
    bool identifierEquals(int32_t index, StringImpl*);

    // The first entry of the module's range whose identifier is the string,
    // or null.
    const Entry* findEntry(unsigned module, StringImpl*);
    const Entry* findSecondEntry(unsigned module, StringImpl*);

    // Tests only: whether the slot of an index has been decoded.
    bool isDecodedForTesting(int32_t index) const { return index >= 0 && static_cast<unsigned>(index) < m_decoded.size() && !m_decoded[index].isNull(); }
    bool hasDecodedVectorForTesting() const { return !m_decoded.isEmpty(); }

private:
    CompactModuleRecordData(VM&, Ref<CachedIdentifierDecoder>&&, Vector<EncodedIdentifier>&&, Vector<Entry>&&, Vector<Entry>&&,
        Vector<ModuleRecord>&&, std::array<RefPtr<CompactModuleRecordResource>, 4>&&);

    void ensureDecodedVector();
    const Entry* find(const Vector<Entry>&, const Range&, StringImpl*);

    VM& m_vm;
    Ref<CachedIdentifierDecoder> m_decoder;
    Vector<EncodedIdentifier> m_identifiers;
    Vector<Entry> m_entries;
    Vector<Entry> m_secondEntries;
    Vector<ModuleRecord> m_modules;
    Vector<Identifier> m_decoded;
    std::array<RefPtr<CompactModuleRecordResource>, 4> m_resources;
};

} // namespace ZVN
