#include "runtime/object/Identifier.h"

#include "ktl/number/NumberToText.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/SymbolImpl.h"

#include <cstdio>
#include <cstring>
#include <span>

namespace ZVN {

bool PropertyName::isPrivateName() const
{
    return isSymbol() && static_cast<SymbolStringImpl*>(m_impl)->isPrivate();
}

unsigned PropertyName::hash() const
{
    if (m_impl->isSymbol())
        return m_impl->existingSymbolAwareHash();
    return m_impl->hash();
}

static Identifier identifierFromAtom(RefPtr<AtomStringImpl>&& atom)
{
    return Identifier::fromUid(*atom);
}

Identifier Identifier::fromUid(StringImpl& uid)
{
    return Identifier(RefPtr<StringImpl>(&uid));
}

Identifier Identifier::fromString(VM&, const char* characters)
{
    return identifierFromAtom(AtomStringImpl::add(characters, strlen(characters)));
}

Identifier Identifier::fromLiteral(VM&, ASCIILiteral literal)
{
    return Identifier(RefPtr<StringImpl>(AtomStringImpl::addLiteral(literal.span8())));
}

Identifier Identifier::fromString(VM&, const String& string)
{
    return identifierFromAtom(AtomStringImpl::add(string.impl()));
}

// The VM's number-to-string caches would serve these; the text is the same.
Identifier Identifier::from(VM&, unsigned value)
{
    char buffer[16];
    int length = snprintf(buffer, sizeof(buffer), "%u", value);
    return identifierFromAtom(AtomStringImpl::add(buffer, static_cast<size_t>(length)));
}

Identifier Identifier::from(VM&, double value)
{
    LChar buffer[124];
    // The conversion returns the part of the buffer it left unwritten.
    size_t length = sizeof(buffer) - numberToShortestString(value, std::span<LChar>(buffer)).size();
    return identifierFromAtom(AtomStringImpl::add(std::span<const LChar>(buffer, length)));
}

template<typename CharacterType>
static std::optional<uint32_t> parseIndexCharacters(std::span<const CharacterType> characters)
{
    if (characters.empty())
        return std::nullopt;
    uint32_t value = static_cast<uint32_t>(characters[0]) - '0';
    if (value > 9)
        return std::nullopt;
    // No leading zero, except "0" itself.
    if (!value && characters.size() > 1)
        return std::nullopt;
    for (size_t i = 1; i < characters.size(); ++i) {
        uint32_t digit = static_cast<uint32_t>(characters[i]) - '0';
        if (digit > 9)
            return std::nullopt;
        if (value > 429496729)
            return std::nullopt;
        uint32_t next = value * 10 + digit;
        if (next < value * 10)
            return std::nullopt;
        value = next;
    }
    if (value > maxArrayIndex)
        return std::nullopt;
    return value;
}

std::optional<uint32_t> parseIndex(const StringImpl& string)
{
    if (string.isSymbol())
        return std::nullopt;
    if (string.is8Bit())
        return parseIndexCharacters(string.span8());
    return parseIndexCharacters(string.span16());
}

std::optional<uint32_t> parseIndex(PropertyName name)
{
    if (!name.uid())
        return std::nullopt;
    return parseIndex(*name.uid());
}

} // namespace ZVN
