#include "runtime/object/Identifier.h"

#include "ktl/print/StringPrinting.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/SymbolImpl.h"
#include "runtime/vm/VM.h"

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

Identifier Identifier::from(VM& vm, unsigned value)
{
    return fromString(vm, vm.numericStrings.addUnsigned(value));
}

Identifier Identifier::from(VM& vm, int value)
{
    return fromString(vm, vm.numericStrings.add(static_cast<int32_t>(value)));
}

Identifier Identifier::from(VM& vm, double value)
{
    return fromString(vm, vm.numericStrings.add(value));
}

Identifier Identifier::fromCharacters(VM& vm, std::span<const UChar> characters)
{
    if (characters.empty())
        return identifierFromAtom(AtomStringImpl::add(StringImpl::empty()));
    if (characters.size() == 1 && characters[0] < VMSmallStrings::singleCharacterStringCount)
        return Identifier(vm.smallStrings.singleCharacterStringImpl(static_cast<uint8_t>(characters[0])));
    return identifierFromAtom(AtomStringImpl::add(characters));
}

void Identifier::dump(PrintStream& out) const
{
    if (!m_string) {
        out.print("<null identifier>");
        return;
    }
    if (PropertyName(m_string.get()).isPrivateName())
        out.print("PrivateSymbol.");
    printConvertedUTF8(out, "StringImpl*", tryGetUTF8(StringView(*m_string)));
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
