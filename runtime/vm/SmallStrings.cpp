#include "runtime/vm/SmallStrings.h"

#include "ktl/text/AtomStringImpl.h"
#include "runtime/object/JSString.h"

#include <cstring>

namespace ZVN {

static const char* const namedStringTexts[VMSmallStrings::namedStringCount] = {
    "default",
    "boolean",
    "false",
    "function",
    "number",
    "null",
    "object",
    "undefined",
    "string",
    "symbol",
    "bigint",
    "true",
    "[object ",
    "[object Null]",
    "[object Undefined]",
    "[object Object]",
    "[object Array]",
    "[object Function]",
    "[object Arguments]",
    "[object Date]",
    "[object RegExp]",
    "[object Error]",
    "[object Boolean]",
    "[object Number]",
    "[object String]",
    "bound ",
    "not-equal",
    "timed-out",
    "ok",
    "$",
    "fulfilled",
    "rejected",
};

const char* VMSmallStrings::namedStringText(unsigned index)
{
    RELEASE_ASSERT(index < namedStringCount);
    return namedStringTexts[index];
}

static RefPtr<AtomStringImpl> singleCharacterAtom(uint8_t character)
{
    LChar text = character;
    return AtomStringImpl::add(std::span<const LChar>(&text, 1));
}

// The literal's characters live for the whole run, so the atom points at them.
JSString* VMSmallStrings::createFromLiteral(VM& vm, const char* literal)
{
    auto characters = std::span<const LChar>(reinterpret_cast<const LChar*>(literal), strlen(literal));
    return JSString::create(vm, String(AtomStringImpl::addLiteral(characters).get()));
}

void VMSmallStrings::initializeCommonStrings(VM& vm)
{
    m_emptyString = JSString::create(vm, String(StringImpl::empty()));
    for (unsigned character = 0; character < singleCharacterStringCount; ++character)
        m_singleCharacterStrings[character] = JSString::create(vm, String(singleCharacterAtom(static_cast<uint8_t>(character)).get()));
    for (unsigned index = 0; index < namedStringCount; ++index)
        m_namedStrings[index] = createFromLiteral(vm, namedStringTexts[index]);
    m_isInitialized = true;
}

RefPtr<StringImpl> VMSmallStrings::singleCharacterStringImpl(uint8_t character) const
{
    if (!m_isInitialized)
        return singleCharacterAtom(character);
    return RefPtr<StringImpl>(m_singleCharacterStrings[character]->tryGetValueImpl());
}

} // namespace ZVN
