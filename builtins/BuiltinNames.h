#pragma once

// The builtin-name table: the public and private names of the builtins
// written in JavaScript, owned by the VM's common identifiers. It holds the
// engine's static private names and the well-known symbols, each as the
// symbol body ("Symbol.iterator") paired with the atom of its bare name.
//
// Stand-in until the builtins exist: it holds only the empty name, the nine
// static private names and the fifteen well-known-symbol pairs; no builtin's
// own names and no name maps.

#include "ktl/core/Allocation.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/SymbolImpl.h"
#include "runtime/vm/CommonIdentifiers.h"

namespace ZVN {

// Symbol bodies in static data: never allocated, never freed.
namespace StaticNames {
#define ZVN_DEFINE_STATIC_PRIVATE_NAME(member, name) inline constinit StaticSymbolImpl name##PrivateName { #name, SymbolStringImpl::s_symbolFlagPrivate };
ZVN_FOR_EACH_COMMON_PRIVATE_NAME(ZVN_DEFINE_STATIC_PRIVATE_NAME)
#undef ZVN_DEFINE_STATIC_PRIVATE_NAME
#define ZVN_DEFINE_WELL_KNOWN_SYMBOL(name, capitalized) inline constinit StaticSymbolImpl name##Symbol { "Symbol." #name };
ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(ZVN_DEFINE_WELL_KNOWN_SYMBOL)
#undef ZVN_DEFINE_WELL_KNOWN_SYMBOL
} // namespace StaticNames

class BuiltinNameTable {
    KTL_MAKE_FAST_ALLOCATED;

public:
    struct WellKnownSymbol {
        SymbolStringImpl* symbol;
        Identifier name;
    };

    // Reads the common identifiers' empty name, which must be made first.
    BuiltinNameTable(VM& vm, CommonIdentifiers& commonIdentifiers)
        : m_emptyIdentifier(commonIdentifiers.emptyName)
        , m_privateNames {
#define ZVN_STATIC_PRIVATE_NAME_ENTRY(member, name) Identifier::fromUid(StaticNames::name##PrivateName.impl()),
            ZVN_FOR_EACH_COMMON_PRIVATE_NAME(ZVN_STATIC_PRIVATE_NAME_ENTRY)
#undef ZVN_STATIC_PRIVATE_NAME_ENTRY
        }
        , m_wellKnownSymbols {
#define ZVN_WELL_KNOWN_SYMBOL_ENTRY(name, capitalized) { &StaticNames::name##Symbol.impl(), Identifier::fromLiteral(vm, #name ""_s) },
            ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(ZVN_WELL_KNOWN_SYMBOL_ENTRY)
#undef ZVN_WELL_KNOWN_SYMBOL_ENTRY
        }
    {
    }

    const Identifier& emptyIdentifier() const { return m_emptyIdentifier; }
    const Identifier& privateName(unsigned index) const { return m_privateNames[index]; }
    const WellKnownSymbol& wellKnownSymbol(unsigned index) const { return m_wellKnownSymbols[index]; }

    static constexpr unsigned privateNameCount = 9;
    static constexpr unsigned wellKnownSymbolCount = CommonIdentifiers::wellKnownSymbolCount;

private:
    Identifier m_emptyIdentifier;
    Identifier m_privateNames[privateNameCount];
    WellKnownSymbol m_wellKnownSymbols[wellKnownSymbolCount];
};

} // namespace ZVN
