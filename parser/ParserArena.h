#pragma once

// The memory of one parse. `ParserArena` bumps a pointer through fixed
// 8000-byte pools and frees everything at once when it dies; objects that
// own heap memory are allocated as deletables, whose destructors the arena
// runs (first allocated first) before it frees the pools. Its
// `IdentifierArena` keeps the parse's names in 64-slot segments that never
// move, so the parser and the syntax tree hold plain pointers to them; two
// 128-entry caches give a repeated one-character name, or a name repeated
// right after itself, without touching the atom table. The root node of a
// successful parse takes the arena over.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/text/CharacterTypes.h"
#include "runtime/object/Identifier.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ZVN {

class VM;

class IdentifierArena {
    KTL_MAKE_FAST_ALLOCATED;

public:
    static constexpr unsigned identifiersPerSegment = 64;
    static constexpr unsigned cacheSize = 128;

    static std::unique_ptr<IdentifierArena> create();
    IdentifierArena();
    ~IdentifierArena();
    IdentifierArena(const IdentifierArena&) = delete;
    IdentifierArena& operator=(const IdentifierArena&) = delete;

    // The stored identifier for the characters (the VM's empty identifier
    // for none). A name starting below 128 is looked for in the caches
    // first; a miss always appends, so one text may be stored twice.
    ALWAYS_INLINE const Identifier& makeIdentifier(VM&, std::span<const LChar>);
    ALWAYS_INLINE const Identifier& makeIdentifier(VM&, std::span<const UChar>);

    // A stored identifier for a symbol or private name body.
    const Identifier& makeIdentifierForUid(StringImpl& uid) { return append(Identifier::fromUid(uid)); }

    // The decimal text of a BigInt literal's digits written in `radix`, as a
    // stored identifier; the identifier itself for radix 10; null when the
    // digits do not parse.
    const Identifier* makeBigIntDecimalIdentifier(VM&, const Identifier&, uint8_t radix);
    // The registered private symbol named `prefix` followed by `number`.
    const Identifier& makeNumberedSymbolIdentifier(VM&, const char* prefix, uint32_t number);

    // Releases every identifier and segment; the caches are emptied too.
    void clear();

    uint64_t count() const { return m_count; }
    const Identifier& at(uint64_t index) const;
    size_t segmentCount() const { return m_segments.size(); }

private:
    template<typename CharacterType>
    const Identifier& makeIdentifierImpl(VM&, std::span<const CharacterType>);
    template<typename CharacterType>
    const Identifier& makeIdentifierSlowCase(VM&, std::span<const CharacterType>);
    const Identifier& append(Identifier&&);
    const Identifier& emptyIdentifier(VM&);

    uint64_t m_count { 0 };
    Vector<Identifier*> m_segments;
    const Identifier* m_shortIdentifiers[cacheSize] {};
    const Identifier* m_recentIdentifiers[cacheSize] {};
};

class ParserArena {
public:
    static constexpr size_t poolSize = 8000;

    ParserArena() = default;
    ~ParserArena();
    ParserArena(const ParserArena&) = delete;
    ParserArena& operator=(const ParserArena&) = delete;
    ParserArena(ParserArena&& other) noexcept { swap(other); }
    ParserArena& operator=(ParserArena&& other) noexcept
    {
        ParserArena moved(std::move(other));
        swap(moved);
        return *this;
    }

    // Bump allocation; a request larger than a pool ends the process.
    ALWAYS_INLINE void* allocateFreeable(size_t size)
    {
        RELEASE_ASSERT(size <= poolSize);
        if (static_cast<size_t>(m_poolEnd - m_freePosition) < size)
            allocateNewPool();
        void* result = m_freePosition;
        m_freePosition += size;
        return result;
    }

    // As above, and the object's destructor runs when the arena dies.
    template<typename T>
    void* allocateDeletable(size_t size)
    {
        void* result = allocateFreeable(size);
        m_deletables.append(Deletable { result, [](void* object) { static_cast<T*>(object)->~T(); } });
        return result;
    }

    IdentifierArena& identifierArena()
    {
        if (UNLIKELY(!m_identifierArena))
            m_identifierArena = IdentifierArena::create();
        return *m_identifierArena;
    }
    bool hasIdentifierArena() const { return !!m_identifierArena; }

    void swap(ParserArena&) noexcept;

    // For tests and dumps.
    size_t bytesLeftInPool() const { return static_cast<size_t>(m_poolEnd - m_freePosition); }
    size_t exhaustedPoolCount() const { return m_pools.size(); }
    bool hasPool() const { return !!m_poolEnd; }

private:
    struct Deletable {
        void* object;
        void (*destroy)(void*);
    };

    void allocateNewPool();

    char* m_freePosition { nullptr };
    char* m_poolEnd { nullptr };
    std::unique_ptr<IdentifierArena> m_identifierArena;
    Vector<void*> m_pools;
    Vector<Deletable> m_deletables;
};

} // namespace ZVN
