#include "ktl/text/AtomStringImpl.h"

#include "ktl/text/AtomString.h"
#include "ktl/text/StringCommon.h"

#include <new>

namespace KTL {

// Ranges up to this many units become a copy rather than a substring body:
// a copy is smaller than a 32-byte substring body that keeps its base alive.
static constexpr unsigned maxCopiedSubstringLength = 12;
static constexpr unsigned maxCopiedWideSubstringLength = 6;

static RefPtr<AtomStringImpl> adoptAtom(StringImpl* atom)
{
    return adoptRef(static_cast<AtomStringImpl*>(atom));
}

StringImpl* AtomStringImpl::finishNewAtom(StringImpl* body, unsigned hash)
{
    // A fresh body has no hash yet, so OR-ing the bits in stores it.
    static_cast<AtomStringImpl*>(body)->setFlags((hash << s_hashShift) | s_flagIsAtom);
    return body;
}

StringImpl* AtomStringImpl::createCopy(std::span<const LChar> characters, unsigned hash)
{
    return finishNewAtom(StringImpl::create(characters).leakImpl(), hash);
}

StringImpl* AtomStringImpl::createCopyLatin1IfPossible(std::span<const UChar> characters, unsigned hash)
{
    return finishNewAtom(StringImpl::createLatin1IfPossible(characters).leakImpl(), hash);
}

StringImpl* AtomStringImpl::createWithoutCopying(std::span<const LChar> characters, unsigned hash)
{
    return finishNewAtom(StringImpl::createWithoutCopying(characters).leakImpl(), hash);
}

StringImpl* AtomStringImpl::createWithoutCopying(std::span<const UChar> characters, unsigned hash)
{
    RELEASE_ASSERT(characters.size() <= maxLength16Bit);
    void* block = mallocOrCrash(outOfLineBodySize);
    auto* body = new (block) AtomStringImpl(static_cast<unsigned>(characters.size()), characters.data(), static_cast<uint32_t>(BufferKind::Internal));
    return finishNewAtom(body, hash);
}

StringImpl* AtomStringImpl::createFromSubstring(StringImpl& base, unsigned start, unsigned length, unsigned hash)
{
    if (!length) {
        StringImpl* empty = StringImpl::empty();
        empty->ref();
        return empty;
    }
    if (base.is8Bit()) {
        if (length <= maxCopiedSubstringLength)
            return createCopy(base.span8().subspan(start, length), hash);
    } else {
        std::span<const UChar> range = base.span16().subspan(start, length);
        if (length <= maxCopiedSubstringLength && charactersAreAllLatin1(range.data(), range.size()))
            return finishNewAtom(StringImpl::createNarrowing(range).leakImpl(), hash);
        if (length <= maxCopiedWideSubstringLength)
            return finishNewAtom(StringImpl::create(range).leakImpl(), hash);
    }
    return finishNewAtom(StringImpl::createSubstringSharingImpl(base, start, length).leakImpl(), hash);
}

RefPtr<AtomStringImpl> AtomStringImpl::add(std::span<const LChar> characters)
{
    if (!characters.data())
        return nullptr;
    return adoptAtom(currentTable().addWithHash(characters, StringHasher::computeHash8Bit(characters)));
}

RefPtr<AtomStringImpl> AtomStringImpl::add(std::span<const UChar> characters)
{
    if (!characters.data())
        return nullptr;
    return adoptAtom(currentTable().addWithHash(characters, StringHasher::computeHash16Bit(characters)));
}

RefPtr<AtomStringImpl> AtomStringImpl::addLiteral(std::span<const LChar> characters)
{
    return adoptAtom(currentTable().addLiteral(characters, StringHasher::computeHash8Bit(characters)));
}

RefPtr<AtomStringImpl> AtomStringImpl::add(AtomStringTable& table, StringImpl* string)
{
    if (!string)
        return nullptr;
    if (string->isAtom())
        return static_cast<AtomStringImpl*>(string);
    return addSlowCase(table, *string);
}

RefPtr<AtomStringImpl> AtomStringImpl::addSlowCase(StringImpl& string)
{
    return addSlowCase(currentTable(), string);
}

RefPtr<AtomStringImpl> AtomStringImpl::addSlowCase(AtomStringTable& table, StringImpl& string)
{
    if (!string.length())
        return static_cast<AtomStringImpl*>(StringImpl::empty());
    if (string.isStatic())
        return addStatic(table, string);
    if (string.isSymbol()) {
        // A symbol body never becomes an atom itself: its description's
        // characters do.
        return adoptAtom(table.addSubstring(string, 0, string.length()));
    }
    return adoptAtom(table.addString(string));
}

RefPtr<AtomStringImpl> AtomStringImpl::addStatic(AtomStringTable& table, StringImpl& string)
{
    if (string.isAtom()) {
        // An immortal atom in static data: an equal atom wins, else the body
        // itself is entered.
        return adoptAtom(table.addString(string));
    }
    unsigned hash = string.hash();
    if (string.is8Bit())
        return adoptAtom(table.addLiteral(string.span8(), hash));
    return adoptAtom(table.addWithoutCopying(string.span16(), hash));
}

RefPtr<AtomStringImpl> AtomStringImpl::lookUp(StringImpl* string)
{
    if (!string)
        return nullptr;
    if (!string->length())
        return static_cast<AtomStringImpl*>(StringImpl::empty());
    return static_cast<AtomStringImpl*>(currentTable().lookUp(*string));
}

RefPtr<AtomStringImpl> AtomStringImpl::lookUp(std::span<const LChar> characters)
{
    if (!characters.data())
        return nullptr;
    if (characters.empty())
        return static_cast<AtomStringImpl*>(StringImpl::empty());
    return static_cast<AtomStringImpl*>(currentTable().lookUp(characters, StringHasher::computeHash8Bit(characters)));
}

RefPtr<AtomStringImpl> AtomStringImpl::lookUp(std::span<const UChar> characters)
{
    if (!characters.data())
        return nullptr;
    if (characters.empty())
        return static_cast<AtomStringImpl*>(StringImpl::empty());
    return static_cast<AtomStringImpl*>(currentTable().lookUp(characters, StringHasher::computeHash16Bit(characters)));
}

void AtomStringImpl::remove(StringImpl& atom)
{
    currentTable().remove(atom);
}

AtomString::AtomString(const String& string)
{
    StringImpl* body = string.impl();
    if (!body)
        return;
    if (body->isAtom()) {
        m_string = string;
        return;
    }
    if (body->noInPlaceAtom()) {
        m_string = adoptAtom(body->is8Bit() ? AtomStringImpl::add(body->span8()) : AtomStringImpl::add(body->span16()));
        return;
    }
    m_string = adoptAtom(AtomStringImpl::addSlowCase(*body));
}

AtomString AtomString::fromUTF8(std::span<const LChar> bytes)
{
    String string = String::fromUTF8(bytes);
    if (string.isNull())
        return AtomString();
    return AtomString(string);
}

AtomString AtomString::fromUTF8(const char* nulTerminated)
{
    if (!nulTerminated)
        return AtomString();
    return fromUTF8(std::span<const LChar>(reinterpret_cast<const LChar*>(nulTerminated), strlen(nulTerminated)));
}

AtomString emptyAtom()
{
    return AtomString(static_cast<AtomStringImpl*>(StringImpl::empty()));
}

} // namespace KTL
