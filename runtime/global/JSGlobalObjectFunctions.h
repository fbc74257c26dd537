#pragma once

// Conversions the global object's functions share with the rest of the
// runtime.

#include "ktl/text/StringView.h"

namespace ZVN {

// StringToNumber: white space trimmed, an empty or all-white-space text is 0,
// "Infinity" with an optional sign (that spelling only), unsigned 0x/0o/0b
// integers (correctly rounded however long), otherwise a decimal literal; NaN
// for anything else. Never throws, never allocates.
double jsToNumber(StringView);

// The white space and line terminators that StringToNumber trims.
bool isStrWhiteSpace(UChar);
// The view without that leading and trailing white space.
StringView trimStrWhiteSpace(StringView);

} // namespace ZVN
