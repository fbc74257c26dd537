#pragma once

// A suppressed error pairs an error that was thrown with the error it
// suppressed: an error instance of the SuppressedError type with its optional
// "message" and the own data properties "error" and "suppressed", none of them
// enumerable.

#include "runtime/error/Error.h"

namespace ZVN {

// The message is converted to a string first (which may run script); an
// undefined message leaves no "message" property. Null with the exception
// pending when the conversion or a definition throws.
ErrorInstance* createSuppressedError(JSGlobalObject*, VM&, Structure*, JSValue error, JSValue suppressed, JSValue message,
    ErrorInstance::MessageAppender, uint16_t runtimeType, bool useCurrentFrame);

} // namespace ZVN
