#include "NativeCallSupport.h"

#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/object/JSString.h"
#include "runtime/object/Symbol.h"

#include <bit>
#include <cmath>
#include <limits>

namespace ZVN {
namespace {

class GlobalFunctions : public NativeCallTest {
protected:
    // The number a host function gave: its value with its sign, NaN
    // compared as NaN.
    static void expectSameNumber(JSValue result, double expected)
    {
        ASSERT_TRUE(result.isNumber());
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(result.asNumber()));
            return;
        }
        EXPECT_EQ(result.asNumber(), expected);
        EXPECT_EQ(std::signbit(result.asNumber()), std::signbit(expected));
    }

    // The same, stored as an int32 or as a double.
    static void expectNumber(JSValue result, double expected, bool expectInt32)
    {
        expectSameNumber(result, expected);
        EXPECT_EQ(result.isInt32(), expectInt32);
    }

    JSValue throwingToString()
    {
        // A symbol has no text: ToString throws a TypeError.
        return JSValue(Symbol::create(vm()));
    }
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST_F(GlobalFunctions, ParseIntOfNumbersTakesTheTextOnlyWhereTheDigitsDiffer)
{
    struct Case {
        double argument;
        double expected;
        bool int32;
    };
    const Case cases[] = {
        { 123.9, 123, true },
        { -123.9, -123, true },
        { 0.0000005, 5, true }, // its text is 5e-7
        { -0.5, -0.0, false },
        { -0.0, 0, true },
        { 1e21, 1, true },
        { nan, nan, false },
        { infinity, nan, false },
        { 4294967296.5, 4294967296.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        expectNumber(callNative(hostParseInt, { jsNumber(c.argument) }), c.expected, c.int32);
        EXPECT_FALSE(vm().exception());
    }
    expectNumber(callNative(hostParseInt, {}), nan, false);
    expectNumber(callNative(hostParseInt, { jsNumber(42) }), 42, true);
}

TEST_F(GlobalFunctions, ParseIntOfTextsAndRadices)
{
    struct Case {
        const char16_t* text;
        JSValue radix;
        double expected;
    };
    const Case cases[] = {
        { u"0x1f", jsUndefined(), 31 },
        { u"0x1f", jsNumber(16), 31 },
        { u"0x1f", jsNumber(10), 0 },
        { u"0X1F", jsNumber(0), 31 },
        { u"0x", jsUndefined(), nan },
        { u"  -42px", jsUndefined(), -42 },
        { u"+", jsUndefined(), nan },
        { u"12ab", jsUndefined(), 12 },
        { u"0", jsUndefined(), 0 },
        { u"-0", jsUndefined(), -0.0 },
        { u"-0x0", jsUndefined(), -0.0 },
        { u"\u00a0\u3000\ufeff 7", jsUndefined(), 7 },
        { u"10", jsNumber(1), nan },
        { u"10", jsNumber(37), nan },
        { u"10", jsNull(), 10 },
        { u"ff", jsNumber(4294967312.0), 255 }, // 2^32 + 16 acts as 16
        { u"z", jsNumber(36), 35 },
        { u"12", jsNumber(2), 1 },
        { u"2", jsNumber(2), nan },
        { u"9007199254740993", jsUndefined(), 9007199254740992.0 },
        { u"123456789012", jsUndefined(), 123456789012.0 },
        { u"ffffffffffffffffff", jsNumber(16), 4722366482869645213696.0 },
        { u"1e3", jsUndefined(), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        for (bool wide : { false, true }) {
            bool latin1 = true;
            for (const char16_t* p = c.text; *p; ++p)
                latin1 &= *p < 0x100;
            if (!wide && !latin1)
                continue;
            JSString* text = wide ? string16(c.text) : string8(c.text);
            expectSameNumber(callNative(hostParseInt, { JSValue(text), c.radix }), c.expected);
        }
    }
    // Past the double range in a power-of-two radix.
    std::u16string huge(300, u'f');
    EXPECT_EQ(callNative(hostParseInt, { JSValue(string8(huge)), jsNumber(16) }).asNumber(), infinity);
}

// Power-of-two radices past 2^53: the digits are read exactly and rounded
// once, to nearest with ties to even. A running sum in doubles rounds at
// every digit and is one unit in the last place off for each of these.
// Expected values from a reference engine's parseInt.
TEST_F(GlobalFunctions, ParseIntOfLongPowerOfTwoRadixTextRoundsOnce)
{
    struct Case {
        const char16_t* text;
        int radix;
        double expected;
    };
    const Case cases[] = {
        // 2^53 + 1 ties down to 2^53, but the later 8 pushes the whole above
        // the halfway point.
        { u"200000000000018", 16, 144115188075855900.0 },
        { u"-200000000000018", 16, -144115188075855900.0 },
        { u"0x200000000000018", 16, 144115188075855900.0 },
        { u"  200000000000018zz", 16, 144115188075855900.0 },
        { u"100000000000000000000000000000000000000000000000000001000001", 2, 576460752303423600.0 },
        { u"2120203302002203121222221111", 4, 42941566803159640.0 },
        { u"303112120032300201103331201202121", 4, 59202133808553270000.0 },
        { u"700050201633344425735122573", 8, 2.1159914575409653e+24 },
        { u"252050627474707754427270573210234", 8, 2.105484456700418e+29 },
        { u"3afcb5f3196c55a0ae9f7664d5", 16, 4.673443611879691e+30 },
        { u"dcdd6d813ff02479b3602d3c", 16, 6.835439188901459e+28 },
        { u"u61d03ju7eak800sh", 32, 3.6496108517125463e+25 },
        { u"ir2v3j155ria", 32, 679022220950040200.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        for (bool wide : { false, true }) {
            JSString* text = wide ? string16(c.text) : string8(c.text);
            expectSameNumber(callNative(hostParseInt, { JSValue(text), jsNumber(c.radix) }), c.expected);
        }
    }
}

TEST_F(GlobalFunctions, ParseIntReadsAShortRopeWithoutFlatteningIt)
{
    JSString* rope = JSRopeString::create(vm(), string8(u"1"), string8(u"23"));
    ASSERT_TRUE(rope->isRope());
    expectNumber(callNative(hostParseInt, { JSValue(rope), jsNumber(10) }), 123, true);
    EXPECT_TRUE(rope->isRope());

    // A longer rope is resolved and still read whole.
    std::u16string digits(70, u'1');
    JSString* longRope = JSRopeString::create(vm(), string8(digits.substr(0, 35)), string8(digits.substr(35)));
    EXPECT_EQ(callNative(hostParseInt, { JSValue(longRope) }).asNumber(), 1.1111111111111111e69);
}

TEST_F(GlobalFunctions, ParseFloatReadsTheLongestDecimalPrefix)
{
    struct Case {
        const char16_t* text;
        double expected;
    };
    const Case cases[] = {
        { u"3.14abc", 3.14 },
        { u".5", 0.5 },
        { u"-.5e1", -5 },
        { u"Infinityx", infinity },
        { u"-Infinity", -infinity },
        { u"infinity", nan },
        { u"  ", nan },
        { u"", nan },
        { u"7", 7 },
        { u"x", nan },
        { u"-0", -0.0 },
        { u"0x1A", 0 },
        { u"\u2028 1e400", infinity },
        { u" 12e", 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        for (JSString* text : { string16(c.text), string8(c.text[0] == u'\u2028' ? u"" : c.text) }) {
            if (!text->length() && std::char_traits<char16_t>::length(c.text))
                continue;
            expectSameNumber(callNative(hostParseFloat, { JSValue(text) }), c.expected);
        }
    }
    expectNumber(callNative(hostParseFloat, { jsDoubleNumber(-0.0) }), 0, true);
    expectNumber(callNative(hostParseFloat, { jsDoubleNumber(2.5) }), 2.5, false);
    expectNumber(callNative(hostParseFloat, {}), nan, false);
    expectNumber(callNative(hostParseFloat, { jsUndefined() }), nan, false);
}

TEST_F(GlobalFunctions, ConversionErrorsLeaveTheExceptionPending)
{
    for (NativeFunction native : { hostParseInt, hostParseFloat, hostDecodeURI, hostEncodeURIComponent, hostEscape, hostUnescape }) {
        JSValue result = callNative(native, { throwingToString() });
        EXPECT_TRUE(result.isEmpty());
        EXPECT_TRUE(vm().exception());
        vm().clearPendingException();
    }
}

struct URICase {
    NativeFunction function;
    const char16_t* input;
    const char16_t* expected; // null: throws
};

TEST_F(GlobalFunctions, URIDecoding)
{
    const URICase cases[] = {
        { hostDecodeURI, u"%23", u"%23" },
        { hostDecodeURIComponent, u"%23", u"#" },
        { hostDecodeURI, u"%2f%3F%41", u"%2f%3FA" },
        { hostDecodeURIComponent, u"%00", std::u16string_view(u"\0", 1).data() },
        { hostDecodeURIComponent, u"%E2%82%AC", u"\u20ac" },
        { hostDecodeURIComponent, u"%e2%82%ac", u"\u20ac" },
        { hostDecodeURIComponent, u"%F0%9F%98%80", u"\U0001F600" },
        { hostDecodeURIComponent, u"%C3%A9t%C3%A9", u"\u00e9t\u00e9" },
        { hostDecodeURIComponent, u"%25", u"%" },
        { hostDecodeURIComponent, u"\u20ac%20", u"\u20ac " },
        { hostDecodeURIComponent, u"%C0%80", nullptr },
        { hostDecodeURIComponent, u"%ED%A0%80", nullptr },
        { hostDecodeURIComponent, u"%F4%90%80%80", nullptr },
        { hostDecodeURIComponent, u"%E0%9F%BF", nullptr },
        { hostDecodeURIComponent, u"%F0%8F%BF%BF", nullptr },
        { hostDecodeURIComponent, u"%80", nullptr },
        { hostDecodeURIComponent, u"%E2%82", nullptr },
        { hostDecodeURIComponent, u"%E2%82%2", nullptr },
        { hostDecodeURIComponent, u"%E2%82X41", nullptr },
        { hostDecodeURIComponent, u"%G0", nullptr },
        { hostDecodeURIComponent, u"100%", nullptr },
        { hostDecodeURI, u"%F5%80%80%80", nullptr },
    };
    for (const URICase& c : cases) {
        std::u16string input(c.input);
        SCOPED_TRACE(std::string(input.begin(), input.end()));
        JSValue result = callNative(c.function, { JSValue(string16(input)) });
        if (!c.expected) {
            EXPECT_TRUE(result.isEmpty());
            EXPECT_EQ(exceptionMessage(), "URI error");
            vm().clearPendingException();
            continue;
        }
        EXPECT_FALSE(vm().exception());
        std::u16string expected = c.input == std::u16string_view(u"%00") ? std::u16string(1, u'\0') : std::u16string(c.expected);
        EXPECT_EQ(text16(result), expected);
    }
}

TEST_F(GlobalFunctions, URIEncoding)
{
    const URICase cases[] = {
        { hostEncodeURIComponent, u"a b", u"a%20b" },
        { hostEncodeURI, u"/?#:@&=+$,;", u"/?#:@&=+$,;" },
        { hostEncodeURIComponent, u"/?#", u"%2F%3F%23" },
        { hostEncodeURIComponent, u"-_.!~*'()", u"-_.!~*'()" },
        { hostEncodeURI, u"[]", u"%5B%5D" },
        { hostEncodeURIComponent, u"\u00e9", u"%C3%A9" },
        { hostEncodeURIComponent, u"\u20ac", u"%E2%82%AC" },
        { hostEncodeURIComponent, u"\U0001F600", u"%F0%9F%98%80" },
        { hostEncodeURIComponent, u"\u07ff\u0800", u"%DF%BF%E0%A0%80" },
        { hostEncodeURIComponent, u"\xd800", nullptr },
        { hostEncodeURIComponent, u"\xd800"
                                  u"a",
            nullptr },
        { hostEncodeURIComponent, u"\xdc00", nullptr },
        { hostEncodeURI, u"a\xdbff", nullptr },
    };
    for (const URICase& c : cases) {
        std::u16string input(c.input);
        for (bool wide : { true, false }) {
            bool latin1 = true;
            for (char16_t ch : input)
                latin1 &= ch < 0x100;
            if (!wide && !latin1)
                continue;
            SCOPED_TRACE(wide);
            JSValue result = callNative(c.function, { JSValue(wide ? string16(input) : string8(input)) });
            if (!c.expected) {
                EXPECT_TRUE(result.isEmpty());
                EXPECT_EQ(exceptionMessage(), "String contained an illegal UTF-16 sequence.");
                vm().clearPendingException();
                continue;
            }
            EXPECT_EQ(text16(result), std::u16string(c.expected));
        }
    }
}

TEST_F(GlobalFunctions, WithoutAnArgumentEachFunctionWorksOnTheTextUndefined)
{
    for (NativeFunction native : { hostDecodeURI, hostDecodeURIComponent, hostEncodeURI, hostEncodeURIComponent, hostEscape, hostUnescape })
        EXPECT_EQ(text16(callNative(native, {})), u"undefined");
}

TEST_F(GlobalFunctions, EscapeAndUnescape)
{
    struct Case {
        NativeFunction function;
        const char16_t* input;
        const char16_t* expected;
    };
    const Case cases[] = {
        { hostEscape, u"a b+c/d", u"a%20b+c/d" },
        { hostEscape, u"*-._@", u"*-._@" },
        { hostEscape, u"\u00e9", u"%E9" },
        { hostEscape, u"\u20ac", u"%u20AC" },
        { hostEscape, u"\u0100", u"%u0100" },
        { hostUnescape, u"%u20AC", u"\u20ac" },
        { hostUnescape, u"%u20ac", u"\u20ac" },
        { hostUnescape, u"%E9", u"\u00e9" },
        { hostUnescape, u"%U20AC", u"%U20AC" },
        { hostUnescape, u"%", u"%" },
        { hostUnescape, u"%4", u"%4" },
        { hostUnescape, u"%zz", u"%zz" },
        { hostUnescape, u"%u12", u"%u12" },
        { hostUnescape, u"%%41", u"%A" },
        { hostUnescape, u"%u004", u"%u004" },
        { hostUnescape, u"x%u0041y", u"xAy" },
    };
    for (const Case& c : cases) {
        std::u16string input(c.input);
        SCOPED_TRACE(std::string(input.begin(), input.end()));
        bool latin1 = true;
        for (char16_t ch : input)
            latin1 &= ch < 0x100;
        EXPECT_EQ(text16(callNative(c.function, { JSValue(string16(input)) })), std::u16string(c.expected));
        if (latin1) {
            EXPECT_EQ(text16(callNative(c.function, { JSValue(string8(input)) })), std::u16string(c.expected));
        }
    }

    // Round trip over every code unit.
    std::u16string all;
    for (unsigned c = 0; c < 0x10000; c += 7)
        all.push_back(static_cast<char16_t>(c));
    JSValue escaped = callNative(hostEscape, { JSValue(string16(all)) });
    EXPECT_EQ(text16(callNative(hostUnescape, { escaped })), all);
}

TEST_F(GlobalFunctions, EvalReturnsWhatIsNotProgramText)
{
    EXPECT_TRUE(callNative(hostEval, {}).isUndefined());
    for (JSValue value : { jsNumber(42), jsBoolean(true), jsUndefined(), jsNull() })
        EXPECT_EQ(callNative(hostEval, { value }), value);
    JSObject* object = JSObject::create(vm(), globalObject()->plainObjectStructure());
    EXPECT_EQ(callNative(hostEval, { JSValue(object) }), JSValue(object));
    EXPECT_FALSE(vm().exception());

    JSFunction* eval = JSFunction::create(vm(), globalObject(), 1, String("eval"_s), hostEval);
    EXPECT_TRUE(callNative(hostEval, eval, jsUndefined(), { JSValue(string8(u"1")) }).isEmpty());
    EXPECT_EQ(exceptionMessage(), "eval is not implemented yet");
    vm().clearPendingException();
}

TEST_F(GlobalFunctions, PrivateFunctions)
{
    JSValue error = callNative(hostMakeTypeError, { JSValue(string8(u"bad value")) });
    EXPECT_FALSE(vm().exception());
    auto* instance = error.isCell() ? jsDynamicCast<ErrorInstance>(error.asCell()) : nullptr;
    ASSERT_TRUE(instance);
    EXPECT_EQ(std::string(instance->message().utf8().data()), "bad value");
    EXPECT_EQ(instance->getPrototypeDirect(), JSValue(globalObject()->errorStructure(ErrorType::TypeError)->storedPrototype()));

    JSObject* object = JSObject::create(vm(), globalObject()->plainObjectStructure());
    EXPECT_TRUE(callNative(hostSetPrototypeDirect, nullptr, JSValue(object), { jsNumber(1) }).isUndefined());
    EXPECT_EQ(object->getPrototypeDirect(), JSValue(globalObject()->objectPrototype()));
    EXPECT_TRUE(callNative(hostSetPrototypeDirect, nullptr, JSValue(object), { jsNull() }).isUndefined());
    EXPECT_TRUE(object->getPrototypeDirect().isNull());
    EXPECT_FALSE(vm().exception());
}

} // namespace
} // namespace ZVN
