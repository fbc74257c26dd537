#pragma once

// A literal made of ASCII characters that lives for the whole run: a pointer
// and a size that counts the terminating NUL. Size 0 is the null literal.

#include "ktl/core/Assertions.h"
#include "ktl/text/CharacterTypes.h"

#include <cstddef>
#include <span>

namespace KTL {

class ASCIILiteral {
public:
    constexpr ASCIILiteral() = default;

    // Only string literals (arrays with their NUL) convert implicitly.
    template<size_t N>
    consteval ASCIILiteral(const char (&characters)[N])
        : m_characters(characters)
        , m_size(N)
    {
    }

    static constexpr ASCIILiteral fromLiteralUnsafe(const char* characters, size_t sizeIncludingNUL)
    {
        ASCIILiteral result;
        result.m_characters = characters;
        result.m_size = sizeIncludingNUL;
        return result;
    }

    static constexpr ASCIILiteral null() { return ASCIILiteral(); }

    constexpr bool isNull() const { return !m_size; }
    constexpr const char* characters() const { return m_characters; }
    // The size as passed, NUL included.
    constexpr size_t size() const { return m_size; }
    constexpr size_t length() const { return m_size ? m_size - 1 : 0; }
    constexpr bool isEmpty() const { return length() == 0; }
    std::span<const LChar> span8() const { return { reinterpret_cast<const LChar*>(m_characters), length() }; }
    constexpr char operator[](size_t index) const { return m_characters[index]; }

private:
    const char* m_characters { nullptr };
    size_t m_size { 0 };
};

namespace StringLiterals {

consteval ASCIILiteral operator""_s(const char* characters, size_t length)
{
    return ASCIILiteral::fromLiteralUnsafe(characters, length + 1);
}

} // namespace StringLiterals

} // namespace KTL

using KTL::ASCIILiteral;
using namespace KTL::StringLiterals;
