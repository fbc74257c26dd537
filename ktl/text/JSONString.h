#pragma once

// Quoting text as a JSON string literal: `StringBuilder::appendQuotedJSONString`.
// The escape table is shared with callers that quote in their own loops.

#include "ktl/text/StringBuilder.h"

namespace KTL {

// Indexed by a unit below 0x100: 0 writes the unit unchanged; any other entry
// is the character written after a backslash, and 'u' means four lower-case
// hexadecimal digits of the unit follow.
struct JSONEscapeTable {
    LChar entries[256];
    constexpr JSONEscapeTable()
        : entries()
    {
        const char controls[] = "uuuuuuuubtnufruuuuuuuuuuuuuuuuuu";
        for (unsigned i = 0; i < 32; ++i)
            entries[i] = static_cast<LChar>(controls[i]);
        entries['"'] = '"';
        entries['\\'] = '\\';
    }
    constexpr LChar operator[](unsigned unit) const { return entries[unit]; }
};
inline constexpr JSONEscapeTable jsonEscapeTable;

// The worst case is six units out per unit in, plus the two quotation marks.
constexpr unsigned jsonQuotedLengthPerUnit = 6;

} // namespace KTL
