#pragma once

// The generic paths of the + operator, where strings, numbers and BigInts
// meet. Loose equality is JSValue::equalSlowCase.

#include "runtime/object/JSValue.h"

namespace ZVN {

// x + y for any two values: ToPrimitive of x, then of y; a string on either
// side concatenates, otherwise numbers or BigInts add and a mix of the two
// throws. The empty value with the exception pending after a throw.
JSValue jsAddSlowCase(JSGlobalObject*, JSValue x, JSValue y);

} // namespace ZVN
