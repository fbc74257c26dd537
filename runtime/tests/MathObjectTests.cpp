#include "NativeCallSupport.h"

#include "runtime/math/MathObject.h"
#include "runtime/object/Symbol.h"

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace ZVN {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

class MathObjectTest : public NativeCallTest {
protected:
    void SetUp() override
    {
        NativeCallTest::SetUp();
        math = MathObject::create(vm(), MathObject::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype())));
        math->finishCreation(vm(), globalObject());
    }

    JSValue call(const char* function, std::initializer_list<JSValue> arguments) { return callProperty(math, function, arguments); }

    // Same value, same storage form ("int32" or "double").
    void expectResult(JSValue result, double expected, bool int32)
    {
        ASSERT_TRUE(result.isNumber());
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(result.asNumber()));
        else
            EXPECT_EQ(std::bit_cast<uint64_t>(result.asNumber()), std::bit_cast<uint64_t>(expected)) << result.asNumber() << " vs " << expected;
        EXPECT_EQ(result.isInt32(), int32) << expected;
    }

    MathObject* math { nullptr };
};

TEST_F(MathObjectTest, PropertiesInTheirOrderWithTheirAttributes)
{
    // String keys in insertion order, then the one symbol key.
    std::vector<std::string> names = ownNames(math, DontEnumPropertiesMode::Include);
    const std::vector<std::string> expected {
        "E", "LN2", "LN10", "LOG2E", "LOG10E", "PI", "SQRT1_2", "SQRT2",
        "abs", "acos", "asin", "atan", "acosh", "asinh", "atanh", "atan2", "cbrt", "ceil", "clz32", "cos", "cosh", "exp",
        "expm1", "floor", "fround", "hypot", "log", "log10", "log1p", "log2", "max", "min", "pow", "random", "round", "sign",
        "sin", "sinh", "sqrt", "tan", "tanh", "trunc", "imul", "f16round", "sumPrecise"
    };
    ASSERT_EQ(names.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.end() - 1), expected);
    EXPECT_TRUE(ownNames(math, DontEnumPropertiesMode::Exclude).empty());

    unsigned attributes = 0;
    EXPECT_EQ(readOwn(math, "SQRT1_2", &attributes), jsDoubleNumber(0.7071067811865476));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    EXPECT_EQ(stringValue(readOwn(math, vm().propertyNames->symbolToStringTag, &attributes)), "Math");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);

    const ExpectedFunction functions[] = {
        { "abs", 1, AbsIntrinsic },
        { "acos", 1, ACosIntrinsic },
        { "asin", 1, ASinIntrinsic },
        { "atan", 1, ATanIntrinsic },
        { "acosh", 1, ACoshIntrinsic },
        { "asinh", 1, ASinhIntrinsic },
        { "atanh", 1, ATanhIntrinsic },
        { "atan2", 2 },
        { "cbrt", 1, CbrtIntrinsic },
        { "ceil", 1, CeilIntrinsic },
        { "clz32", 1, Clz32Intrinsic },
        { "cos", 1, CosIntrinsic },
        { "cosh", 1, CoshIntrinsic },
        { "exp", 1, ExpIntrinsic },
        { "expm1", 1, Expm1Intrinsic },
        { "floor", 1, FloorIntrinsic },
        { "fround", 1, FRoundIntrinsic },
        { "hypot", 2 },
        { "log", 1, LogIntrinsic },
        { "log10", 1, Log10Intrinsic },
        { "log1p", 1, Log1pIntrinsic },
        { "log2", 1, Log2Intrinsic },
        { "max", 2, MaxIntrinsic },
        { "min", 2, MinIntrinsic },
        { "pow", 2, PowIntrinsic },
        { "random", 0, RandomIntrinsic },
        { "round", 1, RoundIntrinsic },
        { "sign", 1 },
        { "sin", 1, SinIntrinsic },
        { "sinh", 1, SinhIntrinsic },
        { "sqrt", 1, SqrtIntrinsic },
        { "tan", 1, TanIntrinsic },
        { "tanh", 1, TanhIntrinsic },
        { "trunc", 1, TruncIntrinsic },
        { "imul", 2, IMulIntrinsic },
        { "f16round", 1, F16RoundIntrinsic },
        { "sumPrecise", 1 },
    };
    expectFunctions(math, functions);
    expectSkeletons(math, "Math.", { "sumPrecise" });
}

