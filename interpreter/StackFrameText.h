#pragma once

// The text a stack trace gives one frame of script code:
// "name@url:line:column", written in one allocation.

#include "ktl/text/String.h"
#include "ktl/text/StringView.h"

namespace ZVN {

// totalLength is the length of the whole text, which the caller measured
// (a mismatch ends the process); is8Bit only when the name and the URL are
// 8-bit. The shared empty string for a total of 0; the null string when the
// text cannot be made (too long for its width, or no memory). A null name
// writes nothing before "@".
String tryMakeString(unsigned totalLength, bool is8Bit, const String& name, StringView url, unsigned line, unsigned column);

} // namespace ZVN
