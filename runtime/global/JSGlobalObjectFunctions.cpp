#include "runtime/global/JSGlobalObjectFunctions.h"

#include "interpreter/CallFrame.h"
#include "ktl/core/Compiler.h"
#include "ktl/number/NumberParsing.h"
#include "ktl/text/StringBuilder.h"
#include "runtime/error/Error.h"
#include "runtime/global/JSGlobalObject.h"
#include "runtime/global/NumberTextParsing.h"
#include "runtime/object/JSString.h"
#include "runtime/vm/ThrowScope.h"
#include "runtime/vm/VM.h"

#include <algorithm>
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

// parseInt, parseFloat, the URI functions, escape and unescape.

namespace {

// The characters of a string argument, read without flattening where
// possible: a flat string's own characters, a substring rope's range of its
// base, a short plain rope copied to the stack when asked; other ropes are
// resolved. Empty with an exception pending when resolving failed.
class ArgumentCharacters {
public:
    static constexpr unsigned stackCapacity = 64;

    ArgumentCharacters(JSGlobalObject* globalObject, JSString* string, bool copyShortRopes)
    {
        if (copyShortRopes && string->isRope() && !string->isSubstring() && string->length() <= stackCapacity) {
            unsigned length = string->length();
            if (string->is8Bit()) {
                string->getCharacters8(std::span<LChar>(m_stack8, length));
                m_view = StringView(std::span<const LChar>(m_stack8, length));
            } else {
                string->getCharacters16(std::span<UChar>(m_stack16, length));
                m_view = StringView(std::span<const UChar>(m_stack16, length));
            }
            return;
        }
        m_view = string->view(globalObject);
    }

    StringView view() const { return m_view; }

private:
    StringView m_view;
    union {
        LChar m_stack8[stackCapacity];
        UChar m_stack16[stackCapacity];
    };
};

// The string of argument 0: a string cell itself, anything else through
// ToString. Null with an exception pending when the conversion threw.
JSString* argumentString(JSGlobalObject* globalObject, JSValue value)
{
    if (value.isString())
        return static_cast<JSString*>(value.asCell());
    JSString* string = value.toStringSlowCase(globalObject, true);
    if (globalObject->vm().exception())
        return nullptr;
    return string;
}

template<typename CharacterType>
double parseIntCharacters(std::span<const CharacterType> text, int32_t radix)
{
    size_t length = text.size();
    // Short decimal texts that start with a non-zero digit.
    if ((!radix || radix == 10) && length && length <= 9) {
        CharacterType first = text[0];
        if (first >= '1' && first <= '9') {
            int32_t value = first - '0';
            for (size_t i = 1; i < length && isASCIIDigitCharacter(text[i]); ++i)
                value = value * 10 + (text[i] - '0');
            return value;
        }
        if (length == 1 && first == '0')
            return 0;
    }

    size_t position = 0;
    while (position < length && isWhiteSpace(text[position]))
        ++position;
    double sign = 1;
    if (position < length && text[position] == '+')
        ++position;
    else if (position < length && text[position] == '-') {
        sign = -1;
        ++position;
    }
    if ((!radix || radix == 16) && length - position >= 2 && text[position] == '0' && (text[position + 1] | 0x20) == 'x') {
        radix = 16;
        position += 2;
    } else if (!radix)
        radix = 10;
    if (radix < 2 || radix > 36)
        return quietNaN;

    constexpr double twoToThe53 = 9007199254740992.0;
    size_t firstDigit = position;
    if (radix == 10) {
        int32_t small = 0;
        unsigned count = 0;
        while (position < length && count < 9 && isASCIIDigitCharacter(text[position])) {
            small = small * 10 + (text[position] - '0');
            ++position;
            ++count;
        }
        if (!count)
            return quietNaN;
        double value = small;
        while (position < length && isASCIIDigitCharacter(text[position])) {
            value = value * 10 + (text[position] - '0');
            ++position;
        }
        // The running sum has rounded: read the run again, correctly rounded.
        if (value >= twoToThe53) {
            size_t parsedLength;
            value = parseDouble(text.subspan(firstDigit, position - firstDigit), parsedLength);
        }
        return sign * value;
    }

    unsigned digit;
    if (position >= length || (digit = digitValueInRadix36(text[position])) >= static_cast<unsigned>(radix))
        return quietNaN;
    double value = 0;
    while (position < length && (digit = digitValueInRadix36(text[position])) < static_cast<unsigned>(radix)) {
        value = value * radix + digit;
        ++position;
    }
    if (value >= twoToThe53 && !(radix & (radix - 1)))
        value = parseIntOverflow(text.data() + firstDigit, position - firstDigit, radix);
    return sign * value;
}

template<typename CharacterType>
double parseFloatCharacters(std::span<const CharacterType> text)
{
    if (text.size() == 1)
        return isASCIIDigitCharacter(text[0]) ? text[0] - '0' : quietNaN;
    const CharacterType* cursor = text.data();
    size_t remaining = text.size();
    while (remaining && isWhiteSpace(*cursor)) {
        ++cursor;
        --remaining;
    }
    if (!remaining)
        return quietNaN;
    return jsStrDecimalLiteral(cursor, remaining);
}

// The finished text as a string: the VM's shared cells for the empty text
// and single characters below 256.
EncodedJSValue builtString(JSGlobalObject* globalObject, ThrowScope& scope, StringBuilder& builder)
{
    if (builder.hasOverflowed())
        return JSValue::encode(throwOutOfMemoryError(globalObject, scope));
    return JSValue::encode(JSValue(jsString(globalObject->vm(), builder.toString())));
}

// A set of characters below 128, one bit each.
struct CharacterSet {
    uint64_t words[4] {};

