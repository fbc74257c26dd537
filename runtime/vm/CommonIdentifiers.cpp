#include "runtime/vm/CommonIdentifiers.h"

#include "builtins/BuiltinNames.h"
#include "ktl/text/StringImpl.h"

#include <cstddef>

namespace ZVN {

CommonIdentifiers::CommonIdentifiers(VM& vm)
    : emptyName(Identifier::fromUid(*StringImpl::empty()))
    , dunderProto(Identifier::fromLiteral(vm, "__proto__"_s))
    , useStrictDirective(Identifier::fromLiteral(vm, "use strict"_s))
    , minusOne(Identifier::fromLiteral(vm, "-1"_s))
    , keywordUsing(Identifier::fromLiteral(vm, "using"_s))
    // The table reads emptyName, so it comes after it and before the names
    // it shares with this table.
    , builtinNames(new BuiltinNames(vm, *this))
#define ZVN_INITIALIZE_COMMON_PRIVATE_NAME(member, name) , member(Identifier::fromUid(StaticNames::name##PrivateName.impl()))
          ZVN_FOR_EACH_COMMON_PRIVATE_NAME(ZVN_INITIALIZE_COMMON_PRIVATE_NAME)
#undef ZVN_INITIALIZE_COMMON_PRIVATE_NAME
#define ZVN_INITIALIZE_COMMON_LITERAL(member, text) , member(Identifier::fromLiteral(vm, text ""_s))
              ZVN_FOR_EACH_KEYWORD_NAME(ZVN_INITIALIZE_COMMON_LITERAL)
                  ZVN_FOR_EACH_PROPERTY_NAME(ZVN_INITIALIZE_COMMON_LITERAL)
#undef ZVN_INITIALIZE_COMMON_LITERAL
    , hashConstructor(Identifier::fromLiteral(vm, "#constructor"_s))
{
    // Taken from the builtin-name table's pairs; a null entry stays null.
    unsigned index = 0;
#define ZVN_INITIALIZE_WELL_KNOWN_SYMBOL(name, capitalized)                     \
    if (SymbolStringImpl* symbol = builtinNames->wellKnownSymbol(index).symbol) \
        symbol##capitalized = Identifier::fromUid(*symbol);                     \
    ++index;
    ZVN_FOR_EACH_WELL_KNOWN_SYMBOL(ZVN_INITIALIZE_WELL_KNOWN_SYMBOL)
#undef ZVN_INITIALIZE_WELL_KNOWN_SYMBOL
}

CommonIdentifiers::~CommonIdentifiers()
{
    // From the last member to the first; the builtin-name table goes between
    // the private names and the special atoms.
    Identifier* members = reinterpret_cast<Identifier*>(this);
    for (unsigned position = memberCount; position-- > 7;)
        members[position] = Identifier();
    delete std::exchange(builtinNames, nullptr);
    for (unsigned position = 6; position-- > 0;)
        members[position] = Identifier();
}

const Identifier* CommonIdentifiers::identifierAtPosition(unsigned position) const
{
    RELEASE_ASSERT(position < memberCount);
    if (position == 6)
        return nullptr;
    return reinterpret_cast<const Identifier*>(this) + position;
}

static_assert(sizeof(CommonIdentifiers) == CommonIdentifiers::memberCount * sizeof(void*));
static_assert(offsetof(CommonIdentifiers, builtinNames) == 6 * sizeof(void*));
static_assert(offsetof(CommonIdentifiers, keywordAwait) == 16 * sizeof(void*));
static_assert(offsetof(CommonIdentifiers, keywordYield) == 63 * sizeof(void*));
static_assert(offsetof(CommonIdentifiers, Array) == 64 * sizeof(void*));
static_assert(offsetof(CommonIdentifiers, resumeMode) == 375 * sizeof(void*));
static_assert(offsetof(CommonIdentifiers, symbolHasInstance) == CommonIdentifiers::firstWellKnownSymbolPosition * sizeof(void*));
static_assert(offsetof(CommonIdentifiers, hashConstructor) == 391 * sizeof(void*));

} // namespace ZVN
