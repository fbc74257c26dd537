#pragma once

// The variables of one scope and where their values live: a slot of the scope
// object, a register of the frame, or an argument slot. Each variable is one
// word (a slim entry) until compiled code wants to treat it as a constant; it
// then gets a FatEntry with its own watchpoint set. The table's singleton set
// stays valid while only one scope object has been made from it.
//
// Compiler threads read tables under the table's lock; only the script thread
// decodes the entries a table read from the bytecode cache keeps encoded.

#include "ktl/containers/HashMap.h"
#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/core/RefPtr.h"
#include "ktl/text/StringHashTraits.h"
#include "ktl/text/StringImpl.h"
#include "ktl/threading/Lock.h"
#include "runtime/object/JSCell.h"
#include "runtime/object/Watchpoint.h"

#include <cstdint>
#include <memory>

namespace ZVN {

class CodeBlock;
class ScopedArgumentsTable;
class SymbolTable;
class TypeSet;

enum class VarKind : uint8_t {
    Scope = 0,
    DirectArgument = 1,
    Stack = 2,
};

// Where a variable lives. An invalid offset has the kind Scope and all ones.
class VarOffset {
public:
    static constexpr uint32_t invalidRawOffset = 0xffffffff;

    VarOffset() = default;
    VarOffset(VarKind kind, uint32_t rawOffset)
        : m_kind(kind)
        , m_offset(rawOffset)
    {
    }
    static VarOffset scope(uint32_t offset) { return VarOffset(VarKind::Scope, offset); }
    static VarOffset stack(int32_t virtualRegister) { return VarOffset(VarKind::Stack, static_cast<uint32_t>(virtualRegister)); }
    static VarOffset directArgument(uint32_t index) { return VarOffset(VarKind::DirectArgument, index); }

    VarKind kind() const { return m_kind; }
    uint32_t rawOffset() const { return m_offset; }
    bool isValid() const { return m_offset != invalidRawOffset; }
    bool isScope() const { return m_kind == VarKind::Scope && isValid(); }
    bool operator==(const VarOffset&) const = default;

private:
    VarKind m_kind { VarKind::Scope };
    uint32_t m_offset { invalidRawOffset };
};

// One word per variable. Bit 0 set: the word holds the bits itself (slim);
// clear: it is the address of a FatEntry. Bit 1 read-only, bit 2 not
// enumerable, bit 3 present, bits 4-5 the offset kind, bits 6-37 the offset.
class SymbolTableEntry {
public:
    static constexpr uint64_t slimFlag = 1;
    static constexpr uint64_t readOnlyFlag = 2;
    static constexpr uint64_t dontEnumFlag = 4;
    static constexpr uint64_t notNullFlag = 8;
    static constexpr unsigned kindShift = 4;
    static constexpr unsigned offsetShift = 6;
    static constexpr uint64_t flagMask = readOnlyFlag | dontEnumFlag | notNullFlag;

    struct FatEntry {
        KTL_MAKE_FAST_ALLOCATED;

    public:
        explicit FatEntry(uint64_t bits)
            : m_bits(bits & ~slimFlag)
        {
        }
        uint64_t m_bits;
        InlineWatchpointSet m_watchpoints { ClearWatchpoint };
    };

    SymbolTableEntry() = default;
    SymbolTableEntry(VarOffset offset, unsigned attributes = 0)
        : m_word(pack(offset, attributes & 0x2, attributes & 0x4))
    {
    }
    SymbolTableEntry(SymbolTableEntry&& other)
        : m_word(std::exchange(other.m_word, slimFlag))
    {
    }
    SymbolTableEntry& operator=(SymbolTableEntry&& other)
    {
        if (this != &other) {
            freeFatEntry();
            m_word = std::exchange(other.m_word, slimFlag);
        }
        return *this;
    }
    SymbolTableEntry(const SymbolTableEntry&) = delete;
    SymbolTableEntry& operator=(const SymbolTableEntry&) = delete;
    ~SymbolTableEntry() { freeFatEntry(); }

    uint64_t word() const { return m_word; }
    bool isFat() const { return !(m_word & slimFlag); }
    uint64_t bits() const { return isFat() ? fatEntry()->m_bits : m_word; }
    bool isNull() const { return !(bits() & notNullFlag); }
    bool isReadOnly() const { return bits() & readOnlyFlag; }
    bool isDontEnum() const { return bits() & dontEnumFlag; }
    // The attributes a property read through the global object reports.
    unsigned attributes() const { return static_cast<unsigned>(bits() & (readOnlyFlag | dontEnumFlag)) | 0x08; }
    VarOffset varOffset() const
    {
        uint64_t bits = this->bits();
        return VarOffset(static_cast<VarKind>((bits >> kindShift) & 3), static_cast<uint32_t>(bits >> offsetShift));
    }

