#pragma once

// Strings for the text tests: the bytes of a C string, and a string with an
// 8-bit or a 16-bit body whatever its characters.

#include "ktl/text/String.h"
#include "ktl/text/StringImpl.h"

#include <cstring>
#include <span>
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

} // namespace StringTestSupport
