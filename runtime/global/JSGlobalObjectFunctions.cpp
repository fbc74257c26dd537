#include "runtime/global/JSGlobalObjectFunctions.h"

#include "ktl/number/NumberParsing.h"

#include <cmath>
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

template<typename CharacterType>
static double toNumber(std::span<const CharacterType> text)
{
    if (text.empty())
        return 0;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (text.size() > 2 && text[0] == '0') {
        unsigned radix = 0;
        switch (text[1] | 0x20) {
        case 'x':
            radix = 16;
            break;
        case 'o':
            radix = 8;
            break;
        case 'b':
            radix = 2;
            break;
        }
        if (radix) {
            double value = 0;
            for (size_t i = 2; i < text.size(); ++i) {
                UChar c = text[i];
                unsigned digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10
                                                                                                         : 36;
                if (digit >= radix)
                    return nan;
                value = value * radix + digit;
            }
            return value;
        }
    }
    size_t signLength = text[0] == '+' || text[0] == '-' ? 1 : 0;
    static constexpr char infinity[] = "Infinity";
    if (text.size() - signLength == 8) {
        bool matches = true;
        for (size_t i = 0; i < 8; ++i)
            matches &= text[signLength + i] == static_cast<CharacterType>(infinity[i]);
        if (matches)
            return text[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    size_t parsedLength = 0;
    double value = KTL::parseDouble(text, parsedLength);
    if (parsedLength != text.size())
        return nan;
    return value;
}

double jsToNumber(StringView view)
{
    view = trimStrWhiteSpace(view);
    if (view.is8Bit())
        return toNumber(view.span8());
    return toNumber(view.span16());
}

} // namespace ZVN
