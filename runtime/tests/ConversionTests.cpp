#include "interpreter/CallFrame.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/StringObject.h"
#include "runtime/object/Symbol.h"
#include "runtime/tests/StringTestSupport.h"

#include <cmath>
#include <limits>

namespace ZVN {
namespace {

class Conversions : public StringTest {
protected:
    static std::string text(const String& string)
    {
        if (string.isNull())
            return "(null)";
        CString utf8 = string.utf8();
        return std::string(utf8.data(), utf8.length());
    }
    static std::string text(JSString* string) { return string ? text(string->value(globalObject())) : "(null)"; }
};

// Number.prototype.valueOf as far as these tests need it: the wrapper's value.
EncodedJSValue wrappedValue(JSGlobalObject*, CallFrame* callFrame)
{
    return JSValue::encode(static_cast<JSWrapperObject*>(callFrame->thisValue().asCell())->internalValue());
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

TEST_F(Conversions, IntegerConversionsOfNumbers)
{
    struct LengthCase {
        double input;
        uint64_t expected;
    };
    const LengthCase lengths[] = {
        { -5, 0 },
        { nan, 0 },
        { 1.9, 1 },
        { 0x1p60, 9007199254740991ull },
        { -infinity, 0 },
        { infinity, 9007199254740991ull },
        { 42, 42 },
    };
    for (const LengthCase& c : lengths) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(jsNumber(c.input).toLength(globalObject()), c.expected);
        EXPECT_EQ(jsDoubleNumber(c.input).toLength(globalObject()), c.expected);
    }

    struct UInt32Case {
        double input;
        uint32_t expected;
    };
    const UInt32Case uint32s[] = {
        { -1, 4294967295u },
        { 0x1p64 + 4096, 4096 },
        { nan, 0 },
        { 1e100, 0 },
        { infinity, 0 },
        { -infinity, 0 },
        { 4294967296.0 + 7, 7 },
        { -0x1p64 - 4096, 0u - 4096u },
        { 3.9, 3 },
        { -3.9, 0u - 3u },
        { 0x1p84, 0 },
        { 0x1p83 + 0x1p32, 0 },
    };
    for (const UInt32Case& c : uint32s) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(jsNumber(c.input).toUInt32(globalObject()), c.expected);
    }

