#include "interpreter/StackFrameText.h"

#include "ktl/containers/Vector.h"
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

// The UTF-16 units of the longest well-formed UTF-8 prefix of bytes.
static Vector<UChar> decodeValidUTF8Prefix(std::span<const uint8_t> bytes, size_t& prefixBytes)
{
    Vector<UChar> units;
    size_t i = 0;
    while (i < bytes.size()) {
        uint8_t lead = bytes[i];
        uint32_t codePoint;
        size_t length;
        uint32_t minimum;
        if (lead < 0x80) {
            codePoint = lead;
            length = 1;
            minimum = 0;
        } else if ((lead & 0xe0) == 0xc0) {
            codePoint = lead & 0x1f;
            length = 2;
            minimum = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            codePoint = lead & 0x0f;
            length = 3;
            minimum = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            codePoint = lead & 0x07;
            length = 4;
            minimum = 0x10000;
        } else
            break;
        if (i + length > bytes.size())
            break;
        bool wellFormed = true;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80) {
                wellFormed = false;
                break;
            }
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3f);
        }
        if (!wellFormed || codePoint < minimum || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            break;
        if (codePoint >= 0x10000) {
            units.append(static_cast<UChar>(0xd800 + ((codePoint - 0x10000) >> 10)));
            units.append(static_cast<UChar>(0xdc00 + ((codePoint - 0x10000) & 0x3ff)));
        } else
            units.append(static_cast<UChar>(codePoint));
        i += length;
    }
    prefixBytes = i;
    return units;
}

String tryMakeString(std::span<const char> utf8Name, const char* literal, size_t literalLengthWithZero, uint64_t number, char last)
{
    RELEASE_ASSERT(literalLengthWithZero <= (size_t(1) << 31));
    size_t literalLength = literalLengthWithZero ? literalLengthWithZero - 1 : 0;
    size_t prefixBytes = 0;
    Vector<UChar> name = decodeValidUTF8Prefix(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8Name.data()), utf8Name.size()), prefixBytes);
    size_t nameLength = name.size() >= (size_t(1) << 31) ? 0 : name.size();
    bool isASCII = nameLength == prefixBytes;
    char digits[20];
    unsigned digitCount = 0;
    do {
        digits[digitCount++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number);
    uint64_t total = uint64_t(nameLength) + literalLength + digitCount + 1;
    if (total > 0x7fffffffu)
        return String();

    auto write = [&](auto characters) {
        size_t position = 0;
        for (size_t i = 0; i < nameLength; ++i)
            characters[position++] = name[i];
        for (size_t i = 0; i < literalLength; ++i)
            characters[position++] = static_cast<unsigned char>(literal[i]);
        for (unsigned i = digitCount; i--;)
            characters[position++] = digits[i];
        characters[position++] = static_cast<unsigned char>(last);
        RELEASE_ASSERT(position == characters.size());
    };
    if (isASCII) {
        std::span<LChar> characters;
        String result = StringImpl::tryCreateUninitialized(total, characters);
        if (!result.isNull())
            write(characters);
        return result;
    }
    if (total > 0x7ffffff3u)
        return String();
    std::span<UChar> characters;
    String result = StringImpl::tryCreateUninitialized(total, characters);
    if (!result.isNull())
        write(characters);
    return result;
}

} // namespace ZVN
