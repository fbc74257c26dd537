#include "parser/Lexer.h"

#include "ktl/core/Assertions.h"
#include "ktl/text/StringConcatenate.h"

#include <cmath>

namespace ZVN {

double parseLongInteger(std::span<const LChar> digits, unsigned radix)
{
    // The digits are taken bit by bit into the top 64 significant bits and a
    // sticky bit for the rest, then rounded once to 53 bits, ties to even:
    // adding digit times radix^k in doubles would round at every step.
    ASSERT(radix == 2 || radix == 8 || radix == 16);
    unsigned bitsPerDigit = radix == 16 ? 4 : radix == 8 ? 3
                                                         : 1;
    uint64_t top = 0;
    unsigned topBits = 0;
    uint64_t droppedBits = 0;
    bool sticky = false;
    for (LChar character : digits) {
        unsigned digit = character <= '9' ? character - '0' : (character | 0x20) - 'a' + 10;
        ASSERT(digit < radix);
        for (unsigned bit = bitsPerDigit; bit--;) {
            unsigned value = (digit >> bit) & 1;
            if (!topBits && !value)
                continue;
            if (topBits < 64) {
                top = (top << 1) | value;
                ++topBits;
            } else {
                ++droppedBits;
                sticky |= value;
            }
        }
    }
    if (topBits <= 53)
        return static_cast<double>(top);
    unsigned shift = topBits - 53;
    uint64_t mantissa = top >> shift;
    uint64_t rest = top & ((uint64_t(1) << shift) - 1);
    uint64_t half = uint64_t(1) << (shift - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1))))
        ++mantissa;
    // ldexp is exact here, or overflows to infinity.
    return std::ldexp(static_cast<double>(mantissa), static_cast<int>(shift + droppedBits));
}

String makeQuotedSourceMessage(const char* prefix, StringView quoted, StringView suffix, uint32_t maxLength)
{
    StringView prefixView(std::span<const LChar>(reinterpret_cast<const LChar*>(prefix), strlen(prefix)));
    uint64_t fixedLength = static_cast<uint64_t>(prefixView.length()) + suffix.length();
    RELEASE_ASSERT(fixedLength <= maxLength);
    // A huge source line would make a message longer than any string: the
    // quoted text is cut instead of ending the process.
    if (fixedLength + quoted.length() > maxLength)
        quoted = quoted.substring(0, static_cast<unsigned>(maxLength - fixedLength));
    return makeString(prefixView, quoted, suffix);
}

} // namespace ZVN
