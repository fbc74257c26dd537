#pragma once

// Carry loops over digit spans, shared by BigInt addition and the
// operations that add one to a magnitude.

#include "runtime/bigint/BigIntMultiplication.h"

namespace ZVN {

// output = input + 1: the input's count of digits, or one more when a carry
// comes out of the top. output must be longer than input.
DigitSpan addOneToDigits(DigitSpan input, DigitSpan output);
// output = a + b for |a| >= |b|: always |a| + 1 digits, the top one the
// final carry (possibly 0). output must be longer than a.
DigitSpan addDigitSpansWithCarry(DigitSpan a, DigitSpan b, DigitSpan output);

} // namespace ZVN
