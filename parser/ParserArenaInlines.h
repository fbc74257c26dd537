#pragma once

// The inline forms of making identifiers, which the lexer expands at every
// name it reads.

#include "ktl/text/AtomStringImpl.h"
#include "parser/ParserArena.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

namespace ZVN {

inline const Identifier& IdentifierArena::emptyIdentifier(VM& vm)
{
    return vm.propertyNames->emptyName;
}

template<typename CharacterType>
ALWAYS_INLINE const Identifier& IdentifierArena::makeIdentifierImpl(VM& vm, std::span<const CharacterType> characters)
{
    if (characters.empty())
        return emptyIdentifier(vm);
    unsigned first = characters[0];
    if (first >= cacheSize)
        return makeIdentifierSlowCase(vm, characters);
    if (characters.size() == 1) {
        if (const Identifier* cached = m_shortIdentifiers[first])
            return *cached;
        const Identifier& made = makeIdentifierSlowCase(vm, characters);
        m_shortIdentifiers[first] = &made;
        return made;
    }
    if (const Identifier* recent = m_recentIdentifiers[first]) {
        StringImpl* impl = recent->impl();
        if (impl->length() == characters.size()) {
            bool same = impl->is8Bit() ? std::equal(characters.begin(), characters.end(), impl->span8().begin()) : std::equal(characters.begin(), characters.end(), impl->span16().begin());
            if (same)
                return *recent;
        }
    }
    const Identifier& made = makeIdentifierSlowCase(vm, characters);
    m_recentIdentifiers[first] = &made;
    return made;
}

template<typename CharacterType>
const Identifier& IdentifierArena::makeIdentifierSlowCase(VM& vm, std::span<const CharacterType> characters)
{
    if constexpr (sizeof(CharacterType) == 2)
        return append(Identifier::fromCharacters(vm, characters));
    else {
        // The 8-bit twin of Identifier::fromCharacters: one character shares
        // the VM's single-character string, anything longer is an atom.
        if (characters.size() == 1)
            return append(Identifier::fromUid(*vm.smallStrings.singleCharacterStringImpl(characters[0])));
        return append(Identifier::fromUid(*AtomStringImpl::add(characters)));
    }
}

ALWAYS_INLINE const Identifier& IdentifierArena::makeIdentifier(VM& vm, std::span<const LChar> characters)
{
    return makeIdentifierImpl(vm, characters);
}

ALWAYS_INLINE const Identifier& IdentifierArena::makeIdentifier(VM& vm, std::span<const UChar> characters)
{
    return makeIdentifierImpl(vm, characters);
}

} // namespace ZVN
