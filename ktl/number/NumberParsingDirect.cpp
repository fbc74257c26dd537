#include "ktl/number/NumberParsing.h"

#include "ktl/core/Compiler.h"

#include <fast_float/fast_float.h>

namespace KTL {

// The general grammar over 8-bit text that starts with a digit, a point, or a
// minus followed by one of them is exactly fast_float's (its words inf and nan
// cannot start that way, and it knows no "+"), so fast_float finds the extent
// of the number and converts it in one pass. This is the only call of the
// conversion in this file, so the compiler expands it here as it does where
// fast_float is used directly. Everything else goes through the scanner.
double parseDouble(std::span<const LChar> text, size_t& parsedLength)
{
    const LChar* characters = text.data();
    size_t length = text.size();
    auto isDigit = [](LChar character) { return static_cast<unsigned>(character) - '0' < 10; };
    if (LIKELY(length)) {
        LChar first = characters[0];
        bool direct = isDigit(first) || first == '.'
            || (first == '-' && length > 1 && (isDigit(characters[1]) || characters[1] == '.'));
        if (LIKELY(direct)) {
            const char* start = reinterpret_cast<const char*>(characters);
            double result = 0.0;
            constexpr fast_float::parse_options options { fast_float::chars_format::general, '.' };
            auto answer = fast_float::from_chars_advanced(start, start + length, result, options);
            // Only "." and "-." without digits are refused from here.
            if (UNLIKELY(answer.ec == std::errc::invalid_argument)) {
                parsedLength = 0;
                return 0.0;
            }
            parsedLength = answer.ptr - start;
            return result;
        }
    }
    return NumberParsingDetail::parseDoubleScanning(text, parsedLength);
}

} // namespace KTL
