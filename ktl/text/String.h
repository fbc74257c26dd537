#pragma once

// `String`: one nullable reference to a string body. The null String (no
// body) and the empty string (the shared empty body) are different values.

#include "ktl/text/StringImpl.h"
#include "ktl/text/StringUTF8.h"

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

using KTL::String;
using KTL::emptyString;
