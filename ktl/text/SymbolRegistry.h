#pragma once

// The table behind registered symbols (`Symbol.for` and the registered private
// names): one symbol per description text. The registry holds one reference to
// each of its symbols, so a registered symbol never dies while its registry
// lives and a dying symbol never has to leave a registry. A registry is used by
// one thread at a time.

#include "ktl/containers/HashSet.h"
#include "ktl/core/Ref.h"
#include "ktl/text/StringHashTraits.h"
#include "ktl/text/SymbolImpl.h"

#include <cstdint>

namespace KTL {

enum class SymbolRegistryType : uint8_t {
    PublicSymbol = 0,
    // Registers private symbols, hashed by their description.
    PrivateSymbol = 1,
};

class SymbolRegistry {
    KTL_MAKE_FAST_ALLOCATED;

public:
    explicit SymbolRegistry(SymbolRegistryType type = SymbolRegistryType::PublicSymbol)
        : m_type(type)
    {
    }
    SymbolRegistry(const SymbolRegistry&) = delete;
    SymbolRegistry& operator=(const SymbolRegistry&) = delete;

    // Detaches every symbol (its registry pointer becomes null), then releases
    // them; symbols that nobody else holds die here.
    ~SymbolRegistry();

    // The registered symbol for the key's text (a new reference), made on
    // first use over the key's characters. Texts compare by unit value, so an
    // 8-bit key and a 16-bit key with the same units find the same symbol.
    Ref<SymbolStringImpl> symbolForKey(const String& key);

    SymbolRegistryType type() const { return m_type; }
    // Registered symbols that point to this registry.
    unsigned symbolCount() const { return __atomic_load_n(&m_symbolCount, __ATOMIC_RELAXED); }
    // Texts in the table.
    unsigned size() const { return m_table.size(); }

private:
    friend class SymbolStringImpl;

    uint32_t m_symbolCount { 0 };
    HashSet<RefPtr<StringImpl>, StringImplContentHash> m_table;
    SymbolRegistryType m_type;
};

} // namespace KTL

using KTL::SymbolRegistry;
using KTL::SymbolRegistryType;
