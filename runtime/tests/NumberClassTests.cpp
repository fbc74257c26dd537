#include "NativeCallSupport.h"

#include "runtime/bigint/JSBigInt.h"
#include "runtime/global/JSGlobalObjectFunctions.h"
#include "runtime/number/NumberConstructor.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace ZVN {
namespace {

class NumberClass : public NativeCallTest {
protected:
    void SetUp() override
    {
        NativeCallTest::SetUp();
        prototype = NumberPrototype::create(vm(), globalObject(), NumberPrototype::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype())));
        constructor = NumberConstructor::create(vm(), NumberConstructor::createStructure(vm(), globalObject(), JSValue(globalObject()->functionPrototype())), prototype);
    }

    NumberObject* prototype { nullptr };
    NumberConstructor* constructor { nullptr };
};

constexpr unsigned fixed = PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete;

TEST_F(NumberClass, ConstructorHasItsPropertiesInOrderAndItsStaticFunctions)
{
    EXPECT_EQ(std::string(constructor->classInfo()->className), "Function");
    EXPECT_EQ(constructor->type(), JSFunctionType);
    EXPECT_EQ(constructor->nativeExecutable()->intrinsic(), static_cast<uint32_t>(NumberConstructorIntrinsic));
    EXPECT_EQ(stringValue(readOwn(constructor, "name")), "Number");
    EXPECT_EQ(readOwn(constructor, "length"), jsNumber(1));

    struct Constant {
        const char* name;
        double value;
    };
    const Constant constants[] = {
        { "EPSILON", 0x1p-52 },
        { "MAX_VALUE", std::numeric_limits<double>::max() },
        { "MIN_VALUE", 5e-324 },
        { "MAX_SAFE_INTEGER", 9007199254740991.0 },
        { "MIN_SAFE_INTEGER", -9007199254740991.0 },
        { "NEGATIVE_INFINITY", -std::numeric_limits<double>::infinity() },
        { "POSITIVE_INFINITY", std::numeric_limits<double>::infinity() },
        { "NaN", std::numeric_limits<double>::quiet_NaN() },
    };
    for (const Constant& constant : constants) {
        SCOPED_TRACE(constant.name);
        unsigned attributes = 0;
        JSValue value = readOwn(constructor, constant.name, &attributes);
        ASSERT_TRUE(value.isDouble());
        EXPECT_EQ(std::bit_cast<uint64_t>(value.asDouble()), std::bit_cast<uint64_t>(constant.value));
        EXPECT_EQ(attributes, fixed);
    }
    unsigned attributes = 0;
    EXPECT_EQ(readOwn(constructor, "prototype", &attributes), JSValue(prototype));
    EXPECT_EQ(attributes, fixed);

    const ExpectedFunction functions[] = {
        { "isFinite", 1, NumberIsFiniteIntrinsic },
        { "isNaN", 1, NumberIsNaNIntrinsic },
        { "isSafeInteger", 1, NumberIsSafeIntegerIntrinsic },
        { "isInteger", 1, NumberIsIntegerIntrinsic },
        { "parseInt", 2, ParseIntIntrinsic },
        { "parseFloat", 1 },
    };
    expectFunctions(constructor, functions);

    // Own properties first in definition order, then the static entries.
    std::vector<std::string> names = ownNames(constructor, DontEnumPropertiesMode::Include);
    std::vector<std::string> expected { "prototype", "EPSILON", "MAX_VALUE", "MIN_VALUE", "MAX_SAFE_INTEGER", "MIN_SAFE_INTEGER", "NEGATIVE_INFINITY", "POSITIVE_INFINITY", "NaN", "parseInt", "parseFloat", "isInteger" };
    for (const std::string& key : expected)
        EXPECT_NE(std::find(names.begin(), names.end(), key), names.end()) << key;
    auto position = [&](const std::string& key) { return std::find(names.begin(), names.end(), key) - names.begin(); };
    for (size_t i = 1; i < expected.size(); ++i)
        EXPECT_LT(position(expected[i - 1]), position(expected[i])) << expected[i];
    EXPECT_TRUE(ownNames(constructor, DontEnumPropertiesMode::Exclude).empty());
}

