#pragma once

// Character properties of code points, as the linked ICU's Unicode data has
// them.

#include "ktl/text/CharacterTypes.h"

namespace KTL::Unicode {

// ID_Start and ID_Continue; false outside 0-0x10FFFF. Characters that only a
// later Unicode version classifies are neither.
bool hasIDStartProperty(UChar32);
bool hasIDContinueProperty(UChar32);

} // namespace KTL::Unicode
