#pragma once

// makeString and tryMakeString join a fixed list of pieces into one new
// string in one pass: lengths first (with overflow checks), the width once,
// one exactly sized body, then each piece writes itself. Pieces are described
// by adapters; the ones here cover literals, strings, views, character spans
// and ASCII characters. Adapters for other kinds (numbers and the like) live
// with the formatting they do and follow the same contract: `length()`,
// `is8Bit()`, and `writeTo` for 8-bit and 16-bit destinations, each writing
// its characters at the start of the span it is given.

#include "ktl/text/StringView.h"

#include <type_traits>

namespace KTL {

// Broken-invariant checks of the writers and adapters.
[[noreturn]] void makeStringWriterCrash(int reason);
// The reason every writing step ends the process with when its part does not
// fit the rest of the destination; callers size destinations exactly, so it
// marks a broken invariant.
inline constexpr int partDoesNotFitCrashReason = 1455;

namespace StringConcatenateDetail {

// Widening or narrowing copy into the start of `destination`, which must
// hold `source`.
template<typename Destination, typename Source>
ALWAYS_INLINE void writeCharacters(std::span<Destination> destination, std::span<const Source> source)
{
    if (UNLIKELY(destination.size() < source.size()))
        makeStringWriterCrash(partDoesNotFitCrashReason);
    copyCharacters(destination.data(), source.data(), source.size());
}

} // namespace StringConcatenateDetail

template<typename T, typename = void>
class StringTypeAdapter;

template<>
class StringTypeAdapter<ASCIILiteral> {
public:
    StringTypeAdapter(ASCIILiteral literal)
        : m_literal(literal)
    {
    }
    unsigned length() const
    {
        size_t length = m_literal.length();
        if (UNLIKELY(length >= (size_t(1) << 31)))
            makeStringWriterCrash(__LINE__);
        return static_cast<unsigned>(length);
    }
    bool is8Bit() const { return true; }
    template<typename Destination>
    void writeTo(std::span<Destination> destination) const { StringConcatenateDetail::writeCharacters(destination, m_literal.span8()); }

private:
    ASCIILiteral m_literal;
};

template<>
class StringTypeAdapter<String> {
public:
    StringTypeAdapter(const String& string)
        : m_string(string)
    {
    }
    unsigned length() const { return m_string.length(); }
    bool is8Bit() const { return m_string.is8Bit(); }
    void writeTo(std::span<LChar> destination) const { StringView(m_string).getCharacters8(destination); }
    void writeTo(std::span<UChar> destination) const { m_string.getCharacters16(destination); }

private:
    const String& m_string;
};

template<>
class StringTypeAdapter<StringView> {
public:
    StringTypeAdapter(StringView view)
        : m_view(view)
    {
    }
    unsigned length() const { return m_view.length(); }
    bool is8Bit() const { return m_view.is8Bit(); }
    void writeTo(std::span<LChar> destination) const { m_view.getCharacters8(destination); }
    void writeTo(std::span<UChar> destination) const { m_view.getCharacters16(destination); }

private:
    StringView m_view;
};

// Spans of 8-bit or 16-bit characters (const or not).
template<typename Character, size_t Extent>
class StringTypeAdapter<std::span<Character, Extent>, std::enable_if_t<std::is_same_v<std::remove_const_t<Character>, LChar> || std::is_same_v<std::remove_const_t<Character>, UChar>>> {
public:
    using CharacterType = std::remove_const_t<Character>;
    static constexpr bool isLatin1 = std::is_same_v<CharacterType, LChar>;