TEST_F(NumberClass, PrototypeIsAWrapperOfZeroWithItsStaticMethods)
{
    EXPECT_EQ(std::string(prototype->classInfo()->className), "Number");
    EXPECT_EQ(prototype->classInfo()->parentClass, NumberObject::info());
    EXPECT_EQ(prototype->type(), NumberObjectType);
    EXPECT_TRUE(prototype->internalValue().isInt32());
    EXPECT_EQ(prototype->internalValue(), jsNumber(0));
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));

    const ExpectedFunction methods[] = {
        { "toLocaleString", 0 },
        { "valueOf", 0 },
        { "toFixed", 1 },
        { "toExponential", 1 },
        { "toPrecision", 1 },
    };
    expectFunctions(prototype, methods);
    expectSkeletons(prototype, "Number.prototype.", { "toLocaleString", "toFixed", "toExponential", "toPrecision" });
    EXPECT_TRUE(ownNames(prototype, DontEnumPropertiesMode::Exclude).empty());
}

TEST_F(NumberClass, CalledAndConstructed)
{
    NativeFunction call = constructor->nativeExecutable()->function();
    NativeFunction construct = constructor->nativeExecutable()->constructor();

    JSValue none = callNative(call, constructor, jsUndefined(), {});
    EXPECT_TRUE(none.isInt32());
    EXPECT_EQ(none, jsNumber(0));
    struct Case {
        JSValue argument;
        double expected;
    };
    const Case cases[] = {
        { jsNumber(5.0), 5 },
        { JSValue(string("  12  ")), 12 },
        { JSValue(string("0x10")), 16 },
        { jsBoolean(true), 1 },
        { jsNull(), 0 },
        { JSValue(JSBigInt::createFromInt32(globalObject(), vm(), 10)), 10 },
        { JSValue(JSBigInt::createFromDouble(globalObject(), 18446744073709551616.0)), 18446744073709551616.0 },
    };
    for (const Case& c : cases) {
        JSValue result = callNative(call, constructor, jsUndefined(), { c.argument });
        EXPECT_EQ(result, jsNumber(c.expected));
    }
    EXPECT_TRUE(std::isnan(callNative(call, constructor, jsUndefined(), { jsUndefined() }).asNumber()));
    // A symbol does not convert.
    EXPECT_TRUE(callNative(call, constructor, jsUndefined(), { JSValue(Symbol::create(vm())) }).isEmpty());
    EXPECT_TRUE(vm().exception());
    vm().clearPendingException();

    // new Number() holds +0; new Number(7.0) the int32 7.
    JSValue wrapper = callNative(construct, constructor, JSValue(constructor), {});
    ASSERT_TRUE(wrapper.isObject());
    EXPECT_EQ(asObject(wrapper)->type(), NumberObjectType);
    EXPECT_EQ(static_cast<NumberObject*>(asObject(wrapper))->internalValue(), jsNumber(0));
    EXPECT_EQ(asObject(wrapper)->structure(), globalObject()->numberObjectStructure());
    JSValue seven = callNative(construct, constructor, JSValue(constructor), { jsDoubleNumber(7.0) });
    EXPECT_TRUE(static_cast<NumberObject*>(asObject(seven))->internalValue().isInt32());
}

