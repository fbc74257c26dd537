#pragma once

// Strings for the text tests: the bytes of a C string, a string with an
// 8-bit or a 16-bit body whatever its characters, and a string's text to
// compare with a literal.

#include "ktl/text/CString.h"
#include "ktl/text/String.h"
#include "ktl/text/StringImpl.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace StringTestSupport {

inline std::span<const LChar> bytes(const char* text)
{
    return { reinterpret_cast<const LChar*>(text), strlen(text) };
}

inline String string8(const char* text)
{
    return StringImpl::create(bytes(text));
}

inline String string16(std::u16string_view text)
{
    return StringImpl::create(std::span<const UChar>(text.data(), text.size()));
}

// The bytes a C string holds.
inline std::string cStringText(const CString& string)
{
    return std::string(string.data(), string.length());
}

// The string as UTF-8.
inline std::string utf8Text(const String& string)
{
    CString bytes = string.utf8();
    return std::string(bytes.data(), bytes.length());
}

// The string's units, each cut to its low byte.
inline std::string lowByteText(const String& string)
{
    std::string text;
    for (unsigned i = 0; i < string.length(); ++i)
        text += static_cast<char>(string[i]);
    return text;
}

} // namespace StringTestSupport
