#pragma once

// The string cells a VM makes once and keeps for its whole life: the empty
// string, 32 fixed words (type names, the bracketed class texts of
// Object.prototype.toString and a few words of promises and Atomics) and the
// 256 one-character strings. They are roots of the heap.

#include "ktl/core/RefPtr.h"
#include "ktl/text/StringImpl.h"

#include <cstdint>

namespace ZVN {

class JSCell;
class JSString;
class VM;

class VMSmallStrings {
public:
    static constexpr unsigned singleCharacterStringCount = 256;
    static constexpr unsigned namedStringCount = 32;

    // The words, in the order of namedString's index.
    enum NamedString : uint8_t {
        Default,
        Boolean,
        False,
        Function,
        Number,
        Null,
        Object,
        Undefined,
        StringWord,
        Symbol,
        Bigint,
        True,
        ObjectPrefix, // "[object " with its trailing space.
        ObjectNull,
        ObjectUndefined,
        ObjectObject,
        ObjectArray,
        ObjectFunction,
        ObjectArguments,
        ObjectDate,
        ObjectRegExp,
        ObjectError,
        ObjectBoolean,
        ObjectNumber,
        ObjectString,
        BoundPrefix, // "bound " with its trailing space.
        NotEqual,
        TimedOut,
        Ok,
        Dollar,
        Fulfilled,
        Rejected,
    };
    static const char* namedStringText(unsigned index);

    // Called once by the VM constructor.
    void initializeCommonStrings(VM&);
    bool isInitialized() const { return m_isInitialized; }

    JSString* emptyString() const { return m_emptyString; }
    JSString* singleCharacterString(uint8_t character) const { return m_singleCharacterStrings[character]; }
    JSString* namedString(unsigned index) const { return m_namedStrings[index]; }
    JSString* nullString() const { return m_namedStrings[Null]; }
    JSString* falseString() const { return m_namedStrings[False]; }
    JSString* trueString() const { return m_namedStrings[True]; }
    JSString* undefinedString() const { return m_namedStrings[Undefined]; }
    // "default", "number" and "string", by hint 0, 1 and 2.
    JSString* hintString(unsigned hint) const
    {
        static constexpr NamedString hints[3] = { Default, Number, StringWord };
        return m_namedStrings[hints[hint]];
    }

    // The body of a character below 256: the single-character string's once
    // initialised, before that the atom of the one-character text.
    RefPtr<StringImpl> singleCharacterStringImpl(uint8_t character) const;

    bool needsToBeVisited() const { return m_needsToBeVisited; }
    void setNeedsToBeVisited() { m_needsToBeVisited = true; }
    // The empty string, the 256 single characters, then the 32 words.
    template<typename Visitor>
    void visitStrongReferences(Visitor& visitor)
    {
        m_needsToBeVisited = false;
        visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(m_emptyString));
        for (JSString* string : m_singleCharacterStrings)
            visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(string));
        for (JSString* string : m_namedStrings)
            visitor.appendUnbarriered(reinterpret_cast<const JSCell*>(string));
    }

    // Substrings of two ASCII characters, by the low 9 bits of their hash.
    static constexpr unsigned twoCharacterStringCacheSize = 512;
    JSString*& twoCharacterStringCacheEntry(unsigned index) { return m_twoCharacterStringCache[index & (twoCharacterStringCacheSize - 1)]; }

private:
    JSString* createFromLiteral(VM&, const char*);

    JSString* m_emptyString { nullptr };
    JSString* m_namedStrings[namedStringCount] {};
    JSString* m_singleCharacterStrings[singleCharacterStringCount] {};
    bool m_needsToBeVisited { true };
    bool m_isInitialized { false };
    JSString* m_twoCharacterStringCache[twoCharacterStringCacheSize] {};
};

using SmallStrings = VMSmallStrings;

} // namespace ZVN
