#pragma once

// The string cells a VM makes once and keeps for its whole life: the empty
// string, the 256 one-character strings, the names of the four constants and
// the three ToPrimitive hint strings.

#include <cstdint>

namespace ZVN {

class JSString;
class VM;

class SmallStrings {
public:
    static constexpr unsigned singleCharacterStringCount = 256;

    void initialize(VM&);
    bool isInitialized() const { return m_isInitialized; }

    JSString* emptyString() const { return m_emptyString; }
    JSString* singleCharacterString(uint8_t character) const { return m_singleCharacterStrings[character]; }
    JSString* nullString() const { return m_nullString; }
    JSString* falseString() const { return m_falseString; }
    JSString* trueString() const { return m_trueString; }
    JSString* undefinedString() const { return m_undefinedString; }
    // "default", "number" and "string", by hint 0, 1 and 2.
    JSString* hintString(unsigned hint) const { return m_hintStrings[hint]; }

    // Substrings of two ASCII characters, by the low 9 bits of their hash.
    static constexpr unsigned twoCharacterStringCacheSize = 512;
    JSString*& twoCharacterStringCacheEntry(unsigned index) { return m_twoCharacterStringCache[index & (twoCharacterStringCacheSize - 1)]; }

private:
    JSString* m_emptyString { nullptr };
    JSString* m_singleCharacterStrings[singleCharacterStringCount] {};
    JSString* m_nullString { nullptr };
    JSString* m_falseString { nullptr };
    JSString* m_trueString { nullptr };
    JSString* m_undefinedString { nullptr };
    JSString* m_hintStrings[3] {};
    bool m_isInitialized { false };
    JSString* m_twoCharacterStringCache[twoCharacterStringCacheSize] {};
};

} // namespace ZVN
