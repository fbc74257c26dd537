// Substring copies and code-unit replacement on string bodies. Each operation
// hands back the body itself when nothing would change, so callers pay for an
// allocation only when the text really differs.

#include "ktl/text/StringImpl.h"

#include "ktl/text/StringCommon.h"
#include "ktl/text/StringSearch.h"

namespace KTL {

String StringImpl::substring(unsigned start, unsigned length)
{
    unsigned bodyLength = m_length;
    if (start >= bodyLength)
        return String(empty());
    if (length >= bodyLength - start) {
        if (!start)
            return String(this);
        length = bodyLength - start;
    }
    if (!length)
        return String(empty());
    if (is8Bit())
        return create(span8().subspan(start, length));
    return create(span16().subspan(start, length));
}

// Copies `source` to `destination`, every `target` becoming `replacement`.
template<typename Destination, typename Source>
static void copyReplacing(Destination* destination, const Source* source, size_t length, UChar target, UChar replacement)
{
    for (size_t i = 0; i < length; ++i) {
        UChar unit = source[i];
        destination[i] = static_cast<Destination>(unit == target ? replacement : unit);
    }
}

String StringImpl::replace(UChar target, UChar replacement)
{
    if (target == replacement)
        return String(this);
    unsigned length = m_length;

    if (is8Bit()) {
        if (target > 0xff || !length)
            return String(this);
        const LChar* hit = find8(m_data8, static_cast<LChar>(target), length);
        if (!hit)
            return String(this);
        size_t first = hit - m_data8;
        if (replacement > 0xff) {
            std::span<UChar> characters;
            String result = createUninitialized(length, characters);
            copyReplacing(characters.data(), m_data8, length, target, replacement);
            return result;
        }
        std::span<LChar> characters;
        String result = createUninitialized(length, characters);
        copyCharacters(characters.data(), m_data8, first);
        copyReplacing(characters.data() + first, m_data8 + first, length - first, target, replacement);
        return result;
    }

    const UChar* hit = SearchDetail::findUnit16(m_data16, target, length);
    if (!hit)
        return String(this);
    size_t first = hit - m_data16;
    // Stays 16-bit even when every unit would now fit in 8 bits.
    std::span<UChar> characters;
    String result = createUninitialized(length, characters);
    copyCharacters(characters.data(), m_data16, first);
    copyReplacing(characters.data() + first, m_data16 + first, length - first, target, replacement);
    return result;
}

// Fills `destination` with the body's units, each `target` replaced by the
// run; `destination` has exactly the room the count of targets asks for.
template<typename CharType>
static void copyReplacingWithRun(CharType* destination, const CharType* source, StringView text, UChar target, std::span<const LChar> run)
{
    unsigned length = text.length();
    unsigned position = 0;
    size_t hit;
    while ((hit = findWithRollingSum(text, StringView(std::span<const UChar>(&target, 1)), position)) != notFound) {
        unsigned occurrence = static_cast<unsigned>(hit);
        copyCharacters(destination, source + position, occurrence - position);
        destination += occurrence - position;
        copyCharacters(destination, run.data(), run.size());
        destination += run.size();
        position = occurrence + 1;
    }
    copyCharacters(destination, source + position, length - position);
}

String StringImpl::replace(UChar target, std::span<const LChar> run)
{
    StringView text(*this);
    StringView targetView(std::span<const UChar>(&target, 1));
    unsigned length = m_length;

    size_t count = 0;
    for (size_t hit = findWithRollingSum(text, targetView, 0); hit != notFound; hit = findWithRollingSum(text, targetView, static_cast<unsigned>(hit) + 1))
        ++count;
    if (!count)
        return String(this);

    constexpr size_t lengthLimit = 2147483647;
    size_t runLength = run.size();
    if (runLength)
        RELEASE_ASSERT(count <= lengthLimit / runLength);
    RELEASE_ASSERT(length - count < lengthLimit - count * runLength);
    size_t newLength = length - count + count * runLength;

    if (is8Bit()) {
        std::span<LChar> characters;
        String result = createUninitialized(newLength, characters);
        if (newLength)
            copyReplacingWithRun(characters.data(), m_data8, text, target, run);
        return result;
    }
    std::span<UChar> characters;
    String result = createUninitialized(newLength, characters);
    if (newLength)
        copyReplacingWithRun(characters.data(), m_data16, text, target, run);
    return result;
}

} // namespace KTL
