#include "interpreter/CallFrame.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/JSValueOperators.h"
#include "runtime/object/Symbol.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <cmath>
#include <limits>
#include <string>

namespace ZVN {
namespace {

// What the valueOf functions below saw.
std::string g_calls;

EncodedJSValue valueOfThrows(JSGlobalObject* globalObject, CallFrame*)
{
    g_calls += "throws ";
    ThrowScope scope(globalObject->vm());
    throwTypeError(globalObject, scope, "valueOf threw"_s);
    return JSValue::encode(JSValue());
}

EncodedJSValue valueOfGivesSeven(JSGlobalObject*, CallFrame*)
{
    g_calls += "seven ";
    return JSValue::encode(jsNumber(7));
}

EncodedJSValue valueOfGivesTenN(JSGlobalObject* globalObject, CallFrame*)
{
    g_calls += "tenN ";
    return JSValue::encode(JSBigInt::createFromInt32(globalObject, globalObject->vm(), 10));
}

class JSValueOperators : public ObjectModelTest {
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        g_calls.clear();
    }
    static JSBigInt* bigInt(int32_t value) { return JSBigInt::createFromInt32(globalObject(), vm(), value); }
    static JSBigInt* bigIntFromText(const char* text) { return JSBigInt::parseString(globalObject(), StringView(String(text)), BigIntParseFailure::ThrowSyntaxError); }
    static JSObject* objectWithValueOf(NativeFunction valueOf)
    {
        JSObject* object = plainObject(globalObject()->objectPrototype());
        object->putDirect(vm(), vm().propertyNames->valueOf, JSFunction::create(vm(), globalObject(), 0, String("valueOf"), valueOf), 0);
        return object;
    }
    static JSValue add(JSValue x, JSValue y) { return jsAddSlowCase(globalObject(), x, y); }
    static bool bigIntEquals(JSValue value, int32_t expected)
    {
        return value.isHeapBigInt() && JSBigInt::equals(static_cast<JSBigInt*>(value.asCell()), bigInt(expected));
    }
    static void expectThrown(const char* message)
    {
        EXPECT_EQ(exceptionMessage(), message);
        vm().clearPendingException();
    }
};

TEST_F(JSValueOperators, AdditionConcatenatesFlatShortStringsAndRopesLongOnes)
{
    JSValue flat = add(string("abcdefghij"), jsNumber(1));
    ASSERT_TRUE(flat.isString());
    EXPECT_FALSE(asString(flat)->isRope());
    EXPECT_EQ(stringText(flat), "abcdefghij1");

    JSValue rope = add(string("abcdefghijk"), jsNumber(1));
    ASSERT_TRUE(rope.isString());
    EXPECT_TRUE(asString(rope)->isRope());
    EXPECT_EQ(stringText(rope), "abcdefghijk1");

    // The number on the left, and a rope on the left of a short text.
    JSValue numberFirst = add(jsNumber(2.5), string("x"));
    EXPECT_FALSE(asString(numberFirst)->isRope());
    EXPECT_EQ(stringText(numberFirst), "2.5x");
    JSValue ropeFirst = add(JSRopeString::create(vm(), string("a"), string("b")), jsBoolean(true));
    EXPECT_TRUE(asString(ropeFirst)->isRope());
    EXPECT_EQ(stringText(ropeFirst), "abtrue");
    EXPECT_EQ(stringText(add(jsNull(), string("!"))), "null!");
    EXPECT_EQ(stringText(add(string("u:"), jsUndefined())), "u:undefined");

    // Empty operands give the other side's cell or the VM's shared cells.
    EXPECT_EQ(add(jsEmptyString(vm()), jsNumber(5)), JSValue(vm().smallStrings.singleCharacterString('5')));
    JSString* text = string("text");
    EXPECT_EQ(add(text, jsEmptyString(vm())), JSValue(text));
    EXPECT_EQ(add(jsEmptyString(vm()), text), JSValue(text));
    EXPECT_EQ(add(jsEmptyString(vm()), jsEmptyString(vm())), JSValue(jsEmptyString(vm())));

    // BigInts print on either side.
    EXPECT_EQ(stringText(add(string("1"), bigInt(2))), "12");
    EXPECT_EQ(stringText(add(bigInt(2), string("1"))), "21");
    EXPECT_FALSE(vm().exception());
}

TEST_F(JSValueOperators, AdditionOfNumbersAndBigInts)
{
    EXPECT_EQ(add(jsBoolean(true), jsBoolean(true)), jsNumber(2));
    EXPECT_EQ(add(jsNull(), jsNumber(1)), jsNumber(1));
    EXPECT_TRUE(std::isnan(add(jsUndefined(), jsNumber(1)).asNumber()));
    EXPECT_EQ(add(jsNumber(2147483647), jsNumber(1)), jsDoubleNumber(2147483648.0));
    EXPECT_EQ(add(jsDoubleNumber(0.5), jsDoubleNumber(0.5)), jsNumber(1));
    EXPECT_TRUE(add(jsDoubleNumber(0.5), jsDoubleNumber(0.5)).isInt32());
    EXPECT_TRUE(bigIntEquals(add(bigInt(1), bigInt(2)), 3));
    EXPECT_TRUE(bigIntEquals(add(objectWithValueOf(valueOfGivesTenN), bigInt(2)), 12));
    EXPECT_EQ(add(objectWithValueOf(valueOfGivesSeven), jsBoolean(true)), jsNumber(8));
    EXPECT_FALSE(vm().exception());

    struct Mix {
        JSValue x;
        JSValue y;
    };
    for (const Mix& mix : { Mix { jsNumber(1), bigInt(2) }, Mix { bigInt(2), jsBoolean(true) }, Mix { jsNull(), bigInt(1) }, Mix { bigInt(1), jsUndefined() } }) {
        EXPECT_TRUE(add(mix.x, mix.y).isEmpty());
        expectThrown("Invalid mix of BigInt and other type in addition.");
    }
    EXPECT_TRUE(add(Symbol::create(vm()), jsNumber(1)).isEmpty());
    expectThrown("Cannot convert a symbol to a number");
    EXPECT_TRUE(add(string("a"), Symbol::create(vm())).isEmpty());
    expectThrown("Cannot convert a symbol to a string");
    EXPECT_TRUE(add(Symbol::create(vm()), string("a")).isEmpty());
    expectThrown("Cannot convert a symbol to a string");
}

TEST_F(JSValueOperators, AdditionConvertsTheLeftOperandFirst)
{
    EXPECT_TRUE(add(objectWithValueOf(valueOfThrows), objectWithValueOf(valueOfGivesSeven)).isEmpty());
    EXPECT_EQ(g_calls, "throws ");
    expectThrown("valueOf threw");

    g_calls.clear();
    EXPECT_TRUE(add(objectWithValueOf(valueOfGivesSeven), objectWithValueOf(valueOfThrows)).isEmpty());
    EXPECT_EQ(g_calls, "seven throws ");
    expectThrown("valueOf threw");
}

TEST_F(JSValueOperators, ConcatenationPastTheLongestStringIsOutOfMemory)
{
    // Ropes of 2^30 characters, never flattened.
    JSString* half = string("ab");
    for (unsigned length = 2; length < (1u << 30); length *= 2)
        half = JSRopeString::create(vm(), half, half);
    ASSERT_EQ(half->length(), 1u << 30);
    EXPECT_TRUE(add(half, half).isEmpty());
    expectThrown("Out of memory");
    JSValue longest = add(half, JSRopeString::create(vm(), static_cast<JSRopeString*>(half)->fiber0(), string("x")));
    ASSERT_TRUE(longest.isString());
    EXPECT_EQ(asString(longest)->length(), (1u << 30) + (1u << 29) + 1);
    EXPECT_FALSE(vm().exception());
}

TEST_F(JSValueOperators, LooseEqualityInBothOperandOrders)
{
    JSGlobalObject* realm = globalObject();
    Symbol* symbol = Symbol::create(vm());
    JSObject* symbolWrapper = JSValue(symbol).toObject(realm);
    JSObject* object = plainObject(realm->objectPrototype());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        JSValue x;
        JSValue y;
        bool equal;
    };
    const Case cases[] = {
        { "null == undefined", jsNull(), jsUndefined(), true },
        { "null == 0", jsNull(), jsNumber(0), false },
        { "undefined == false", jsUndefined(), jsBoolean(false), false },
        { "null == \"\"", jsNull(), jsEmptyString(vm()), false },
        { "\"1\" == 1", string("1"), jsNumber(1), true },
        { "\" 1 \" == 1", string(" 1 "), jsNumber(1), true },
        { "true == \"1\"", jsBoolean(true), string("1"), true },
        { "false == \"\"", jsBoolean(false), jsEmptyString(vm()), true },
        { "\"1\" == 1n", string("1"), bigInt(1), true },
        { "\"0x10\" == 16n", string("0x10"), bigInt(16), true },
        { "\"1.5\" == 1n", string("1.5"), bigInt(1), false },
        { "\"x\" == 0n", string("x"), bigInt(0), false },
        { "\"\" == 0n", jsEmptyString(vm()), bigInt(0), true },
        { "true == 1n", jsBoolean(true), bigInt(1), true },
        { "false == 0n", jsBoolean(false), bigInt(0), true },
        { "true == 2n", jsBoolean(true), bigInt(2), false },
        { "true == 1", jsBoolean(true), jsNumber(1), true },
        { "true == 1.5", jsBoolean(true), jsNumber(1.5), false },
        { "true == false", jsBoolean(true), jsBoolean(false), false },
        { "1n == 1", bigInt(1), jsNumber(1), true },
        { "1n == 1.0", bigInt(1), jsDoubleNumber(1.0), true },
        { "1n == 1.5", bigInt(1), jsNumber(1.5), false },
        { "0n == -0", bigInt(0), jsNumber(-0.0), true },
        { "2n**64n == 2**64", bigIntFromText("18446744073709551616"), jsNumber(0x1p64), true },
        { "2n**64n == 2**64 + 4096", bigIntFromText("18446744073709551616"), jsNumber(0x1p64 + 4096), false },
        { "1n == 1n (two cells)", bigInt(1), bigInt(1), true },
        { "1n == 2n", bigInt(1), bigInt(2), false },
        { "NaN == NaN", jsNumber(nan), jsNumber(nan), false },
        { "1 == 1.0", jsNumber(1), jsDoubleNumber(1.0), true },
        { "symbol == its wrapper", symbol, symbolWrapper, true },
        { "symbol == another symbol", symbol, Symbol::create(vm()), false },
        { "symbol == \"\"", symbol, jsEmptyString(vm()), false },
        { "object == another object", object, plainObject(realm->objectPrototype()), false },
        { "object == \"[object Object]\"", object, string("[object Object]"), true },
        { "object with valueOf 7 == 7", objectWithValueOf(valueOfGivesSeven), jsNumber(7), true },
        { "object with valueOf 10n == \"10\"", objectWithValueOf(valueOfGivesTenN), string("10"), true },
        { "object with valueOf 7 == \"7\"", objectWithValueOf(valueOfGivesSeven), string("7"), true },
        { "\"abc\" == rope \"abc\"", string("abc"), JSRopeString::create(vm(), string("a"), string("bc")), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JSValue::equalSlowCase(realm, c.x, c.y), c.equal);
        EXPECT_FALSE(vm().exception());
        EXPECT_EQ(JSValue::equalSlowCase(realm, c.y, c.x), c.equal);
        EXPECT_FALSE(vm().exception());
    }
    EXPECT_TRUE(JSValue::equalSlowCase(realm, object, object));
    EXPECT_TRUE(JSValue::equalSlowCase(realm, symbol, symbol));
}

