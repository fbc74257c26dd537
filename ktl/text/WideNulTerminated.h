#pragma once

// A string as 16-bit code units followed by one zero unit, the form that
// wide-character file interfaces take.

#include "ktl/containers/Vector.h"
#include "ktl/text/String.h"

namespace KTL {

// The units of `string` (8-bit text widened) and a terminating zero, in a
// vector of exactly that many units. The null String gives an empty vector
// without a terminator; a string that itself holds U+0000 is copied whole.
Vector<UChar, 0> copyAsWideNulTerminated(const String& string);

} // namespace KTL

using KTL::copyAsWideNulTerminated;