    constexpr CharacterSet(const char* members)
    {
        for (const char* c = members; *c; ++c)
            words[static_cast<unsigned char>(*c) / 64] |= uint64_t(1) << (static_cast<unsigned char>(*c) % 64);
    }

    constexpr bool contains(unsigned c) const { return c < 256 && ((words[c / 64] >> (c % 64)) & 1); }
};

#define ZVN_ALPHANUMERIC "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
constexpr CharacterSet decodeURIReserved { "#$&+,/:;=?@" };
constexpr CharacterSet decodeURIComponentReserved { "" };
constexpr CharacterSet encodeURIUnescaped { ZVN_ALPHANUMERIC "-_.!~*'();/?:&=+$,#@" };
constexpr CharacterSet encodeURIComponentUnescaped { ZVN_ALPHANUMERIC "-_.!~*'()" };
constexpr CharacterSet escapeUnescaped { ZVN_ALPHANUMERIC "*+-./_@" };
#undef ZVN_ALPHANUMERIC

constexpr char upperHexDigits[] = "0123456789ABCDEF";

ALWAYS_INLINE int hexValue(UChar c)
{
    unsigned value = digitValueInRadix36(c);
    return value < 16 ? static_cast<int>(value) : -1;
}

// The byte spelled by "%" and two hexadecimal digits at the index, or -1.
template<typename CharacterType>
int percentEscapedByte(std::span<const CharacterType> text, size_t index)
{
    if (index + 3 > text.size() || text[index] != '%')
        return -1;
    int high = hexValue(text[index + 1]);
    int low = hexValue(text[index + 2]);
    if (high < 0 || low < 0)
        return -1;
    return high * 16 + low;
}

void appendPercentByte(StringBuilder& builder, unsigned byte)
{
    builder.append('%');
    builder.append(upperHexDigits[byte >> 4]);
    builder.append(upperHexDigits[byte & 0xf]);
}

// False for malformed input.
template<typename CharacterType>
bool decodeURIText(std::span<const CharacterType> text, const CharacterSet& reserved, StringBuilder& builder)
{
    size_t length = text.size();
    size_t k = 0;
    while (k < length) {
        CharacterType c = text[k];
        if (c != '%') {
            builder.append(c);
            ++k;
            continue;
        }
        int b0 = percentEscapedByte(text, k);
        if (b0 < 0)
            return false;
        if (b0 < 0x80) {
            if (reserved.contains(b0)) {
                builder.append(static_cast<LChar>('%'));
                ++k;
            } else {
                builder.append(static_cast<LChar>(b0));
                k += 3;
            }
            continue;
        }
        if (b0 < 0xc2 || b0 > 0xf4)
            return false;
        unsigned count = b0 < 0xe0 ? 2 : b0 < 0xf0 ? 3
                                                   : 4;
        if (k + 3 * count > length)
            return false;
        UChar32 codePoint = b0 & (0x7f >> count);
        for (unsigned i = 1; i < count; ++i) {
            int byte = percentEscapedByte(text, k + 3 * i);
            if (byte < 0)
                return false;
            unsigned lowest = 0x80;
            unsigned highest = 0xbf;
            if (i == 1) {
                if (b0 == 0xe0)
                    lowest = 0xa0;
                else if (b0 == 0xed)
                    highest = 0x9f;
                else if (b0 == 0xf0)
                    lowest = 0x90;
                else if (b0 == 0xf4)
                    highest = 0x8f;
            }
            if (static_cast<unsigned>(byte) < lowest || static_cast<unsigned>(byte) > highest)
                return false;
            codePoint = (codePoint << 6) | (byte & 0x3f);
        }
        if (codePoint < 0x10000)
            builder.append(static_cast<UChar>(codePoint));
        else {
            builder.append(static_cast<UChar>(0xd7c0 + (codePoint >> 10)));
            builder.append(static_cast<UChar>(0xdc00 + (codePoint & 0x3ff)));
        }
        k += 3 * count;
    }
    return true;
}

// False for an ill-formed UTF-16 sequence.
template<typename CharacterType>
bool encodeURIText(std::span<const CharacterType> text, const CharacterSet& unescaped, StringBuilder& builder)
{
    size_t length = text.size();
    for (size_t k = 0; k < length; ++k) {
        UChar32 c = text[k];
        if (unescaped.contains(c)) {
            builder.append(static_cast<LChar>(c));
            continue;
        }
        if constexpr (sizeof(CharacterType) == 1) {
            if (c < 0x80)
                appendPercentByte(builder, c);
            else {
                appendPercentByte(builder, 0xc0 | (c >> 6));
                appendPercentByte(builder, 0x80 | (c & 0x3f));
            }
            continue;
        } else {
            if (c >= 0xdc00 && c <= 0xdfff)
                return false;
            if (c >= 0xd800 && c <= 0xdbff) {
                if (k + 1 >= length || text[k + 1] < 0xdc00 || text[k + 1] > 0xdfff)
                    return false;
                c = 0x10000 + (c - 0xd800) * 1024 + (text[k + 1] - 0xdc00);
                ++k;
            }
            if (c < 0x80)
                appendPercentByte(builder, c);
            else if (c < 0x800) {
                appendPercentByte(builder, 0xc0 | (c >> 6));
                appendPercentByte(builder, 0x80 | (c & 0x3f));
            } else if (c < 0x10000) {
                appendPercentByte(builder, 0xe0 | (c >> 12));
                appendPercentByte(builder, 0x80 | ((c >> 6) & 0x3f));
                appendPercentByte(builder, 0x80 | (c & 0x3f));
            } else {
                appendPercentByte(builder, 0xf0 | (c >> 18));
                appendPercentByte(builder, 0x80 | ((c >> 12) & 0x3f));
                appendPercentByte(builder, 0x80 | ((c >> 6) & 0x3f));
                appendPercentByte(builder, 0x80 | (c & 0x3f));
            }
        }
    }
    return true;
}

template<typename CharacterType>
void escapeText(std::span<const CharacterType> text, StringBuilder& builder)
{
    for (CharacterType c : text) {
        if (escapeUnescaped.contains(c))
            builder.append(static_cast<LChar>(c));
        else if (c < 0x100)
            appendPercentByte(builder, c);
        else {
            builder.append("%u"_s);
            for (int shift = 12; shift >= 0; shift -= 4)
                builder.append(upperHexDigits[(c >> shift) & 0xf]);
        }
    }
}

template<typename CharacterType>
void unescapeText(std::span<const CharacterType> text, StringBuilder& builder)
{
    int32_t n = static_cast<int32_t>(text.size());
    int32_t k = 0;
    while (k < n) {
        if (k <= n - 6 && text[k] == '%' && text[k + 1] == 'u') {
            int d0 = hexValue(text[k + 2]), d1 = hexValue(text[k + 3]), d2 = hexValue(text[k + 4]), d3 = hexValue(text[k + 5]);
            if (d0 >= 0 && d1 >= 0 && d2 >= 0 && d3 >= 0) {
                builder.append(static_cast<UChar>((d0 << 12) | (d1 << 8) | (d2 << 4) | d3));
                k += 6;
                continue;
            }
        }
        if (k <= n - 3) {
            int byte = percentEscapedByte(text, k);
            if (byte >= 0) {
                builder.append(static_cast<LChar>(byte));
                k += 3;
                continue;
            }
        }
        builder.append(text[k]);
        ++k;
    }
}

// Runs work over the characters of argument 0's string (ToString; ropes
// resolved, substring ropes read in place) and returns the built text.
template<typename Work>
EncodedJSValue buildFromArgumentText(JSGlobalObject* globalObject, CallFrame* callFrame, const Work& work)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSString* string = argumentString(globalObject, callFrame->argument(0));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    ArgumentCharacters characters(globalObject, string, false);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    StringBuilder builder(StringBuilder::OverflowMode::Mark);
    if (!work(characters.view(), builder)) {
        RELEASE_ASSERT(vm.exception());
        return JSValue::encode(JSValue());
    }
    return builtString(globalObject, scope, builder);
}

