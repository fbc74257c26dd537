#pragma once

// AtomString: a String whose body is an atom of the calling thread's table.
// Equal AtomStrings made on one thread hold the same body, so they compare by
// pointer.

#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/String.h"

namespace KTL {

class AtomString {
public:
    AtomString() = default;
    AtomString(std::nullptr_t) { }

    // Null: null; an atom: shared; a body marked never to be atomized in place:
    // the atom for its characters; otherwise the atom for its text, which may
    // be the body itself.
    AtomString(const String&);
    AtomString(StringImpl* string)
        : m_string(adoptAtom(AtomStringImpl::add(string)))
    {
    }
    AtomString(AtomStringImpl* atom)
        : m_string(static_cast<StringImpl*>(atom))
    {
    }
    AtomString(RefPtr<AtomStringImpl>&& atom)
        : m_string(adoptAtom(std::move(atom)))
    {
    }
    explicit AtomString(std::span<const LChar> characters)
        : m_string(adoptAtom(AtomStringImpl::add(characters)))
    {
    }
    explicit AtomString(std::span<const UChar> characters)
        : m_string(adoptAtom(AtomStringImpl::add(characters)))
    {
    }
    // Literals are entered without copying.
    AtomString(ASCIILiteral literal)
        : m_string(adoptAtom(AtomStringImpl::add(literal)))
    {
    }

    // The atom for UTF-8 text; null for ill-formed input.
    static AtomString fromUTF8(std::span<const LChar>);
    static AtomString fromUTF8(const char* nulTerminated);

    // Existing atoms only.
    static AtomString lookUp(std::span<const LChar> characters) { return AtomString(AtomStringImpl::lookUp(characters)); }
    static AtomString lookUp(std::span<const UChar> characters) { return AtomString(AtomStringImpl::lookUp(characters)); }

    const String& string() const { return m_string; }
    operator const String&() const { return m_string; }
    AtomStringImpl* impl() const { return static_cast<AtomStringImpl*>(m_string.impl()); }
    // Gives the reference to the caller and leaves this null.
    [[nodiscard]] AtomStringImpl* leakImpl() { return static_cast<AtomStringImpl*>(m_string.leakImpl()); }

    bool isNull() const { return m_string.isNull(); }
    bool isEmpty() const { return m_string.isEmpty(); }
    unsigned length() const { return m_string.length(); }
    bool is8Bit() const { return m_string.is8Bit(); }
    std::span<const LChar> span8() const { return m_string.span8(); }
    std::span<const UChar> span16() const { return m_string.span16(); }
    UChar operator[](unsigned index) const { return m_string[index]; }
    unsigned hash() const { return m_string.impl()->existingHash(); }

    friend bool operator==(const AtomString& a, const AtomString& b) { return a.impl() == b.impl(); }
    friend bool operator==(const AtomString& a, const String& b) { return a.string() == b; }

private:
    static String adoptAtom(RefPtr<AtomStringImpl>&& atom) { return String::adopt(atom.leakRef()); }

    String m_string;
};

static_assert(sizeof(AtomString) == sizeof(void*));

// The shared empty string as an atom (a new reference).
AtomString emptyAtom();

} // namespace KTL

using KTL::AtomString;
using KTL::emptyAtom;
