#pragma once

// Date strings to time values (milliseconds since 1970-01-01 00:00 UTC, as a
// double; NaN for a malformed text) and calendar fields to time values.
//
// Date parsing tries parseIsoDateTime first (the ECMAScript date-time format
// with a few looser variants) and parseLegacyDate when that gives NaN. Both
// report, through localTime, that the text named no zone: the caller then
// still subtracts the local time offset. Nothing here allocates, locks or ends
// the process; the parsers read nothing outside the span.

#include "ktl/text/CharacterTypes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KTL {

// month 1 to 12. The other fields are not range-checked: a day past the end
// of the month runs into the next. NaN when the magnitude exceeds 8.64e15
// (100,000,000 days).
double dateTimeToMilliseconds(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, double milliseconds);

double parseIsoDateTime(std::span<const LChar>, bool& localTime);
double parseLegacyDate(std::span<const LChar>, bool& localTime);

// Helpers of the legacy parser. White space here is the characters 9 to 13
// and 32.

// White space, then an optional "+", an optional "-" and at least one digit.
// Fails, consuming nothing, without digits, on overflow, and for 2147483647
// and -2147483648.
bool readDecimalInt(std::span<const LChar>&, int32_t& value);
// Skips white space and parenthesised comments, which may nest.
void skipBlanksAndComments(std::span<const LChar>&);
// The month 0 to 11 named by the first three letters at characters (any case),
// or -1.
int monthFromName(const LChar* characters, size_t available);
// Consumes the literal (lower-case letters) when the span starts with it in
// any case.
bool consumeLettersIgnoringCase(std::span<const LChar>&, const char* literal);

} // namespace KTL

using KTL::dateTimeToMilliseconds;
using KTL::parseIsoDateTime;
using KTL::parseLegacyDate;
