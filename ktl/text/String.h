#pragma once

// `String`: one nullable reference to a string body. The null String (no
// body) and the empty string (the shared empty body) are different values.

#include "ktl/text/StringImpl.h"
#include "ktl/text/StringSplitCallback.h"
#include "ktl/text/StringUTF8.h"

#include <optional>
#include <utility>

namespace KTL {

class StringView;

class String {
public:
    String() = default;
    String(std::nullptr_t) { }

    // Takes a new reference.
    String(StringImpl* impl)
        : m_impl(impl)
    {
        if (impl)
            impl->ref();
    }
    String(StringImpl& impl)
        : m_impl(&impl)
    {
        impl.ref();
    }

    // Copies the characters.
    explicit String(std::span<const LChar>);
    explicit String(std::span<const UChar>);
    // Shares the literal's characters (`StringImpl::createFromLiteral`).
    String(ASCIILiteral);

    // The text as UTF-8; the null String gives the empty CString. A failed
    // conversion ends the process.
    CString utf8(Utf8ConversionMode mode = Utf8ConversionMode::Default) const { return KTL::utf8(*this, mode); }
    // NUL and 0x20-0x7F kept, every other unit written as '?'.
    CString toLossyASCII() const { return KTL::toLossyASCII(*this); }

    String(const String& other)
        : m_impl(other.m_impl)
    {
        if (m_impl)
            m_impl->ref();
    }
    String(String&& other)
        : m_impl(std::exchange(other.m_impl, nullptr))
    {
    }
    ~String()
    {
        if (m_impl)
            m_impl->deref();
    }

    // Takes the reference first, then releases the old body, so that
    // self-assignment is safe.
    String& operator=(const String& other)
    {
        StringImpl* impl = other.m_impl;
        if (impl)
            impl->ref();
        StringImpl* old = std::exchange(m_impl, impl);
        if (old)
            old->deref();
        return *this;
    }
    String& operator=(String&& other)
    {
        StringImpl* impl = std::exchange(other.m_impl, nullptr);
        StringImpl* old = std::exchange(m_impl, impl);
        if (old)
            old->deref();
        return *this;
    }

    // Takes over a reference the caller already holds.
    static String adopt(StringImpl* impl)
    {
        String result;
        result.m_impl = impl;
        return result;
    }
    // Gives the reference to the caller and leaves this String null.
    [[nodiscard]] StringImpl* leakImpl() { return std::exchange(m_impl, nullptr); }

    StringImpl* impl() const { return m_impl; }
    bool isNull() const { return !m_impl; }
    bool isEmpty() const { return !m_impl || !m_impl->length(); }
    unsigned length() const { return m_impl ? m_impl->length() : 0; }
    // The null String counts as 8-bit.
    bool is8Bit() const { return !m_impl || m_impl->is8Bit(); }
    std::span<const LChar> span8() const { return m_impl ? m_impl->span8() : std::span<const LChar>(); }
    std::span<const UChar> span16() const { return m_impl ? m_impl->span16() : std::span<const UChar>(); }
    UChar operator[](unsigned index) const { return m_impl->at(index); }
    unsigned hash() const { return m_impl->hash(); }
    unsigned existingHash() const { return m_impl ? m_impl->existingHash() : 0; }

    // Copies the units into the start of `destination`, widening 8-bit text;
    // the null String copies nothing.
    void getCharacters16(std::span<UChar> destination) const;

    // Validating UTF-8 decode: null for a null pointer or ill-formed input,
    // 8-bit for ASCII input, 16-bit otherwise.
    static String fromUTF8(std::span<const LChar>);
    static String fromUTF8(std::span<const char8_t> bytes) { return fromUTF8(std::span<const LChar>(reinterpret_cast<const LChar*>(bytes.data()), bytes.size())); }
    static String fromUTF8(const char* bytes, size_t length) { return fromUTF8(std::span<const LChar>(reinterpret_cast<const LChar*>(bytes), length)); }
    // A NUL-terminated text; a null pointer gives the null String.
    static String fromUTF8(const char* nulTerminated);

    // Value operations (StringOperations.cpp).

    // NUL-terminated bytes as 8-bit (Latin-1) text, copied; a null pointer
    // gives the null String. Explicit, so that a literal keeps converting
    // through ASCIILiteral (shared, not copied) and comparisons with
    // literals stay unambiguous.
    explicit String(const char* nulTerminated);

    // The units [start, start + length), clamped to the string. The whole
    // string is returned as itself; short results are copied (narrowed when
    // they fit in 8 bits) so that they do not keep a large body alive; longer
    // ones share the characters of this string's body.
    String substringSharingImpl(unsigned start, unsigned length = 0xffffffffu) const;