EncodedJSValue decodeURI(JSGlobalObject* globalObject, CallFrame* callFrame, const CharacterSet& reserved)
{
    return buildFromArgumentText(globalObject, callFrame, [&](StringView view, StringBuilder& builder) {
        if (view.is8Bit() ? decodeURIText(view.span8(), reserved, builder) : decodeURIText(view.span16(), reserved, builder))
            return true;
        ThrowScope scope(globalObject->vm());
        throwException(globalObject, scope, createURIError(globalObject, "URI error"_s));
        return false;
    });
}

EncodedJSValue encodeURI(JSGlobalObject* globalObject, CallFrame* callFrame, const CharacterSet& unescaped)
{
    return buildFromArgumentText(globalObject, callFrame, [&](StringView view, StringBuilder& builder) {
        builder.reserveCapacity(view.length());
        if (view.is8Bit() ? encodeURIText(view.span8(), unescaped, builder) : encodeURIText(view.span16(), unescaped, builder))
            return true;
        ThrowScope scope(globalObject->vm());
        throwException(globalObject, scope, createURIError(globalObject, "String contained an illegal UTF-16 sequence."_s));
        return false;
    });
}
} // namespace

EncodedJSValue hostParseInt(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue value = callFrame->argument(0);
    JSValue radixValue = callFrame->argument(1);

    // Numbers with the default radix never become text, except those whose
    // decimal text is not their plain digits (exponent forms, NaN, -0.x).
    if (value.isNumber() && (radixValue.isUndefinedOrNull() || (radixValue.isInt32() && radixValue.asInt32() == 10))) {
        if (value.isInt32())
            return JSValue::encode(value);
        double x = value.asDouble();
        if (!x)
            return JSValue::encode(jsNumber(0));
        if (std::fabs(x) <= 9007199254740991.0 && (x >= 0.000001 || x <= -1))
            return JSValue::encode(jsNumber(std::trunc(x)));
    }

    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSString* string = argumentString(globalObject, value);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    int32_t radix = radixValue.isInt32() ? radixValue.asInt32() : static_cast<int32_t>(radixValue.toUInt32(globalObject));
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    ArgumentCharacters characters(globalObject, string, true);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    StringView view = characters.view();
    double result = view.is8Bit() ? parseIntCharacters(view.span8(), radix) : parseIntCharacters(view.span16(), radix);
    return JSValue::encode(jsNumber(result));
}

