#pragma once

// Conversions out of string views and string bodies into byte strings, and
// the one-code-point UTF-8 decoder of byte-level parsers and printers.

#include "ktl/text/StringUTF8.h"
#include "ktl/text/StringView.h"
#include "ktl/text/unicode/UTF8Conversion.h"

namespace KTL {

// The view as UTF-8, the error passed on unchanged; a null view gives the
// empty CString.
[[nodiscard]] UTF8ConversionResult tryGetUTF8(StringView, Utf8ConversionMode = Utf8ConversionMode::Default);
// As tryGetUTF8; a failed conversion ends the process.
CString utf8(StringView, Utf8ConversionMode = Utf8ConversionMode::Default);
// The body's text as UTF-8; a failed conversion ends the process.
CString utf8(const StringImpl&, Utf8ConversionMode = Utf8ConversionMode::Default);

// A CString of exactly the view's length: NUL and 0x20-0x7F are kept, every
// other unit becomes '?'.
CString toLossyASCII(StringView);

using Unicode::decodeUTF8CodePoint;
using Unicode::invalidCodePoint;

} // namespace KTL

using KTL::decodeUTF8CodePoint;