TEST_F(MathObjectTest, Results)
{
    struct Case {
        const char* function;
        std::initializer_list<JSValue> arguments;
        double expected;
        bool int32;
    };
    const Case cases[] = {
        { "abs", { jsDoubleNumber(-0.0) }, 0, true },
        { "abs", { jsNumber(-2147483647 - 1) }, 2147483648.0, false },
        { "abs", { JSValue(string("-3")) }, 3, true },
        { "cos", { jsNumber(0) }, 1, false },
        { "ceil", { jsDoubleNumber(-0.5) }, -0.0, false },
        { "ceil", { jsDoubleNumber(1.2) }, 2, true },
        { "floor", { jsDoubleNumber(-0.0) }, -0.0, false },
        { "trunc", { jsDoubleNumber(-0.7) }, -0.0, false },
        { "round", { jsDoubleNumber(0.49999999999999994) }, 0, true },
        { "round", { jsDoubleNumber(-0.5) }, -0.0, false },
        { "round", { jsDoubleNumber(-0.4) }, -0.0, false },
        { "round", { jsDoubleNumber(2.5) }, 3, true },
        { "round", { jsDoubleNumber(-2.5) }, -2, true },
        { "round", { jsDoubleNumber(nan) }, nan, false },
        { "max", {}, -inf, false },
        { "min", {}, inf, false },
        { "max", { jsDoubleNumber(-0.0), jsNumber(0) }, 0, true },
        { "min", { jsNumber(0), jsDoubleNumber(-0.0) }, -0.0, false },
        { "max", { jsNumber(1), jsDoubleNumber(nan), jsNumber(3) }, nan, false },
        { "max", { jsNumber(1), jsDoubleNumber(3.0), jsNumber(2) }, 3, true },
        { "pow", { jsNumber(1), jsDoubleNumber(inf) }, nan, false },
        { "pow", { jsNumber(-1), jsDoubleNumber(-inf) }, nan, false },
        { "pow", { jsDoubleNumber(-inf), jsDoubleNumber(0.5) }, inf, false },
        { "pow", { jsNumber(0), jsDoubleNumber(-0.5) }, inf, false },
        { "pow", { jsDoubleNumber(nan), jsNumber(0) }, 1, true },
        { "pow", { jsNumber(2), jsNumber(10) }, 1024, true },
        { "pow", { jsNumber(2), jsNumber(1000) }, 0x1p1000, false },
        { "pow", { jsNumber(2), jsNumber(1001) }, 0x1p1001, false },
        { "pow", { jsNumber(2) }, nan, false },
        { "atan2", { jsDoubleNumber(inf), jsDoubleNumber(-inf) }, 2.356194490192345, false },
        { "atan2", { jsDoubleNumber(-inf), jsDoubleNumber(inf) }, -0.7853981633974483, false },
        { "atan2", { jsNumber(1) }, nan, false },
        { "clz32", { jsNumber(0) }, 32, true },
        { "clz32", { jsNumber(-1) }, 0, true },
        { "clz32", { jsDoubleNumber(4294967296.0) }, 32, true },
        { "clz32", {}, 32, true },
        { "imul", { jsDoubleNumber(4294967295.0), jsNumber(5) }, -5, true },
        { "imul", {}, 0, true },
        { "hypot", {}, 0, false },
        { "hypot", { jsNumber(-3) }, 3, false },
        { "hypot", { jsDoubleNumber(nan), jsDoubleNumber(inf) }, inf, false },
        { "hypot", { jsNumber(3), jsNumber(4) }, 5, false },
        { "hypot", { jsNumber(3), jsNumber(4), jsNumber(12) }, 13, false },
        { "hypot", { jsNumber(1), jsDoubleNumber(nan), jsNumber(2), jsDoubleNumber(-inf) }, inf, false },
        { "hypot", { jsNumber(1), jsDoubleNumber(nan), jsNumber(2), jsNumber(3) }, nan, false },
        { "hypot", { jsNumber(2), jsNumber(2), jsNumber(2), jsNumber(2) }, 4, false },
        { "sign", { jsDoubleNumber(-0.0) }, -0.0, false },
        { "sign", { jsBoolean(true) }, 1, true },
        { "sign", { jsDoubleNumber(-7.5) }, -1, true },
        { "sign", {}, nan, false },
        { "sqrt", { jsNumber(-1) }, nan, false },
        { "sqrt", { jsNumber(4) }, 2, false },
        { "fround", { jsDoubleNumber(5.5) }, 5.5, false },
        { "fround", { jsDoubleNumber(5.05) }, static_cast<double>(5.05f), false },
        { "f16round", { jsDoubleNumber(65519.99) }, 65504, false },
        { "f16round", { jsDoubleNumber(65520) }, inf, false },
        { "f16round", { jsDoubleNumber(-70000) }, -inf, false },
        { "f16round", { jsDoubleNumber(5e-8) }, 0x1p-24, false },
        { "f16round", { jsDoubleNumber(1 + 0x1p-10 + 0x1p-11) }, 1 + 0x1p-9, false },
        { "f16round", { jsDoubleNumber(1 + 0x1p-11) }, 1, false },
        { "f16round", { jsDoubleNumber(-0.0) }, -0.0, false },
        { "log", { jsNumber(1) }, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        expectResult(call(c.function, c.arguments), c.expected, c.int32);
        EXPECT_FALSE(vm().exception());
    }
}

TEST_F(MathObjectTest, ConversionErrorsStopAtOnce)
{
    JSValue symbol = JSValue(Symbol::create(vm()));
    for (const char* function : { "abs", "max", "pow", "atan2", "hypot", "imul", "sign", "clz32", "round" }) {
        SCOPED_TRACE(function);
        EXPECT_TRUE(call(function, { symbol }).isEmpty());
        EXPECT_TRUE(vm().exception());
        vm().clearPendingException();
    }
    // The second argument too, after the first converted.
    for (const char* function : { "max", "min", "pow", "atan2", "hypot", "imul" }) {
        SCOPED_TRACE(function);
        EXPECT_TRUE(call(function, { jsNumber(1), symbol }).isEmpty());
        EXPECT_TRUE(vm().exception());
        vm().clearPendingException();
    }
}

TEST_F(MathObjectTest, RandomStaysInTheUnitInterval)
{
    for (int i = 0; i < 1000; ++i) {
        JSValue value = call("random", {});
        ASSERT_TRUE(value.isDouble());
        EXPECT_GE(value.asDouble(), 0);
        EXPECT_LT(value.asDouble(), 1);
    }
}

} // namespace
} // namespace ZVN