EncodedJSValue hostParseFloat(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    if (!callFrame->argumentCount())
        return JSValue::encode(jsDoubleNumber(quietNaN));
    JSValue value = callFrame->argument(0);
    if (value.isNumber()) {
        if (value.isDouble() && !value.asDouble())
            return JSValue::encode(jsNumber(0));
        return JSValue::encode(value);
    }
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    JSString* string = argumentString(globalObject, value);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    ArgumentCharacters characters(globalObject, string, false);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    StringView view = characters.view();
    double result = view.is8Bit() ? parseFloatCharacters(view.span8()) : parseFloatCharacters(view.span16());
    return JSValue::encode(jsNumber(result));
}

EncodedJSValue hostDecodeURI(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return decodeURI(globalObject, callFrame, decodeURIReserved);
}

EncodedJSValue hostDecodeURIComponent(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return decodeURI(globalObject, callFrame, decodeURIComponentReserved);
}

EncodedJSValue hostEncodeURI(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return encodeURI(globalObject, callFrame, encodeURIUnescaped);
}

EncodedJSValue hostEncodeURIComponent(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return encodeURI(globalObject, callFrame, encodeURIComponentUnescaped);
}

EncodedJSValue hostEscape(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return buildFromArgumentText(globalObject, callFrame, [](StringView view, StringBuilder& builder) {
        if (view.is8Bit())
            escapeText(view.span8(), builder);
        else
            escapeText(view.span16(), builder);
        return true;
    });
}

