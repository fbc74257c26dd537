#pragma once

// Property keys. An `Identifier` holds a counted reference to a uniqued key:
// an atom string, or a symbol body for symbols and private names. A
// `PropertyName` is the same key without the reference, passed by value.
// Keys are compared by identity.

#include "ktl/core/RefPtr.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/StringImpl.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace KTL {
class PrintStream;
}

namespace ZVN {

using KTL::PrintStream;
class VM;

class PropertyName {
public:
    PropertyName(std::nullptr_t)
        : m_impl(nullptr)
    {
    }
    explicit PropertyName(StringImpl* uid)
        : m_impl(uid)
    {
    }
    PropertyName(const class Identifier&);

    StringImpl* uid() const { return m_impl; }
    bool isNull() const { return !m_impl; }
    bool isSymbol() const { return m_impl && m_impl->isSymbol(); }
    bool isPrivateName() const;
    // The key's 24-bit hash: a symbol keeps its own.
    unsigned hash() const;
    bool operator==(const PropertyName& other) const { return m_impl == other.m_impl; }

private:
    StringImpl* m_impl;
};

class Identifier {
public:
    Identifier() = default;

    static Identifier fromString(VM&, const char*);
    static Identifier fromString(VM&, const String&);
    // The atom of a literal in the current atom table; the atom points at the
    // literal's characters, which must live for the whole process.
    static Identifier fromLiteral(VM&, ASCIILiteral);
    // The uniqued decimal text of a number, through the VM's numeric string
    // caches.
    static Identifier from(VM&, unsigned);
    static Identifier from(VM&, int);
    static Identifier from(VM&, double);
    // A run of 16-bit characters; a single character below 256 shares the
    // body of the VM's single-character string.
    static Identifier fromCharacters(VM&, std::span<const UChar>);
    // A symbol or private name body kept as it is.
    static Identifier fromUid(StringImpl&);

    StringImpl* impl() const { return m_string.get(); }
    bool isNull() const { return !m_string; }
    bool isSymbol() const { return m_string && m_string->isSymbol(); }
    bool operator==(const Identifier& other) const { return m_string.get() == other.m_string.get(); }
    // "<null identifier>", or the text (after "PrivateSymbol." for a private name).
    void dump(PrintStream&) const;

private:
    explicit Identifier(RefPtr<StringImpl>&& string)
        : m_string(std::move(string))
    {
    }

    RefPtr<StringImpl> m_string;
};

inline PropertyName::PropertyName(const Identifier& identifier)
    : m_impl(identifier.impl())
{
}

// An array index is a string key of decimal digits without a leading zero
// ("0" itself is one) whose value is at most 4294967294. Every operation that
// separates named from indexed properties uses this one test.
constexpr uint32_t maxArrayIndex = 0xfffffffeu;
std::optional<uint32_t> parseIndex(PropertyName);
std::optional<uint32_t> parseIndex(const StringImpl&);

} // namespace ZVN