    StringTypeAdapter(std::span<Character, Extent> characters)
        : m_characters(characters.data(), characters.size())
    {
    }
    unsigned length() const
    {
        // 8-bit spans of 2^31 or more are a broken invariant; longer 16-bit
        // spans cannot be described by a 32-bit length.
        size_t limit = isLatin1 ? (size_t(1) << 31) : (size_t(1) << 32);
        if (UNLIKELY(m_characters.size() >= limit))
            makeStringWriterCrash(__LINE__);
        return static_cast<unsigned>(m_characters.size());
    }
    // 16-bit spans are written narrowed only when the caller of
    // tryMakeStringFromAdapters says every unit fits.
    bool is8Bit() const { return isLatin1; }
    template<typename Destination>
    void writeTo(std::span<Destination> destination) const { StringConcatenateDetail::writeCharacters(destination, m_characters); }

private:
    std::span<const CharacterType> m_characters;
};

template<>
class StringTypeAdapter<char> {
public:
    StringTypeAdapter(char character)
        : m_character(character)
    {
    }
    unsigned length() const { return 1; }
    bool is8Bit() const { return true; }
    template<typename Destination>
    void writeTo(std::span<Destination> destination) const
    {
        if (UNLIKELY(destination.empty()))
            makeStringWriterCrash(partDoesNotFitCrashReason);
        destination[0] = static_cast<LChar>(m_character);
    }

private:
    char m_character;
};

// An unsigned number in decimal: most significant digit first, no sign, no
// leading zeros (0 is "0"), at most 20 digits.
template<>
class StringTypeAdapter<unsigned long long> {
public:
    StringTypeAdapter(unsigned long long number)
        : m_number(number)
    {
    }
    unsigned length() const
    {
        unsigned digits = 1;
        for (unsigned long long rest = m_number / 10; rest; rest /= 10)
            ++digits;
        return digits;
    }
    bool is8Bit() const { return true; }
    template<typename Destination>
    void writeTo(std::span<Destination> destination) const
    {
        unsigned digits = length();
        if (UNLIKELY(destination.size() < digits))
            makeStringWriterCrash(partDoesNotFitCrashReason);
        unsigned long long rest = m_number;
        for (unsigned i = digits; i--; rest /= 10)
            destination[i] = static_cast<Destination>('0' + rest % 10);
    }

private:
    unsigned long long m_number;
};

template<typename T>
using StringTypeAdapterFor = StringTypeAdapter<std::remove_cvref_t<T>>;

namespace StringConcatenateDetail {

template<typename Destination>
ALWAYS_INLINE std::span<Destination> rest(std::span<Destination> destination, size_t position)
{
    if (UNLIKELY(position > destination.size()))
        makeStringWriterCrash(partDoesNotFitCrashReason);
    return destination.subspan(position);
}

} // namespace StringConcatenateDetail

// Writes the adapters one after the other, each given the rest of the span.
template<typename Destination, typename... Adapters>
ALWAYS_INLINE void makeStringWrite(std::span<Destination> destination, const Adapters&... adapters)
{
    size_t position = 0;
    ((adapters.writeTo(StringConcatenateDetail::rest(destination, position)), position += adapters.length()), ...);
}

template<typename... Adapters>
void makeStringWrite8(std::span<LChar> destination, const Adapters&... adapters) { makeStringWrite(destination, adapters...); }
// The writing step of a literal, a number and a literal, kept out of line:
// the three parts one after the other from the start of the destination,
// nothing else of it written.
void makeStringWrite8(std::span<LChar> destination, ASCIILiteral first, unsigned long long number, ASCIILiteral second);
template<typename... Adapters>
void makeStringWrite16(std::span<UChar> destination, const Adapters&... adapters) { makeStringWrite(destination, adapters...); }

namespace StringConcatenateDetail {

template<typename... Adapters>
String allocateAndWrite(int32_t totalLength, bool is8Bit, const Adapters&... adapters)
{
    if (!totalLength)
        return emptyString();
    if (totalLength < 0)
        return String();
    if (is8Bit) {
        std::span<LChar> destination;
        String result = StringImpl::tryCreateUninitialized(static_cast<size_t>(totalLength), destination);
        if (!result.isNull())
            makeStringWrite8(destination, adapters...);
        return result;
    }
    std::span<UChar> destination;
    String result = StringImpl::tryCreateUninitialized(static_cast<size_t>(totalLength), destination);
    if (!result.isNull())
        makeStringWrite16(destination, adapters...);
    return result;
}

// Asks every adapter for its length, then adds them in order in signed
// 32-bit arithmetic; false on a negative length or an overflow.
template<typename... Adapters>
ALWAYS_INLINE bool sumLengths(int32_t& total, const Adapters&... adapters)
{
    unsigned lengths[] = { adapters.length()... };
    total = 0;
    for (unsigned length : lengths) {
        int32_t signedLength = static_cast<int32_t>(length);
        if (signedLength < 0 || __builtin_add_overflow(total, signedLength, &total))
            return false;
    }
    return true;
}

template<typename... Adapters>
[[nodiscard]] String tryMakeStringFromAdapterObjects(const Adapters&... adapters)
{
    int32_t total;
    if (!sumLengths(total, adapters...))
        return String();
    return allocateAndWrite(total, (adapters.is8Bit() && ...), adapters...);
}

template<typename T>
ALWAYS_INLINE void releaseIfMoved(T& argument)
{
    // Forwarded rvalue strings were handed over: drop their reference.
    if constexpr (std::is_same_v<T, String>)
        argument = String();
}

} // namespace StringConcatenateDetail

// The allocating and writing half of tryMakeString, for callers that know the
// total length and width already. Takes the pieces themselves.
template<typename... Pieces>
[[nodiscard]] String tryMakeStringFromAdapters(int32_t totalLength, bool is8Bit, const Pieces&... pieces)
{
    return StringConcatenateDetail::allocateAndWrite(totalLength, is8Bit, StringTypeAdapterFor<Pieces>(pieces)...);
}

// The null String when the total length overflows, the result passes its
// width's limit, or memory runs out.
template<typename... Pieces>
[[nodiscard]] String tryMakeString(const Pieces&... pieces)
{
    return StringConcatenateDetail::tryMakeStringFromAdapterObjects(StringTypeAdapterFor<Pieces>(pieces)...);
}

// As tryMakeString, but ends the process where that gives the null String.
// Strings passed as rvalues are released and left null after success.
template<typename... Pieces>
String makeString(Pieces&&... pieces)
{
    String result = tryMakeString(pieces...);
    if (UNLIKELY(result.isNull()))
        crash();
    (StringConcatenateDetail::releaseIfMoved<Pieces>(pieces), ...);
    return result;
}

} // namespace KTL

using KTL::makeString;
using KTL::tryMakeString;
using KTL::tryMakeStringFromAdapters;
