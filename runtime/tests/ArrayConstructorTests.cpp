#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/array/ArrayConstructor.h"
#include "runtime/array/JSArray.h"
#include "runtime/function/JSFunction.h"

#include <vector>

namespace ZVN {

class ArrayConstructorTest : public FunctionTest {
protected:
    static JSValue call(NativeFunction function, JSValue thisValue, std::vector<JSValue> arguments)
    {
        std::vector<uint64_t> registers(CallFrame::firstArgumentSlot + arguments.size() + 1);
        registers[CallFrame::argumentCountIncludingThisSlot] = arguments.size() + 1;
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(thisValue);
        for (size_t i = 0; i < arguments.size(); ++i)
            registers[CallFrame::firstArgumentSlot + i] = JSValue::encode(arguments[i]);
        return JSValue::decode(function(globalObject(), CallFrame::fromRegisters(registers.data())));
    }
    static IndexingType shapeOf(JSValue value) { return asObject(value)->indexingMode() & IndexingShapeMask; }
};

TEST_F(ArrayConstructorTest, OneArgumentIsALengthOrTheOnlyElement)
{
    struct Case {
        const char* label;
        JSValue argument;
        const char* message;
        unsigned length;
    };
    const Case cases[] = {
        { "3", jsNumber(3), "", 3 },
        { "\"3\"", JSValue(string("3")), "", 1 },
        { "3.5", jsNumber(3.5), "Array length must be a positive integer of safe magnitude.", 0 },
        { "-1", jsNumber(-1), "Array length must be a positive integer of safe magnitude.", 0 },
        { "2^32", jsNumber(4294967296.0), "Array length must be a positive integer of safe magnitude.", 0 },
        { "2^32 - 1", jsNumber(4294967295.0), "", 4294967295u },
    };
    for (NativeFunction function : { arrayConstructorCall, arrayConstructorConstruct }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            vm().clearPendingException();
            JSValue result = call(function, jsUndefined(), { c.argument });
            EXPECT_EQ(exceptionMessage(), c.message);
            if (*c.message) {
                EXPECT_TRUE(result.isEmpty());
                continue;
            }
            ASSERT_TRUE(isJSArray(result));
            EXPECT_EQ(asArray(result)->length(), c.length);
        }
    }
    vm().clearPendingException();
    JSValue single = call(arrayConstructorCall, jsUndefined(), { JSValue(string("3")) });
    EXPECT_EQ(asArray(single)->tryGetIndexQuickly(0).asCell()->isString(), true);
    JSValue huge = call(arrayConstructorCall, jsUndefined(), { jsNumber(4294967295.0) });
    EXPECT_TRUE(hasAnyArrayStorage(asObject(huge)->indexingMode()));
}

TEST_F(ArrayConstructorTest, SeveralArgumentsBecomeTheElements)
{
    JSValue none = call(arrayConstructorCall, jsUndefined(), {});
    EXPECT_EQ(asArray(none)->length(), 0u);
    EXPECT_EQ(shapeOf(none), UndecidedShape);
    JSValue ints = call(arrayConstructorCall, jsUndefined(), { jsNumber(1), jsNumber(2) });
    EXPECT_EQ(shapeOf(ints), Int32Shape);
    EXPECT_EQ(asArray(ints)->tryGetIndexQuickly(1), jsNumber(2));
}

TEST_F(ArrayConstructorTest, OfBuildsInTheArgumentsShape)
{
    JSValue mixed = call(arrayConstructorOf, jsUndefined(), { jsNumber(1), jsNumber(2.5) });
    ASSERT_TRUE(isJSArray(mixed));
    EXPECT_EQ(shapeOf(mixed), DoubleShape);
    EXPECT_EQ(asArray(mixed)->length(), 2u);
    EXPECT_EQ(asArray(mixed)->tryGetIndexQuickly(0), jsDoubleNumber(1));
    EXPECT_EQ(asArray(mixed)->tryGetIndexQuickly(1), jsDoubleNumber(2.5));

    JSValue empty = call(arrayConstructorOf, globalObject(), {});
    ASSERT_TRUE(isJSArray(empty));
    EXPECT_EQ(asArray(empty)->length(), 0u);

    JSValue strings = call(arrayConstructorOf, jsNumber(3), { JSValue(string("a")) });
    EXPECT_EQ(shapeOf(strings), ContiguousShape);
}

TEST_F(ArrayConstructorTest, IsArrayAnswersForArraysOnly)
{
    struct Case {
        const char* label;
        std::vector<JSValue> arguments;
        bool expected;
    };
    const Case cases[] = {
        { "no argument", {}, false },
        { "number", { jsNumber(1) }, false },
        { "string", { JSValue(string("[]")) }, false },
        { "plain object", { JSObject::create(vm(), globalObject()->plainObjectStructure()) }, false },
        { "array", { constructEmptyArray(globalObject()) }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(call(arrayConstructorIsArray, jsUndefined(), c.arguments), jsBoolean(c.expected));
    }
}

} // namespace ZVN