    // A string whose body no other thread can reach: the characters are
    // copied, except a literal's, which are never freed and are pointed at.
    String isolatedCopy() const&;
    // As above, but when this String held the only reference to a body that
    // owns its characters and is not an atom, that body is handed over and
    // this String becomes null.
    String isolatedCopy() &&;

    // UTF-8 when the bytes are well-formed, else the bytes as Latin-1; a null
    // pointer gives the null String.
    static String fromUTF8WithLatin1Fallback(std::span<const LChar>);
    static String fromUTF8WithLatin1Fallback(const char* bytes, size_t length) { return fromUTF8WithLatin1Fallback(std::span<const LChar>(reinterpret_cast<const LChar*>(bytes), length)); }
    // UTF-8 with every maximal ill-formed subsequence replaced by U+FFFD:
    // 8-bit for ASCII input, 16-bit otherwise; a null pointer gives the null
    // String.
    static String fromUTF8ReplacingInvalidSequences(std::span<const LChar>);
    static String fromUTF8ReplacingInvalidSequences(const char* bytes, size_t length) { return fromUTF8ReplacingInvalidSequences(std::span<const LChar>(reinterpret_cast<const LChar*>(bytes), length)); }

    // A 16-bit string of the code point (a surrogate pair above 0xFFFF); the
    // null String above 0x10FFFF.
    static String fromCodePoint(char32_t codePoint);

    // Decimal text; the double as its shortest round-trip text.
    static String number(int32_t);
    static String number(uint32_t);
    static String number(double);

    // Calls `callback` with the view of each piece between occurrences of
    // `separator`: only the non-empty pieces, or every piece (empty ones
    // included, so the null and the empty string give one empty piece).
    void splitWithCallback(UChar separator, SplitCallback& callback) const;
    void splitAllowingEmptyEntriesWithCallback(UChar separator, SplitCallback& callback) const;
    template<SplitFunctor Functor>
    void splitWithCallback(UChar separator, Functor&& callback) const;
    template<SplitFunctor Functor>
    void splitAllowingEmptyEntriesWithCallback(UChar separator, Functor&& callback) const;
    // The pieces as new strings (none shares this string's characters).
    // Include ktl/containers/Vector.h to use the results.
    Vector<String, 0> split(UChar separator) const;
    Vector<String, 0> splitAllowingEmptyEntries(UChar separator) const;

    // Replaces an 8-bit body by a 16-bit copy; null and 16-bit strings stay.
    void convertTo16Bit();
    // An 8-bit copy of units that are all below 0x100 (the caller's promise).
    static String narrowFrom16Bit(std::span<const UChar>);
    // The units, widened to 16 bits, in a vector with room for one more (a
    // terminator the caller may add); nothing when that cannot be allocated.
    // The null String gives an empty vector.
    [[nodiscard]] std::optional<Vector<UChar, 0>> tryCopyToVector16() const;

    // The hash-table markers: empty is the null String, deleted the all-ones
    // pointer. A String made with the deleted marker must never be destroyed
    // or copied: tables construct it in place and overwrite it.
    enum DeletedValueTag { DeletedValue };
    explicit String(DeletedValueTag)
        : m_impl(deletedMarker())
    {
    }
    bool isHashTableDeletedValue() const { return m_impl == deletedMarker(); }
    static StringImpl* deletedMarker() { return reinterpret_cast<StringImpl*>(~uintptr_t(0)); }

private:
    StringImpl* m_impl { nullptr };
};

static_assert(sizeof(String) == sizeof(void*));

template<SplitFunctor Functor>
inline void String::splitWithCallback(UChar separator, Functor&& callback) const
{
    SplitCallbackAdapter<std::remove_reference_t<Functor>> adapter(callback);
    splitWithCallback(separator, static_cast<SplitCallback&>(adapter));
}

template<SplitFunctor Functor>
inline void String::splitAllowingEmptyEntriesWithCallback(UChar separator, Functor&& callback) const
{
    SplitCallbackAdapter<std::remove_reference_t<Functor>> adapter(callback);
    splitAllowingEmptyEntriesWithCallback(separator, static_cast<SplitCallback&>(adapter));
}

// Content equality; the null String equals only itself.
inline bool operator==(const String& a, const String& b) { return equal(a.impl(), b.impl()); }
bool operator==(const String&, ASCIILiteral);

// Hash functor for tables keyed by String content.
struct StringHash {
    static unsigned hash(const StringImpl* key) { return key->hash(); }
    static unsigned hash(const String& key) { return key.impl()->hash(); }
    static bool equal(const StringImpl* a, const StringImpl* b) { return KTL::equal(a, b); }
    static bool equal(const String& a, const String& b) { return KTL::equal(a.impl(), b.impl()); }
    static constexpr bool safeToCompareToEmptyOrDeleted = false;
};

// The shared empty string as a String (a new reference).
String emptyString();

} // namespace KTL

using KTL::emptyString;
using KTL::String;
