#include "builtins/BuiltinNames.h"

#include "ktl/text/StringCommon.h"
#include "ktl/text/StringHasher.h"

namespace ZVN {

namespace StaticNames {
#define ZVN_DEFINE_STATIC_PRIVATE_NAME(member, text) constinit StaticSymbolImpl member##PrivateName { text, SymbolStringImpl::s_symbolFlagPrivate };
ZVN_FOR_EACH_BUILTIN_NAME(ZVN_DEFINE_STATIC_PRIVATE_NAME)
#undef ZVN_DEFINE_STATIC_PRIVATE_NAME
constinit StaticSymbolImpl dollarVMPrivateName { "$vm", SymbolStringImpl::s_symbolFlagPrivate };
constinit StaticSymbolImpl polyProtoPrivateName { "PolyProto", SymbolStringImpl::s_symbolFlagPrivate };
constinit StaticSymbolImpl stackPrivateName { "stack", SymbolStringImpl::s_symbolFlagPrivate };
#define ZVN_DEFINE_WELL_KNOWN_SYMBOL(name, capitalized) constinit StaticSymbolImpl name##Symbol { "Symbol." #name };
ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(ZVN_DEFINE_WELL_KNOWN_SYMBOL)
#undef ZVN_DEFINE_WELL_KNOWN_SYMBOL
} // namespace StaticNames

namespace {

StaticSymbolImpl* const privateNames[] = {
#define ZVN_PRIVATE_NAME_ENTRY(member, text) &StaticNames::member##PrivateName,
    ZVN_FOR_EACH_BUILTIN_NAME(ZVN_PRIVATE_NAME_ENTRY)
#undef ZVN_PRIVATE_NAME_ENTRY
};
static_assert(std::size(privateNames) == numberOfBuiltinNames);

constexpr ASCIILiteral publicNameTexts[] = {
#define ZVN_PUBLIC_NAME_ENTRY(member, text) text ""_s,
    ZVN_FOR_EACH_BUILTIN_NAME(ZVN_PUBLIC_NAME_ENTRY)
#undef ZVN_PUBLIC_NAME_ENTRY
};

struct WellKnownSymbolEntry {
    StaticSymbolImpl* symbol;
    ASCIILiteral shortName;
};
constexpr WellKnownSymbolEntry wellKnownSymbolEntries[] = {
#define ZVN_WELL_KNOWN_SYMBOL_ENTRY(name, capitalized) { &StaticNames::name##Symbol, #name ""_s },
    ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(ZVN_WELL_KNOWN_SYMBOL_ENTRY)
#undef ZVN_WELL_KNOWN_SYMBOL_ENTRY
};
static_assert(std::size(wellKnownSymbolEntries) == BuiltinNames::wellKnownSymbolCount);

// Finds a stored string by its characters: the stored hash first, then the
// characters, compared at the query's width.
template<typename CharacterType>
struct CharacterLookup {
    std::span<const CharacterType> characters;
    unsigned hash;
};

template<typename CharacterType>
CharacterLookup<CharacterType> lookupFor(std::span<const CharacterType> characters)
{
    if constexpr (sizeof(CharacterType) == 1)
        return { characters, StringHasher::computeHash8Bit(characters) };
    else
        return { characters, StringHasher::computeHash16Bit(characters) };
}

struct CharacterTranslator {
    template<typename CharacterType>
    static unsigned hash(const CharacterLookup<CharacterType>& key) { return key.hash; }
    template<typename CharacterType>
    static bool equal(const RefPtr<StringImpl>& stored, const CharacterLookup<CharacterType>& key)
    {
        if (stored->existingHash() != key.hash || stored->length() != key.characters.size())
            return false;
        if constexpr (sizeof(CharacterType) == 1)
            return equalToLatin1(stored.get(), key.characters);
        else
            return equalToUTF16(stored.get(), key.characters);
    }
};

} // namespace

BuiltinNames::BuiltinNames(VM& vm, CommonIdentifiers& commonIdentifiers)
    : m_emptyIdentifier(commonIdentifiers.emptyName)
{
    for (unsigned i = 0; i < numberOfBuiltinNames; ++i)
        m_publicNames[i] = Identifier::fromLiteral(vm, publicNameTexts[i]);
    for (unsigned i = 0; i < wellKnownSymbolCount; ++i) {
        SymbolStringImpl& symbol = wellKnownSymbolEntries[i].symbol->impl();
        symbol.ref();
        m_wellKnownSymbols[i] = { &symbol, Identifier::fromLiteral(vm, wellKnownSymbolEntries[i].shortName) };
    }
    m_dollarVMName = Identifier::fromLiteral(vm, "$vm"_s);
    m_dollarVMPrivateName = &StaticNames::dollarVMPrivateName.impl();
    m_polyProtoPrivateName = &StaticNames::polyProtoPrivateName.impl();
    m_stackPrivateName = &StaticNames::stackPrivateName.impl();

    // Sized once so that the insertions never grow it.
    m_privateNameSet.rehash(privateNameSetCapacity);
    for (StaticSymbolImpl* name : privateNames)
        m_privateNameSet.add(RefPtr<StringImpl>(&name->impl()));
    m_privateNameSet.add(RefPtr<StringImpl>(m_dollarVMPrivateName.get()));

    for (const WellKnownSymbol& entry : m_wellKnownSymbols)
        m_wellKnownSymbolMap.add(RefPtr<StringImpl>(entry.name.impl()), entry.symbol);
}

BuiltinNames::~BuiltinNames()
{
    for (WellKnownSymbol& entry : m_wellKnownSymbols)
        entry.symbol->deref();
}

SymbolStringImpl& BuiltinNames::privateName(BuiltinName name)
{
    return privateNames[static_cast<unsigned>(name)]->impl();
}

template<typename Set, typename CharacterType>
static SymbolStringImpl* findInSet(const Set& set, std::span<const CharacterType> characters)
{
    auto position = set.template find<CharacterTranslator>(lookupFor(characters));
    if (position == set.end())
        return nullptr;
    return static_cast<SymbolStringImpl*>(position->get());
}

SymbolStringImpl* BuiltinNames::findPrivateName(std::span<const LChar> characters) const
{
    return findInSet(m_privateNameSet, characters);
}

SymbolStringImpl* BuiltinNames::findPrivateName(std::span<const UChar> characters) const
{
    return findInSet(m_privateNameSet, characters);
}

SymbolStringImpl* BuiltinNames::findPrivateName(const Identifier& identifier) const
{
    StringImpl* impl = identifier.impl();
    if (!impl)
        return nullptr;
    if (impl->is8Bit())
        return findPrivateName(impl->span8());
    return findPrivateName(impl->span16());
}

SymbolStringImpl* BuiltinNames::findWellKnownSymbol(std::span<const LChar> characters) const
{
    auto position = m_wellKnownSymbolMap.find<CharacterTranslator>(lookupFor(characters));
    return position == m_wellKnownSymbolMap.end() ? nullptr : position->value;
}

SymbolStringImpl* BuiltinNames::findWellKnownSymbol(std::span<const UChar> characters) const
{
    auto position = m_wellKnownSymbolMap.find<CharacterTranslator>(lookupFor(characters));
    return position == m_wellKnownSymbolMap.end() ? nullptr : position->value;
}

} // namespace ZVN
