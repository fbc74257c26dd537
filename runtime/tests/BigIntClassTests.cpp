#include "NativeCallSupport.h"

#include "runtime/bigint/BigIntConstructor.h"
#include "runtime/bigint/JSBigInt.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/Structure.h"
#include "runtime/object/Symbol.h"
#include "runtime/options/Options.h"

#include <limits>

namespace ZVN {
namespace {

class BigIntClass : public NativeCallTest {
protected:
    void SetUp() override
    {
        NativeCallTest::SetUp();
        prototype = BigIntPrototype::create(vm(), globalObject(), BigIntPrototype::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype())));
        constructor = makeConstructor();
    }

    BigIntConstructor* makeConstructor()
    {
        return BigIntConstructor::create(vm(), BigIntConstructor::createStructure(vm(), globalObject(), JSValue(globalObject()->functionPrototype())), prototype);
    }

    static JSBigInt* bigInt(int32_t value) { return JSBigInt::createFromInt32(globalObject(), vm(), value); }

    // The decimal text of a BigInt result, or the pending exception's
    // message prefixed by "throws: ".
    std::string outcome(JSValue result)
    {
        if (result.isEmpty())
            return "throws: " + thrownMessage(result);
        if (!result.isBigInt())
            return "(not a BigInt)";
        CString text = static_cast<JSBigInt*>(result.asCell())->toString(globalObject(), 10).utf8();
        return std::string(text.data(), text.length());
    }

    BigIntPrototype* prototype { nullptr };
    BigIntConstructor* constructor { nullptr };
};

TEST_F(BigIntClass, ConstructorShape)
{
    EXPECT_EQ(std::string(constructor->classInfo()->className), "Function");
    EXPECT_EQ(constructor->type(), InternalFunctionType);
    EXPECT_EQ(constructor->getPrototypeDirect(), JSValue(globalObject()->functionPrototype()));
    unsigned attributes = 0;
    EXPECT_EQ(readOwn(constructor, "length", &attributes), jsNumber(1));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    EXPECT_EQ(stringValue(readOwn(constructor, "name")), "BigInt");
    EXPECT_EQ(readOwn(constructor, "prototype", &attributes), JSValue(prototype));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);

    const ExpectedFunction functions[] = { { "asUintN", 2 }, { "asIntN", 2 } };
    expectFunctions(constructor, functions);
    expectSkeletons(constructor, "BigInt.", { "asUintN", "asIntN" });
    EXPECT_TRUE(readOwn(constructor, "abs").isEmpty());
    EXPECT_TRUE(ownNames(constructor, DontEnumPropertiesMode::Exclude).empty());
}

TEST_F(BigIntClass, MathHelpersOnlyWithTheirOption)
{
    bool saved = Options::useBigIntMathMethods();
    Options::useBigIntMathMethods() = true;
    BigIntConstructor* withHelpers = makeConstructor();
    Options::useBigIntMathMethods() = saved;
    const ExpectedFunction helpers[] = { { "abs", 1 }, { "cbrt", 1 }, { "max", 2 }, { "min", 2 }, { "pow", 2 }, { "sign", 1 }, { "sqrt", 1 } };
    expectFunctions(withHelpers, helpers);
    std::vector<std::string> names = ownNames(withHelpers, DontEnumPropertiesMode::Include);
    std::vector<std::string> expected { "length", "name", "prototype", "abs", "cbrt", "max", "min", "pow", "sign", "sqrt" };
    ASSERT_GE(names.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + expected.size()), expected);
}

TEST_F(BigIntClass, ConstructingThrowsButTheConstructorIsOne)
{
    NativeFunction construct = constructor->constructEntry();
    ASSERT_TRUE(construct);
    EXPECT_NE(construct, notAConstructorHostFunction);
    // The error comes before any argument is converted.
    EXPECT_TRUE(callNative(construct, constructor, JSValue(constructor), { JSValue(Symbol::create(vm())) }).isEmpty());
    std::string message = exceptionMessage();
    vm().clearPendingException();
    const std::string suffix = "is not a constructor";
    ASSERT_GE(message.size(), suffix.size());
    EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
}

TEST_F(BigIntClass, Called)
{
    NativeFunction call = constructor->callEntry();
    struct Case {
        JSValue argument;
        const char* expected;
    };
    const Case cases[] = {
        { jsNumber(5), "5" },
        { jsDoubleNumber(-0.0), "0" },
        { jsDoubleNumber(9007199254740992.0), "9007199254740992" },
        { jsDoubleNumber(1e21), "1000000000000000000000" },
        { jsDoubleNumber(-4294967296.0), "-4294967296" },
        { jsDoubleNumber(1.5), "throws: Not an integer" },
        { jsDoubleNumber(std::numeric_limits<double>::quiet_NaN()), "throws: Not an integer" },
        { jsDoubleNumber(std::numeric_limits<double>::infinity()), "throws: Not an integer" },
        { JSValue(string("0x1f")), "31" },
        { JSValue(string(" 12 ")), "12" },
        { JSValue(string("1.5")), "throws: Failed to parse String to BigInt" },
        { jsBoolean(true), "1" },
        { jsUndefined(), "throws: Invalid argument type in ToBigInt operation" },
        { JSValue(bigInt(-7)), "-7" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(callNative(call, constructor, jsUndefined(), { c.argument })), c.expected);
    EXPECT_EQ(outcome(callNative(call, constructor, jsUndefined(), {})), "throws: Invalid argument type in ToBigInt operation");
}

TEST_F(BigIntClass, PrototypeShapeAndMethods)
{
    EXPECT_EQ(std::string(prototype->classInfo()->className), "BigInt");
    EXPECT_EQ(prototype->type(), ObjectType);
    EXPECT_TRUE(prototype->structure()->hasFlag(StructureFlag::MayBePrototype));
    unsigned attributes = 0;
    EXPECT_EQ(stringValue(readOwn(prototype, vm().propertyNames->symbolToStringTag, &attributes)), "BigInt");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    const ExpectedFunction methods[] = { { "toString", 0 }, { "toLocaleString", 0 }, { "valueOf", 0 } };
    expectFunctions(prototype, methods);
    expectSkeletons(prototype, "BigInt.prototype.", { "toLocaleString" });

    JSBigInt* value = bigInt(255);
    EXPECT_EQ(stringValue(callNative(bigIntProtoFuncToString, nullptr, JSValue(value), { jsNumber(16) })), "ff");
    EXPECT_EQ(stringValue(callNative(bigIntProtoFuncToString, nullptr, JSValue(value), {})), "255");
    EXPECT_TRUE(callNative(bigIntProtoFuncToString, nullptr, JSValue(value), { jsNumber(37) }).isEmpty());
    EXPECT_EQ(exceptionMessage(), "toString() radix argument must be between 2 and 36");
    vm().clearPendingException();

    BigIntObject* wrapper = BigIntObject::create(vm(), BigIntObject::createStructure(vm(), globalObject(), JSValue(prototype)), JSValue(value));
    EXPECT_EQ(callNative(bigIntProtoFuncValueOf, nullptr, JSValue(wrapper), {}), JSValue(value));
    EXPECT_TRUE(callNative(bigIntProtoFuncValueOf, nullptr, jsNumber(1), {}).isEmpty());
    EXPECT_EQ(exceptionMessage(), "'this' value must be a BigInt or BigIntObject");
    vm().clearPendingException();
}

} // namespace
} // namespace ZVN
