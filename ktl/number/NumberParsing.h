#pragma once

// Decimal text to double, correctly rounded, over 8-bit (Latin-1) and 16-bit
// (UTF-16) spans. A number must start at the first character: white space is
// not skipped, and the words Infinity and NaN are not numbers. Nothing outside
// the span is read, and nothing here allocates.
//
// parseDouble reads the general grammar of numeric literals and number
// conversions: an optional "+" or "-", digits with an optional "." and
// fraction digits (at least one digit in all, so "5." and ".5" are numbers),
// then an optional exponent "e" or "E" with an optional sign and digits. An
// exponent marker without digits ends the number before the marker. With no
// number at the start, the parsed length is 0 and the result 0. Values out of
// range give +-Infinity or +-0 and still count as read.
//
// parseJSONNumber reads the JSON grammar: an optional "-", then "0" or a
// non-zero digit followed by digits, an optional "." that needs digits after
// it, and an optional exponent that needs digits after its marker and sign.
// Invalid text gives no value and leaves parsedLength untouched.

#include "ktl/text/CharacterTypes.h"

#include <cstddef>
#include <optional>
#include <span>

namespace KTL {

double parseDouble(std::span<const LChar>, size_t& parsedLength);
double parseDouble(std::span<const UChar>, size_t& parsedLength);

std::optional<double> parseJSONNumber(std::span<const LChar>, size_t& parsedLength);
std::optional<double> parseJSONNumber(std::span<const UChar>, size_t& parsedLength);

namespace NumberParsingDetail {
// The general grammar found by the library's own scanner before converting:
// the path of parseDouble for the numbers its one pass leaves (more than 19
// digits, or a significand the quick rounding step cannot decide).
double parseDoubleScanning(std::span<const LChar>, size_t& parsedLength);
double parseDoubleScanning(std::span<const UChar>, size_t& parsedLength);
} // namespace NumberParsingDetail

} // namespace KTL

using KTL::parseDouble;
using KTL::parseJSONNumber;