EncodedJSValue hostUnescape(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return buildFromArgumentText(globalObject, callFrame, [](StringView view, StringBuilder& builder) {
        builder.reserveCapacity(view.length());
        if (view.is8Bit())
            unescapeText(view.span8(), builder);
        else
            unescapeText(view.span16(), builder);
        return true;
    });
}

// Argument 0 as a number, with no call for a number or another primitive.
static double numberArgument(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    if (!callFrame->argumentCount())
        return quietNaN;
    JSValue value = callFrame->argument(0);
    if (value.isInt32())
        return value.asInt32();
    if (value.isDouble())
        return value.asDouble();
    return value.toNumber(globalObject);
}

EncodedJSValue hostIsNaN(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(jsBoolean(std::isnan(numberArgument(globalObject, callFrame))));
}

EncodedJSValue hostIsFinite(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    return JSValue::encode(jsBoolean(std::isfinite(numberArgument(globalObject, callFrame))));
}

// NaN to +0, truncated toward zero, -0 to +0.
static double truncatedNumberArgument(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    double number = numberArgument(globalObject, callFrame);
    if (std::isnan(number))
        return 0;
    return std::trunc(number) + 0.0;
}

EncodedJSValue hostToIntegerOrInfinity(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue argument = callFrame->argument(0);
    if (callFrame->argumentCount() && argument.isInt32())
        return JSValue::encode(argument);
    double number = truncatedNumberArgument(globalObject, callFrame);
    if (std::isfinite(number) && number == static_cast<double>(static_cast<int32_t>(number)))
        return JSValue::encode(jsNumber(static_cast<int32_t>(number)));
    return JSValue::encode(jsDoubleNumber(number));
}

EncodedJSValue hostToLength(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue argument = callFrame->argument(0);
    if (callFrame->argumentCount() && argument.isInt32())
        return JSValue::encode(jsNumber(std::max(argument.asInt32(), 0)));
    double number = truncatedNumberArgument(globalObject, callFrame);
    if (number <= 0)
        return JSValue::encode(jsNumber(0));
    constexpr double maximumLength = 9007199254740991.0;
    auto length = static_cast<uint64_t>(std::min(number, maximumLength));
    if (length < (1ull << 31))
        return JSValue::encode(jsNumber(static_cast<int32_t>(length)));
    return JSValue::encode(jsDoubleNumber(static_cast<double>(length)));
}

EncodedJSValue hostEval(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    if (!callFrame->argumentCount())
        return JSValue::encode(jsUndefined());
    JSValue x = callFrame->argument(0);
    // Without trusted types no object gives program text.
    if (!x.isString())
        return JSValue::encode(x);
    return throwNotImplementedForCallee(globalObject, callFrame, "");
}

EncodedJSValue hostMakeTypeError(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    VM& vm = globalObject->vm();
    ThrowScope scope(vm);
    String message = callFrame->argument(0).toKTLString(globalObject);
    RETURN_IF_EXCEPTION(scope, JSValue::encode(JSValue()));
    return JSValue::encode(JSValue(createTypeError(globalObject, message)));
}

EncodedJSValue hostSetPrototypeDirect(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    JSValue prototype = callFrame->argument(0);
    JSValue thisValue = callFrame->thisValue();
    if (thisValue.isObject() && (prototype.isObject() || prototype.isNull()))
        asObject(thisValue)->setPrototypeDirect(globalObject->vm(), prototype);
    return JSValue::encode(jsUndefined());
}

} // namespace ZVN
