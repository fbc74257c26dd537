#include "runtime/global/JSGlobalObjectFunctions.h"

#include "ktl/core/Compiler.h"
#include "runtime/global/NumberTextParsing.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ZVN {

bool isStrWhiteSpace(UChar c)
{
    switch (c) {
    case 0x09:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x20:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
    case 0xfeff:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200a;
    }
}

StringView trimStrWhiteSpace(StringView view)
{
    unsigned start = 0;
    unsigned end = view.length();
    while (start < end && isStrWhiteSpace(view[start]))
        ++start;
    while (end > start && isStrWhiteSpace(view[end - 1]))
        --end;
    return view.substring(start, end - start);
}

namespace {

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();

// U+0009, U+000B, U+000C, U+0020 and U+00A0; line feed and carriage return
// are tested on their own.
struct Latin1WhiteSpaceTable {
    uint64_t words[4];
    constexpr Latin1WhiteSpaceTable()
        : words {}
    {
        for (unsigned c : { 0x09u, 0x0bu, 0x0cu, 0x20u, 0xa0u })
            words[c / 64] |= uint64_t(1) << (c % 64);
    }
};
constexpr Latin1WhiteSpaceTable latin1WhiteSpace;

ALWAYS_INLINE bool isWhiteSpace(LChar c)
{
    return ((latin1WhiteSpace.words[c / 64] >> (c % 64)) & 1) || c == 0x0a || c == 0x0d;
}

ALWAYS_INLINE bool isWhiteSpace(UChar c)
{
    return isStrWhiteSpace(c);
}

ALWAYS_INLINE bool isASCIIDigitCharacter(UChar c)
{
    return c >= '0' && c <= '9';
}

template<typename CharacterType>
double toNumber(const CharacterType* characters, size_t length)
{
    // The short texts, answered without scanning.
    if (!length)
        return 0;
    if (length == 1) {
        CharacterType c = characters[0];
        if (isASCIIDigitCharacter(c))
            return c - '0';
        return isWhiteSpace(c) ? 0 : quietNaN;
    }
    if (length == 2 && characters[0] == '-') {
        CharacterType c = characters[1];
        if (isASCIIDigitCharacter(c))
            return c == '0' ? -0.0 : -static_cast<double>(c - '0');
        return quietNaN;
    }

    const CharacterType* cursor = characters;
    const CharacterType* end = characters + length;
    while (cursor < end && isWhiteSpace(*cursor))
        ++cursor;
    if (cursor == end)
        return 0;
    CharacterType first = *cursor;
    if (!isASCIIDigitCharacter(first) && first != '+' && first != '-' && first != '.' && first != 'I')
        return quietNaN;

    double value;
    size_t remaining = end - cursor;
    unsigned radix = 0;
    if (remaining >= 3 && first == '0') {
        CharacterType third = cursor[2];
        switch (cursor[1] | 0x20) {
        case 'b':
            radix = third == '0' || third == '1' ? 2 : 0;
            break;
        case 'o':
            radix = third >= '0' && third <= '7' ? 8 : 0;
            break;
        case 'x':
            radix = digitValueInRadix36(third) < 16 ? 16 : 0;
            break;
        }
    }
    if (radix) {
        const CharacterType* digits = cursor + 2;
        cursor = digits;
        value = 0;
        unsigned digit;
        while (cursor < end && (digit = digitValueInRadix36(*cursor)) < radix) {
            value = value * radix + digit;
            ++cursor;
        }
        // Past 2^53 the running sum has rounded: read the digits again
        // exactly.
        if (value >= 9007199254740992.0)
            value = parseIntOverflow(digits, cursor - digits, radix);
    } else {
        value = jsStrDecimalLiteral(cursor, remaining);
        if (std::isnan(value))
            return quietNaN;
    }
    while (cursor < end) {
        if (!isWhiteSpace(*cursor))
            return quietNaN;
        ++cursor;
    }
    return value;
}

} // namespace

double jsToNumber(StringView view)
{
    if (view.is8Bit())
        return toNumber(view.characters8(), view.length());
    return toNumber(view.characters16(), view.length());
}

} // namespace ZVN