TEST_F(NumberClass, StaticPredicates)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        JSValue value;
        bool isFinite, isNaN, isSafeInteger, isInteger;
    };
    const Case cases[] = {
        { jsNumber(5), true, false, true, true },
        { jsDoubleNumber(-0.0), true, false, true, true },
        { jsDoubleNumber(1.5), true, false, false, false },
        { jsDoubleNumber(inf), false, false, false, false },
        { jsDoubleNumber(nan), false, true, false, false },
        { jsDoubleNumber(9007199254740992.0), true, false, false, true },
        { jsDoubleNumber(9007199254740991.0), true, false, true, true },
        { JSValue(string("5")), false, false, false, false },
        { jsUndefined(), false, false, false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(callNative(numberConstructorFuncIsFinite, { c.value }), jsBoolean(c.isFinite));
        EXPECT_EQ(callNative(numberConstructorFuncIsNaN, { c.value }), jsBoolean(c.isNaN));
        EXPECT_EQ(callNative(numberConstructorFuncIsSafeInteger, { c.value }), jsBoolean(c.isSafeInteger));
        EXPECT_EQ(callNative(numberConstructorFuncIsInteger, { c.value }), jsBoolean(c.isInteger));
    }
    EXPECT_EQ(callNative(numberConstructorFuncIsInteger, {}), jsBoolean(false));
}

TEST_F(NumberClass, ValueOfAndToString)
{
    NumberObject* five = NumberObject::create(vm(), globalObject()->numberObjectStructure(), jsDoubleNumber(5.0));
    JSValue value = callNative(numberProtoFuncValueOf, nullptr, JSValue(five), {});
    EXPECT_TRUE(value.isInt32());
    EXPECT_EQ(value, jsNumber(5));

    struct Case {
        JSValue number;
        JSValue radix;
        const char* text;
    };
    const Case cases[] = {
        { jsNumber(255), jsNumber(16), "ff" },
        { jsNumber(-255), jsNumber(2), "-11111111" },
        { jsNumber(35), jsNumber(36), "z" },
        { jsDoubleNumber(-0.0), jsNumber(7), "0" },
        { jsDoubleNumber(2.5), jsUndefined(), "2.5" },
        { jsNumber(10), jsDoubleNumber(2.9), "1010" },
        { jsDoubleNumber(4294967296.0), jsNumber(16), "100000000" },
        { jsDoubleNumber(std::numeric_limits<double>::quiet_NaN()), jsNumber(2), "NaN" },
        { jsDoubleNumber(-std::numeric_limits<double>::infinity()), jsNumber(16), "-Infinity" },
        { JSValue(five), jsNumber(10), "5" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(stringValue(callNative(numberProtoFuncToString, nullptr, c.number, { c.radix })), c.text);
    }
    // The single-character result is the VM's shared string.
    EXPECT_EQ(callNative(numberProtoFuncToString, nullptr, jsNumber(35), { jsNumber(36) }), JSValue(vm().smallStrings.singleCharacterString('z')));

    for (JSValue radix : { jsNumber(37), jsNumber(1), jsDoubleNumber(std::numeric_limits<double>::quiet_NaN()) }) {
        EXPECT_TRUE(callNative(numberProtoFuncToString, nullptr, jsNumber(1), { radix }).isEmpty());
        EXPECT_EQ(exceptionMessage(), "toString() radix argument must be between 2 and 36");
        vm().clearPendingException();
    }

    // The wrong this is reported before the radix is looked at.
    struct WrongThis {
        JSValue value;
        const char* message;
    };
    const WrongThis wrong[] = {
        { JSValue(string("x")), "thisNumberValue called on incompatible string" },
        { JSValue(JSObject::create(vm(), globalObject()->plainObjectStructure())), "thisNumberValue called on incompatible object" },
        { jsUndefined(), "thisNumberValue called on incompatible undefined" },
    };
    for (const WrongThis& w : wrong) {
        for (NativeFunction native : { numberProtoFuncToString, numberProtoFuncValueOf }) {
            EXPECT_TRUE(callNative(native, nullptr, w.value, { jsNumber(99) }).isEmpty());
            EXPECT_EQ(exceptionMessage(), w.message);
            vm().clearPendingException();
        }
    }
}

TEST_F(NumberClass, TheRealmsNumberClassIsThisOne)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    EXPECT_TRUE(jsDynamicCast<NumberConstructor>(realm->numberClass().constructor(realm)));
    EXPECT_EQ(realm->numberPrototype()->classInfo(), NumberPrototype::info());
}

} // namespace
} // namespace ZVN