    void setReadOnly()
    {
        if (isFat())
            fatEntry()->m_bits |= readOnlyFlag;
        else
            m_word |= readOnlyFlag;
    }

    // The variable's watchpoint set, or null while the entry is slim.
    InlineWatchpointSet* watchpointSet() const { return isFat() ? &fatEntry()->m_watchpoints : nullptr; }
    // Slim to fat: a FatEntry with the same bits and a Clear set.
    InlineWatchpointSet& inflate()
    {
        if (!isFat())
            m_word = reinterpret_cast<uintptr_t>(new FatEntry(m_word));
        return fatEntry()->m_watchpoints;
    }

    static uint64_t pack(VarOffset offset, bool readOnly, bool dontEnum)
    {
        return slimFlag | notNullFlag | (readOnly ? readOnlyFlag : 0) | (dontEnum ? dontEnumFlag : 0)
            | (static_cast<uint64_t>(offset.kind()) << kindShift) | (static_cast<uint64_t>(offset.rawOffset()) << offsetShift);
    }

private:
    FatEntry* fatEntry() const { return reinterpret_cast<FatEntry*>(m_word); }
    void freeFatEntry()
    {
        if (isFat())
            freeFatEntrySlow();
    }
    NEVER_INLINE void freeFatEntrySlow();

    uint64_t m_word { slimFlag };
};
static_assert(sizeof(SymbolTableEntry) == 8);

// The bytecode cache's owner of a table's encoded entries (counted, not
// atomically: only the script thread decodes).
class CachedSymbolTableDecoder {
    KTL_MAKE_FAST_ALLOCATED;

public:
    virtual ~CachedSymbolTableDecoder() = default;
    // Fills the table's map from the encoded entries; with scopePartOnly,
    // entries of any other offset kind are skipped.
    virtual void decode(SymbolTable&, const AbstractLocker&, const void* encodedEntries, bool scopePartOnly) = 0;

    void ref() { ++m_refCount; }
    void deref()
    {
        if (!--m_refCount)
            delete this;
    }
    unsigned refCount() const { return m_refCount; }

private:
    unsigned m_refCount { 1 };
};

// The type profiler's side data of a table, made on demand.
struct SymbolTableRareData {
    KTL_MAKE_FAST_ALLOCATED;

public:
    // Kinds as the offset-to-variable map records them.
    enum class OffsetKindForProfiling : uint8_t { Invalid = 0,
        Scope = 1,
        Stack = 2,
        DirectArgument = 3 };
    static uint64_t profilingKey(VarOffset);

    HashMap<RefPtr<StringImpl>, int64_t, UniqueStringIdentityHash> uniqueIDMap;
    HashMap<uint64_t, RefPtr<StringImpl>, IntHash<uint64_t>, UnsignedWithZeroKeyHashTraits<uint64_t>> offsetToVariableMap;
    HashMap<RefPtr<StringImpl>, RefPtr<TypeSet>, UniqueStringIdentityHash> uniqueTypeSetMap;
    String codeName;
    uint32_t sourceID { 0 };
    uint32_t startLine { 0 };
    uint32_t startColumn { 0 };
    HashMap<RefPtr<StringImpl>, uint16_t, UniqueStringIdentityHash> privateNameMap;
};

// The update rule of a symbol table's singleton watchpoint: watched while
// only one scope object was ever made for the table. The word is an
// InlineWatchpointSet; inline, the watched word is the scope's address with
// its low bits 0b011. Once inflated the set cannot hold the scope, so the
// owner keeps it in `remembered`.
struct SingletonWatchpoint {
    static void notifyWrite(InlineWatchpointSet&, JSCell*& remembered, VM&, JSCell* owner, JSCell* value, const FireDetail&);
    // The scope the inline word remembers; null in any other state.
    static JSCell* inlineValue(const InlineWatchpointSet&);
};

class SymbolTable : public JSCell {
public:
    DECLARE_INFO;

    static void markChildren(JSCell*, SlotVisitor&);
    static void markChildrenAbstract(JSCell*, AbstractSlotVisitor&);
    template<typename Visitor>
    static void visitChildren(JSCell*, Visitor&);

    using Map = HashMap<RefPtr<StringImpl>, SymbolTableEntry, UniqueStringIdentityHash>;
    using LocalToEntryVec = Vector<SymbolTableEntry*>;

    enum class PropagateCloneInvalidationToOriginal : uint8_t { No,
        Yes };

    static constexpr int64_t typeProfilerNotAssigned = -1;
    static constexpr int64_t typeProfilerUnknownVariable = -2;

