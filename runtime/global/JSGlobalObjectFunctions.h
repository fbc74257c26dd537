#pragma once

// Conversions the global object's functions share with the rest of the
// runtime.

#include "ktl/text/StringView.h"

namespace ZVN {

// StringToNumber: white space trimmed, an empty text is 0, "Infinity" with
// an optional sign, 0x/0o/0b integers, otherwise a decimal literal; NaN for
// anything else.
// Stand-in: decimal literals go through the foundation's number parsing.
double jsToNumber(StringView);

} // namespace ZVN
