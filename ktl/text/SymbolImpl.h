#pragma once

// Symbol bodies. A symbol body is a string body with `isSymbol` set whose
// characters are its description's (shared, never copied), but which has an
// identity and a hash of its own: two symbols with the same description are
// different keys. Tables keyed by body identity hash a symbol by its own hash
// word (StringImpl::existingSymbolAwareHash).
//
// Layout after the four body fields: the base body that owns the characters
// (the body is a `Substring` one, so destruction releases the base), the
// symbol hash word at offset 32 (hash in bits 8-31, as in `hashAndFlags`),
// the symbol flags at 36 and, for registered symbols only, the registry
// pointer at 40.

#include "ktl/core/Ref.h"
#include "ktl/text/StringImpl.h"

#include <cstddef>
#include <cstdint>

namespace KTL {

class SymbolRegistry;

class SymbolStringImpl : public StringImpl {
public:
    static constexpr uint32_t s_symbolFlagNull = 1;
    static constexpr uint32_t s_symbolFlagRegistered = 2;
    static constexpr uint32_t s_symbolFlagPrivate = 4;

    static constexpr size_t symbolBodySize = 40;
    static constexpr size_t registeredSymbolBodySize = 48;

    // Each gives a new body holding one reference. The description's base
    // (the description itself unless it is a substring body) gains one
    // reference for the life of the symbol. A description of 2^31 units or
    // more ends the process.
    static Ref<SymbolStringImpl> create(StringImpl& description);
    // A symbol without description: over the shared empty body (no reference
    // taken on that immortal body).
    static Ref<SymbolStringImpl> createNullSymbol();
    static Ref<SymbolStringImpl> createPrivate(StringImpl& description);
    // Registered symbols point to their registry and count in it.
    static Ref<SymbolStringImpl> createRegistered(StringImpl& description, SymbolRegistry&);
    // As createRegistered, but the symbol hash is the description's string
    // hash, so that equal private names of different registries hash alike.
    static Ref<SymbolStringImpl> createRegisteredPrivate(StringImpl& description, SymbolRegistry&);

    // The hash word in the form of `hashAndFlags`, and the hash itself.
    uint32_t symbolHash() const { return m_symbolHash; }
    unsigned hashForSymbol() const { return m_symbolHash >> s_hashShift; }
    uint32_t symbolFlags() const { return m_symbolFlags; }
    bool isNullSymbol() const { return m_symbolFlags & s_symbolFlagNull; }
    bool isRegistered() const { return m_symbolFlags & s_symbolFlagRegistered; }
    bool isPrivate() const { return m_symbolFlags & s_symbolFlagPrivate; }
    // The registry of a registered symbol while that registry lives; null
    // otherwise.
    SymbolRegistry* symbolRegistry() const;

    static constexpr ptrdiff_t offsetOfSymbolHash() { return symbolHashOffset; }
    static constexpr ptrdiff_t offsetOfSymbolFlags() { return symbolHashOffset + 4; }
    static constexpr ptrdiff_t offsetOfSymbolRegistry() { return symbolBodySize; }

    // Immortal symbol bodies in static data (see StaticSymbolImpl): buffer
    // kind `Internal` over the literal, no base, the description's hash both
    // stored and as the symbol hash.
    constexpr SymbolStringImpl(ConstructStaticTag, const char* characters, unsigned length, unsigned hash, uint32_t symbolFlags)
        : StringImpl(ConstructStatic, characters, length, hash, s_flagIsSymbol)
        , m_base(nullptr)
        , m_symbolHash(hash << s_hashShift)
        , m_symbolFlags(symbolFlags)
    {
    }

protected:
    SymbolStringImpl(const StringImpl& description, StringImpl* base, uint32_t symbolHash, uint32_t symbolFlags);

private:
    friend class SymbolRegistry;

    static SymbolStringImpl* createBody(StringImpl& description, uint32_t symbolFlags, SymbolRegistry*);
    void clearSymbolRegistry();

    // Read by the body destruction as a substring body's base.
    StringImpl* m_base;
    uint32_t m_symbolHash;
    uint32_t m_symbolFlags;
};

static_assert(sizeof(SymbolStringImpl) == SymbolStringImpl::symbolBodySize);

// The next value of the process-wide counter behind symbol hashes: it starts
// at 0 and advances as counter = (counter + 0x100) | 0x80000000, so the first
// symbol of the process gets 0x80000100. Safe to call from any thread.
uint32_t nextSymbolHash();

// An immortal symbol body laid out in static data (the well-known symbols
// and the engine's private names). Never destroyed.
class StaticSymbolImpl {
public:
    template<size_t N>
    consteval StaticSymbolImpl(const char (&characters)[N], uint32_t symbolFlags = 0)
        : m_impl(StringImpl::ConstructStatic, characters, N - 1, StringHasher::computeHash8Bit(characters, N - 1), symbolFlags)
    {
    }
    constexpr ~StaticSymbolImpl() { }

    SymbolStringImpl& impl() { return m_impl; }
    operator SymbolStringImpl&() { return m_impl; }

private:
    union {
        SymbolStringImpl m_impl;
    };
};

// A body known to be a symbol's; any other body is a broken invariant and
// ends the process.
inline SymbolStringImpl& downcastToSymbol(StringImpl& body)
{
    RELEASE_ASSERT(body.isSymbol());
    return static_cast<SymbolStringImpl&>(body);
}

} // namespace KTL

using KTL::nextSymbolHash;
using KTL::StaticSymbolImpl;
using KTL::SymbolStringImpl;
