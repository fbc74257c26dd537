#pragma once

// The scanners under StringToNumber, parseInt and parseFloat, for 8-bit and
// 16-bit text. A cursor is a character pointer and the count of characters
// left; the scanners that take one advance it past what they read.

#include "ktl/text/CharacterTypes.h"

#include <cstddef>

namespace ZVN {

// 0-9 for "0"-"9", 10-35 for "a"-"z" and "A"-"Z", 36 for anything else.
inline unsigned digitValueInRadix36(UChar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    UChar lower = c | 0x20;
    if (lower >= 'a' && lower <= 'z')
        return lower - 'a' + 10;
    return 36;
}

// The longest decimal literal at the cursor (optional sign, digits with an
// optional fraction, an optional exponent), else "+Infinity", "-Infinity" or
// "Infinity" spelled exactly; NaN, with the cursor unmoved, when neither is
// there. The cursor must not be empty.
double jsStrDecimalLiteral(const LChar*& cursor, size_t& length);
double jsStrDecimalLiteral(const UChar*& cursor, size_t& length);

// A binary literal at the cursor: the two-character prefix the caller has
// recognised, then at least one binary digit. Reads the longest run of
// binary digits.
double jsBinaryIntegerLiteral(const LChar*& cursor, size_t& length);
double jsBinaryIntegerLiteral(const UChar*& cursor, size_t& length);

// The value of a run of digits ("0"-"9", then "a"-"z" or "A"-"Z" for 10-35)
// read in the radix (2 to 36), for runs too long to accumulate exactly. For
// the radices that are powers of two the result is the correctly rounded
// double (ties to even), +Infinity when that rounding reaches 2^1024; other
// radices sum the digits from the last one up, a place value at a time.
double parseIntOverflow(const LChar* digits, size_t count, unsigned radix);
double parseIntOverflow(const UChar* digits, size_t count, unsigned radix);

} // namespace ZVN