    static Structure* createStructure(VM&);
    static SymbolTable* create(VM&);
    static void destroy(JSCell*);

    // Every reader takes the lock; the map is only changed on the script thread.
    KTL::Lock& lock() { return m_lock; }
    uint32_t maxScopeOffset() const { return m_maxScopeOffset; }
    uint8_t scopeBits() const { return m_scopeBits; }
    void setScopeBits(uint8_t bits) { m_scopeBits = bits & 0x1f; }
    bool propagatesCloneInvalidation() const { return m_propagateCloneInvalidation; }
    bool decodesScopePartOnly() const { return m_decodeScopePartOnly; }
    ScopedArgumentsTable* arguments() const { return m_arguments; }
    void setArguments(VM&, ScopedArgumentsTable*);
    SymbolTable* cloneSource() const { return m_cloneSource; }
    InlineWatchpointSet& singleton() { return m_singleton; }
    SymbolTableRareData* rareData() const { return m_rareData.get(); }
    bool hasPendingCachedEntries() const { return m_pendingCachedEntries; }

    // The map, with pending entries decoded first. The caller holds the lock.
    Map& map(const AbstractLocker&)
    {
        materializeCachedEntries();
        return m_map;
    }
    unsigned size(const AbstractLocker& locker) { return map(locker).size(); }
    // The entry of a name, or null.
    SymbolTableEntry* get(const AbstractLocker&, StringImpl* name);
    // Whether the name is a variable of this scope (pending encoded entries
    // are decoded first); what a program's global declarations ask.
    bool contains(StringImpl* name)
    {
        Locker locker { m_lock };
        return get(locker, name);
    }
    // Adds a variable; a name already present keeps its entry. Ends the
    // process while the local-to-entry view exists.
    void add(const AbstractLocker&, StringImpl* name, SymbolTableEntry&&);
    void add(StringImpl* name, SymbolTableEntry&& entry)
    {
        Locker locker { m_lock };
        add(locker, name, std::move(entry));
    }

    // Hands the table encoded entries that stay encoded until first used.
    void setPendingCachedEntries(RefPtr<CachedSymbolTableDecoder>&&, const void* entries);
    void materializeCachedEntries();

    // Entry i is the entry of the variable at scope offset i, or null.
    const LocalToEntryVec& localToEntry(const AbstractLocker&);
    bool hasLocalToEntryView() const { return !!m_localToEntry; }
    // What marking does: the view points into the map's buckets and is
    // rebuilt on its next use.
    void didMark();

    SymbolTableRareData& ensureRareData();
    void prepareForTypeProfiling(const AbstractLocker&);
    void recordCodeOrigin(String inferredName, uint32_t sourceID, uint32_t startLine, uint32_t startColumn);
    int64_t uniqueIDForVariable(const AbstractLocker&, StringImpl* name, VM&);
    RefPtr<TypeSet> globalTypeSetForVariable(const AbstractLocker&, StringImpl* name, VM&);

    // Cloning for code blocks and the invalidation rules between a clone and
    // its source.
    SymbolTable* cloneScopePart(VM&, PropagateCloneInvalidationToOriginal);
    bool matchesSource(SymbolTable* candidate);
    void relinkToSource(VM&, SymbolTable* source);
    void invalidateForRegeneration(VM&);
    // Invalidates the singleton set, firing it when watched; an inflated set
    // forgets its one scope object first.
    void invalidateSingleton(VM&, const char* reason);
    // Reports a new scope object over this table to the singleton set; the
    // second distinct scope invalidates it (and a propagating clone's source).
    void notifyCreation(VM&, JSCell* scope, const char* reason);
    // The one scope made so far while the singleton set is watched.
    JSCell* singletonScope() const;

private:
    explicit SymbolTable(VM&);
    ~SymbolTable();

    Map m_map;
    uint32_t m_maxScopeOffset { 0xffffffff };
    KTL::Lock m_lock;
    uint8_t m_scopeBits { 0 };
    uint8_t m_propagateCloneInvalidation { 0 };
    uint8_t m_decodeScopePartOnly { 0 };
    std::unique_ptr<SymbolTableRareData> m_rareData;
    RefPtr<CachedSymbolTableDecoder> m_decoder;
    const void* m_pendingCachedEntries { nullptr };
    ScopedArgumentsTable* m_arguments { nullptr };
    SymbolTable* m_cloneSource { nullptr };
    InlineWatchpointSet m_singleton { ClearWatchpoint };
    JSCell* m_singletonScope { nullptr };
    std::unique_ptr<LocalToEntryVec> m_localToEntry;
};

} // namespace ZVN
