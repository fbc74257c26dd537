#pragma once

// korvel's group bodies. The runner frames each with its header and result
// line; the bodies only check and count.

#include "ffi/FFIType.h"

namespace ZVN::Korvel {

// Every type a signature may take as an argument: all codes but void and the
// reserved one, in code order.
extern const FFI::Type s_usableArgumentTypes[20];

void testTypeTraits();
void testSignatures();
void testCallLayoutGoldens();
void testCallLayoutAgainstReferenceModel();
void testDoubleToInt64();

} // namespace ZVN::Korvel
