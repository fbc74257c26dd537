#include "interpreter/StackFrameText.h"

#include "ktl/core/Assertions.h"
#include "ktl/text/StringImpl.h"

#include <span>

namespace ZVN {

namespace {

// Unsigned decimal, least significant digit first into the buffer, then
// copied in order.
struct Decimal {
    explicit Decimal(unsigned value)
    {
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
    }
    char digits[10];
    unsigned count { 0 };
};

template<typename CharacterType>
class TextWriter {
public:
    explicit TextWriter(std::span<CharacterType> out)
        : m_out(out)
    {
    }
    void append(char c) { m_out[m_position++] = static_cast<CharacterType>(static_cast<unsigned char>(c)); }
    void append(const Decimal& number)
    {
        for (unsigned i = number.count; i--;)
            append(number.digits[i]);
    }
    void append(StringView view)
    {
        if (view.is8Bit()) {
            for (LChar c : view.span8())
                m_out[m_position++] = c;
            return;
        }
        // Only a 16-bit result holds 16-bit pieces.
        if constexpr (sizeof(CharacterType) == 2) {
            for (UChar c : view.span16())
                m_out[m_position++] = c;
        } else
            RELEASE_ASSERT_NOT_REACHED();
    }
    size_t position() const { return m_position; }

private:
    std::span<CharacterType> m_out;
    size_t m_position { 0 };
};

template<typename CharacterType>
void writeLocation(std::span<CharacterType> out, const String& name, StringView url, const Decimal& line, const Decimal& column)
{
    TextWriter<CharacterType> writer(out);
    if (!name.isNull())
        writer.append(StringView(name));
    writer.append('@');
    writer.append(url);
    writer.append(':');
    writer.append(line);
    writer.append(':');
    writer.append(column);
    RELEASE_ASSERT(writer.position() == out.size());
}

} // namespace

String tryMakeString(unsigned totalLength, bool is8Bit, const String& name, StringView url, unsigned line, unsigned column)
{
    if (!totalLength)
        return emptyString();
    Decimal lineDigits(line);
    Decimal columnDigits(column);
    // The caller's measure must match what is written.
    uint64_t needed = uint64_t(name.length()) + 1 + url.length() + 1 + lineDigits.count + 1 + columnDigits.count;
    RELEASE_ASSERT(needed == totalLength);
    if (is8Bit) {
        RELEASE_ASSERT(name.is8Bit() && url.is8Bit());
        if (totalLength >= 0x80000000u)
            return String();
        std::span<LChar> characters;
        String result = StringImpl::tryCreateUninitialized(totalLength, characters);
        if (result.isNull())
            return String();
        writeLocation(characters, name, url, lineDigits, columnDigits);
        return result;
    }
    if (totalLength >= 0x7ffffff4u)
        return String();
    std::span<UChar> characters;
    String result = StringImpl::tryCreateUninitialized(totalLength, characters);
    if (result.isNull())
        return String();
    writeLocation(characters, name, url, lineDigits, columnDigits);
    return result;
}

} // namespace ZVN