TEST_F(JSValueOperators, LooseEqualityWithObjectsThatMasqueradeOrThrow)
{
    JSGlobalObject* realm = globalObject();
    JSGlobalObject* otherRealm = realmKeptForTheTest();
    Structure* masqueradingStructure = Structure::create(vm(), realm, jsNull(), TypeInfo(ObjectType, FalsyInOwnRealm), JSObject::info(), NonArray, 0);
    JSObject* masquerading = JSObject::create(vm(), masqueradingStructure);
    for (JSValue nullish : { jsNull(), jsUndefined() }) {
        EXPECT_TRUE(JSValue::equalSlowCase(realm, masquerading, nullish));
        EXPECT_TRUE(JSValue::equalSlowCase(realm, nullish, masquerading));
        EXPECT_FALSE(JSValue::equalSlowCase(otherRealm, masquerading, nullish));
        EXPECT_FALSE(JSValue::equalSlowCase(otherRealm, nullish, masquerading));
    }
    EXPECT_FALSE(vm().exception());

    for (bool throwingFirst : { true, false }) {
        JSObject* throwing = objectWithValueOf(valueOfThrows);
        EXPECT_FALSE(throwingFirst ? JSValue::equalSlowCase(realm, throwing, jsNumber(1)) : JSValue::equalSlowCase(realm, bigInt(1), throwing));
        expectThrown("valueOf threw");
    }
}

} // namespace
} // namespace ZVN
