#pragma once

// An atom: the one body that stands for a given text in a thread's atom
// table, so that equal atoms are identical pointers. An AtomStringImpl is a
// StringImpl with `isAtom` set; it adds no fields.
//
// Operations without a table argument use the calling thread's table. An atom
// must be released for the last time on the thread whose table holds it; the
// same text atomized on two threads gives two different atoms.

#include "ktl/core/RefPtr.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/AtomStringTable.h"
#include "ktl/text/StringImpl.h"

#include <span>

namespace KTL {

class AtomStringImpl final : public StringImpl {
public:
    // Every operation answering an atom answers a new reference.

    // Null span pointer: null; no units: the shared empty string; else the
    // atom for the text (a new 8-bit copy when the text is new).
    static RefPtr<AtomStringImpl> add(std::span<const LChar>);
    // As above; a new atom is 8-bit when every unit is below 0x100.
    static RefPtr<AtomStringImpl> add(std::span<const UChar>);
    static RefPtr<AtomStringImpl> add(const char* characters, size_t length)
    {
        return add(std::span<const LChar>(reinterpret_cast<const LChar*>(characters), length));
    }
    // Literal characters are never copied: a new atom points at them.
    static RefPtr<AtomStringImpl> addLiteral(std::span<const LChar>);
    static RefPtr<AtomStringImpl> add(ASCIILiteral literal)
    {
        if (literal.isNull())
            return nullptr;
        return addLiteral(literal.span8());
    }

    // Null: null; an atom: itself; otherwise the atom for its text, which may
    // be the body itself, newly flagged.
    ALWAYS_INLINE static RefPtr<AtomStringImpl> add(StringImpl* string)
    {
        if (!string)
            return nullptr;
        if (string->isAtom())
            return static_cast<AtomStringImpl*>(string);
        return addSlowCase(*string);
    }
    static RefPtr<AtomStringImpl> add(AtomStringTable&, StringImpl*);
    static RefPtr<AtomStringImpl> addSlowCase(StringImpl&);
    static RefPtr<AtomStringImpl> addSlowCase(AtomStringTable&, StringImpl&);

    // Existing atoms only; never adds.
    static RefPtr<AtomStringImpl> lookUp(StringImpl*);
    static RefPtr<AtomStringImpl> lookUp(std::span<const LChar>);
    static RefPtr<AtomStringImpl> lookUp(std::span<const UChar>);

    // Called when an atom of nonzero length dies: removes it from the calling
    // thread's table, aborting the process when that table does not hold it.
    static void remove(StringImpl&);

    // The calling thread's table. Defined with the thread records
    // (ktl/threading/Thread.cpp), which sit above the text types.
    static AtomStringTable& currentTable();

    // New atom bodies, for the table. Each holds one reference and has its
    // hash stored and `isAtom` set.
    static StringImpl* createCopy(std::span<const LChar>, unsigned hash);
    static StringImpl* createCopyLatin1IfPossible(std::span<const UChar>, unsigned hash);
    static StringImpl* createWithoutCopying(std::span<const LChar>, unsigned hash);
    static StringImpl* createWithoutCopying(std::span<const UChar>, unsigned hash);
    // The atom for `length` units of `base` from `start`: a short range is
    // copied (narrowed when it can be), a longer one shares the base's
    // characters through a substring body.
    static StringImpl* createFromSubstring(StringImpl& base, unsigned start, unsigned length, unsigned hash);

private:
    AtomStringImpl(unsigned length, const void* data, uint32_t flags)
        : StringImpl(length, data, flags)
    {
    }
    static RefPtr<AtomStringImpl> addStatic(AtomStringTable&, StringImpl&);
    static StringImpl* finishNewAtom(StringImpl*, unsigned hash);
};

static_assert(sizeof(AtomStringImpl) == sizeof(StringImpl));

} // namespace KTL

using KTL::AtomStringImpl;
