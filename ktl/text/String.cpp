#include "ktl/text/String.h"

#include "ktl/text/StringView.h"
#include "ktl/text/unicode/Unicode.h"

#include <cstring>

namespace KTL {

String::String(std::span<const LChar> characters)
    : String(StringImpl::create(characters))
{
}

String::String(std::span<const UChar> characters)
    : String(StringImpl::create(characters))
{
}

String::String(ASCIILiteral literal)
    : String(StringImpl::createFromLiteral(literal))
{
}

void String::getCharacters16(std::span<UChar> destination) const
{
    if (!m_impl)
        return;
    StringView(*m_impl).getCharacters16(destination);
}

bool operator==(const String& string, ASCIILiteral literal)
{
    if (string.isNull())
        return literal.isNull();
    return equal(StringView(string), literal);
}

String String::fromUTF8(std::span<const LChar> bytes)
{
    RELEASE_ASSERT(bytes.size() <= 0x7fffffff);
    if (!bytes.data())
        return String();
    if (bytes.empty())
        return String(StringImpl::empty());
    if (Unicode::isASCII(bytes))
        return StringImpl::create(bytes);

    // One UTF-16 unit per input byte at most.
    constexpr size_t stackBufferUnits = 1024;
    UChar stackBuffer[stackBufferUnits];
    UChar* buffer = stackBuffer;
    if (bytes.size() > stackBufferUnits) {
        if (bytes.size() >= (size_t(1) << 30))
            crash();
        buffer = static_cast<UChar*>(mallocOrCrash(bytes.size() * sizeof(UChar)));
    }
    size_t converted = Unicode::convertUTF8ToUTF16LE(bytes.data(), bytes.size(), buffer);
    String result;
    if (converted) {
        RELEASE_ASSERT(converted <= bytes.size());
        // Non-ASCII input stays 16-bit even when every code point fits in a byte.
        result = StringImpl::create(std::span<const UChar>(buffer, converted));
    }
    if (buffer != stackBuffer)
        freeMemory(buffer);
    return result;
}

String String::fromUTF8(const char* nulTerminated)
{
    if (!nulTerminated)
        return String();
    return fromUTF8(nulTerminated, strlen(nulTerminated));
}

} // namespace KTL
