#pragma once

// A non-owning view of code units: pointer, 32-bit length and width byte. The
// viewed characters must outlive the view; a null pointer is the null view.

#include "ktl/text/String.h"
#include "ktl/text/StringCommon.h"

namespace KTL {

struct StringSearchTables;
class StringViewSplit;

class StringView {
public:
    constexpr StringView() = default;

    StringView(const StringImpl& impl)
        : m_characters(impl.rawData())
        , m_length(impl.length())
        , m_is8Bit(impl.is8Bit())
    {
    }
    StringView(const StringImpl* impl)
    {
        if (impl)
            *this = StringView(*impl);
    }
    StringView(const String& string)
        : StringView(string.impl())
    {
    }
    StringView(std::span<const LChar> characters)
        : m_characters(characters.data())
        , m_length(checkedLength(characters.size()))
        , m_is8Bit(true)
    {
    }
    StringView(std::span<const UChar> characters)
        : m_characters(characters.data())
        , m_length(checkedLength(characters.size()))
        , m_is8Bit(false)
    {
    }
    StringView(ASCIILiteral literal)
        : m_characters(literal.characters())
        , m_length(checkedLength(literal.length()))
        , m_is8Bit(true)
    {
    }

    bool isNull() const { return !m_characters; }
    bool isEmpty() const { return !m_length; }
    unsigned length() const { return m_length; }
    bool is8Bit() const { return m_is8Bit; }

    // The view as UTF-8, the error passed on; a null view gives the empty CString.
    [[nodiscard]] UTF8ConversionResult tryGetUTF8(Utf8ConversionMode = Utf8ConversionMode::Default) const;
    // As tryGetUTF8; a failed conversion ends the process.
    CString utf8(Utf8ConversionMode = Utf8ConversionMode::Default) const;
    // A CString of exactly the view's length: NUL and 0x20-0x7F kept, other units '?'.
    CString toLossyASCII() const;
    const LChar* characters8() const { return static_cast<const LChar*>(m_characters); }
    const UChar* characters16() const { return static_cast<const UChar*>(m_characters); }
    std::span<const LChar> span8() const { return { characters8(), m_length }; }
    std::span<const UChar> span16() const { return { characters16(), m_length }; }
    const void* rawCharacters() const { return m_characters; }
    UChar operator[](unsigned index) const { return m_is8Bit ? characters8()[index] : characters16()[index]; }

    StringView substring(unsigned start, unsigned length) const
    {
        if (start >= m_length)
            return m_is8Bit ? StringView(std::span<const LChar>(characters8() + m_length, size_t(0))) : StringView(std::span<const UChar>(characters16() + m_length, size_t(0)));
        if (length > m_length - start)
            length = m_length - start;
        if (m_is8Bit)
            return StringView(std::span<const LChar>(characters8() + start, length));
        return StringView(std::span<const UChar>(characters16() + start, length));
    }

    // Copy the characters to the start of `destination`: 16-bit units are
    // narrowed to bytes (callers guarantee they fit), 8-bit units widened.
    void getCharacters8(std::span<LChar> destination) const;
    void getCharacters16(std::span<UChar> destination) const;

    bool startsWith(StringView prefix) const;
    bool endsWith(StringView suffix) const;

    // Searches (ktl/text/StringSearch.h). Each gives an index into the view
    // or `notFound`. `find` with tables adapts its strategy to the text; the
    // others need no work space.
    size_t find(StringSearchTables&, StringView pattern, unsigned start = 0) const;
    size_t find(std::span<const LChar> pattern, unsigned start = 0) const;
    size_t reverseFind(StringView pattern, unsigned start = 0xffffffffu) const;
    size_t reverseFind(std::span<const LChar> pattern, unsigned start = 0xffffffffu) const;
    // The pieces between occurrences of `separator`, without or with the
    // empty ones.
    StringViewSplit split(UChar separator) const;
    StringViewSplit splitAllowingEmptyEntries(UChar separator) const;

    // A new body with a copy of the units; the null String for the null view.
    String toString() const;

private:
    static unsigned checkedLength(size_t length)
    {
        RELEASE_ASSERT(length <= 0xffffffffu);
        return static_cast<unsigned>(length);
    }

    const void* m_characters { nullptr };
    unsigned m_length { 0 };
    bool m_is8Bit { true };
};

bool equal(StringView, StringView);
bool equal(StringView, ASCIILiteral);
inline bool operator==(StringView a, StringView b) { return equal(a, b); }
bool equalIgnoringASCIICase(StringView, StringView);
// -1, 0 or 1 by unit values; a shorter view that is a prefix is smaller.
int8_t codePointCompare(StringView, StringView);

} // namespace KTL

using KTL::codePointCompare;
using KTL::equalIgnoringASCIICase;
using KTL::StringView;