    double negativeHalf = jsNumber(-0.5).toIntegerOrInfinity(globalObject());
    EXPECT_EQ(negativeHalf, 0);
    EXPECT_FALSE(std::signbit(negativeHalf));
    EXPECT_EQ(jsNumber(-infinity).toIntegerOrInfinity(globalObject()), -infinity);
    EXPECT_EQ(jsNumber(nan).toIntegerOrInfinity(globalObject()), 0);
    EXPECT_EQ(jsNumber(-7.8).toIntegerOrInfinity(globalObject()), -7);
}

TEST_F(Conversions, NonNumbersToNumbers)
{
    EXPECT_EQ(jsBoolean(true).toNumber(globalObject()), 1);
    EXPECT_EQ(jsNull().toNumber(globalObject()), 0);
    EXPECT_TRUE(std::isnan(jsUndefined().toNumber(globalObject())));
    EXPECT_EQ(JSValue(string(" 0x10 ")).toLength(globalObject()), 16u);
    // A wrapper converts through the valueOf its prototype gives it.
    JSObject* numberPrototype = globalObject()->numberPrototype();
    if (!numberPrototype->getDirect(vm(), vm().propertyNames->valueOf))
        numberPrototype->putDirect(vm(), vm().propertyNames->valueOf, JSFunction::create(vm(), globalObject(), 0, String("valueOf"), wrappedValue), PropertyAttribute::DontEnum);
    EXPECT_EQ(JSValue(NumberObject::create(vm(), globalObject()->numberObjectStructure(), jsNumber(2.5))).toNumber(globalObject()), 2.5);

    EXPECT_EQ(JSValue(Symbol::create(vm())).toNumber(globalObject()), 0);
    EXPECT_EQ(exceptionMessage(), "Cannot convert a symbol to a number");
    vm().clearPendingException();
    EXPECT_EQ(JSValue(JSBigInt::createFrom(globalObject(), 3)).toNumber(globalObject()), 0);
    EXPECT_EQ(exceptionMessage(), "Conversion from 'BigInt' to 'number' is not allowed.");
}

TEST_F(Conversions, ValuesToStrings)
{
    struct Case {
        JSValue value;
        const char* expected;
    };
    const Case cases[] = {
        { jsNumber(-7), "-7" },
        { jsNumber(1023), "1023" },
        { jsNumber(INT32_MIN), "-2147483648" },
        { jsNumber(0.1), "0.1" },
        { jsNumber(-0.0), "0" },
        { jsNumber(nan), "NaN" },
        { jsNumber(1e21), "1e+21" },
        { jsNull(), "null" },
        { jsBoolean(false), "false" },
        { jsBoolean(true), "true" },
        { jsUndefined(), "undefined" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(text(c.value.toKTLString(globalObject())), c.expected);
        EXPECT_EQ(text(c.value.toString(globalObject())), c.expected);
    }
    EXPECT_EQ(jsNull().toString(globalObject()), vm().smallStrings.nullString());
    EXPECT_EQ(jsNumber(5).toString(globalObject()), jsNumber(5).toString(globalObject()));

    JSString* symbolText = JSValue(Symbol::create(vm())).toString(globalObject());
    EXPECT_EQ(symbolText, jsEmptyString(vm()));
    EXPECT_EQ(exceptionMessage(), "Cannot convert a symbol to a string");
    vm().clearPendingException();
    EXPECT_EQ(JSValue(Symbol::create(vm())).toStringSlowCase(globalObject(), false), nullptr);
    vm().clearPendingException();
    EXPECT_TRUE(JSValue(Symbol::create(vm())).toKTLString(globalObject()).isNull());
    vm().clearPendingException();

    EXPECT_EQ(JSValue(vm().heapBigIntConstantZero).toString(globalObject()), vm().smallStrings.singleCharacterString('0'));
    EXPECT_EQ(text(JSValue(JSBigInt::createFrom(globalObject(), -1234567890123456789ll)).toString(globalObject())), "-1234567890123456789");
}

TEST_F(Conversions, IntegerTextCachesBySize)
{
    NumericStringCache& cache = vm().numericStrings;
    String small = jsNumber(1023).toKTLStringSlowCase(globalObject());
    EXPECT_EQ(cache.smallIntCacheEntry(1023).string.impl(), small.impl());
    EXPECT_EQ(jsNumber(1023).toKTLStringSlowCase(globalObject()).impl(), small.impl());

    String large = jsNumber(1024).toKTLStringSlowCase(globalObject());
    const auto& entry = cache.intCacheEntry(NumericStringCache::intCacheIndex(1024));
    EXPECT_EQ(entry.key, 1024);
    EXPECT_EQ(entry.string.impl(), large.impl());

    String negative = jsNumber(-7).toKTLStringSlowCase(globalObject());
    EXPECT_EQ(text(negative), "-7");
    EXPECT_EQ(cache.intCacheEntry(NumericStringCache::intCacheIndex(-7)).string.impl(), negative.impl());
    EXPECT_EQ(cache.intCacheEntry(NumericStringCache::intCacheIndex(-7)).key, -7);
}

TEST_F(Conversions, ToObjectWrapsPrimitives)
{
    JSObject* number = jsNumber(3).toObject(globalObject());
    ASSERT_TRUE(jsDynamicCast<NumberObject>(number));
    EXPECT_EQ(number->structure(), globalObject()->numberObjectStructure());
    EXPECT_EQ(static_cast<NumberObject*>(number)->internalValue(), jsNumber(3));
    EXPECT_TRUE(jsDynamicCast<BooleanObject>(jsBoolean(true).toObject(globalObject())));
    JSString* s = string("wrapped");
    JSObject* stringObject = JSValue(s).toObject(globalObject());
    ASSERT_TRUE(jsDynamicCast<StringObject>(stringObject));
    EXPECT_EQ(static_cast<StringObject*>(stringObject)->internalValue(), JSValue(s));
    Symbol* symbol = Symbol::create(vm());
    EXPECT_EQ(static_cast<SymbolObject*>(JSValue(symbol).toObject(globalObject()))->internalValue(), JSValue(symbol));
    EXPECT_TRUE(jsDynamicCast<BigIntObject>(JSValue(vm().heapBigIntConstantZero).toObject(globalObject())));
    JSObject* plain = plainObject(jsNull());
    EXPECT_EQ(JSValue(plain).toObject(globalObject()), plain);

    EXPECT_EQ(jsUndefined().toObject(globalObject()), nullptr);
    EXPECT_EQ(exceptionMessage(), "undefined is not an object");
}

TEST_F(Conversions, ToBigInt)
{
    JSValue one = jsBoolean(true).toBigInt(globalObject());
    ASSERT_TRUE(one.isHeapBigInt());
    EXPECT_NE(one, jsBoolean(true).toBigInt(globalObject()));
    EXPECT_EQ(jsBoolean(false).toBigInt(globalObject()), JSValue(vm().heapBigIntConstantZero));

    struct TextCase {
        const char* input;
        const char* printed;
    };
    const TextCase texts[] = {
        { "  123456789012345678901234567890 ", "123456789012345678901234567890" },
        { "-42", "-42" },
        { "0x1f", "31" },
        { "", "0" },
        { "0b101", "5" },
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.input);
        JSValue value = JSValue(string(c.input)).toBigInt(globalObject());
        ASSERT_TRUE(value.isHeapBigInt());
        EXPECT_EQ(text(value.toString(globalObject())), c.printed);
    }
    EXPECT_TRUE(JSValue(string("1.5")).toBigInt(globalObject()).isEmpty());
    Exception* exception = vm().exception();
    ASSERT_TRUE(exception);
    EXPECT_EQ(static_cast<ErrorInstance*>(exception->value().asCell())->errorType(), ErrorType::SyntaxError);
    vm().clearPendingException();

    const JSValue invalid[] = { jsNumber(1), jsNull(), jsUndefined(), Symbol::create(vm()) };
    for (JSValue value : invalid) {
        EXPECT_EQ(value.toBigInt(globalObject()), jsUndefined());
        EXPECT_EQ(exceptionMessage(), "Invalid argument type in ToBigInt operation");
        vm().clearPendingException();
    }
}

} // namespace
} // namespace ZVN
