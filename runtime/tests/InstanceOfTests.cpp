#include "ObjectModelTestSupport.h"
#include "interpreter/CallFrame.h"
#include "interpreter/Interpreter.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/JSObjectInstanceOf.h"
#include "runtime/object/TypeInfo.h"

#include <limits>
#include <string>

namespace ZVN {
namespace {

unsigned g_prototypeReads;
JSValue g_prototypeValue;
JSValue g_hasInstanceAnswer;
JSValue g_hasInstanceThis;
JSValue g_hasInstanceArgument;

EncodedJSValue readsPrototype(JSGlobalObject*, CallFrame*)
{
    ++g_prototypeReads;
    return JSValue::encode(g_prototypeValue);
}

EncodedJSValue answersHasInstance(JSGlobalObject*, CallFrame* callFrame)
{
    g_hasInstanceThis = callFrame->thisValue();
    g_hasInstanceArgument = callFrame->argument(0);
    return JSValue::encode(g_hasInstanceAnswer);
}

class InstanceOfTest : public ObjectModelTest {
protected:
    // A constructor that wants the ordinary walk, whose "prototype" is read
    // through a counting getter.
    static JSObject* ordinaryConstructor()
    {
        Structure* structure = Structure::create(vm(), globalObject(), globalObject()->objectPrototype(), TypeInfo(FinalObjectType, ImplementsOrdinaryHasInstance), JSObject::info(), NonArray, 6);
        JSObject* constructor = JSObject::create(vm(), structure);
        JSObject* getter = JSFunction::create(vm(), globalObject(), 0, String("prototype"), readsPrototype);
        constructor->putDirectAccessor(globalObject(), vm().propertyNames->prototype, GetterSetter::create(vm(), globalObject(), getter, nullptr), PropertyAttribute::Accessor);
        return constructor;
    }
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        g_prototypeReads = 0;
    }
};

TEST_F(InstanceOfTest, OrdinaryWalkFindsThePrototypeOnTheChain)
{
    JSObject* constructor = ordinaryConstructor();
    JSObject* prototype = plainObject(jsNull());
    g_prototypeValue = prototype;
    JSObject* instance = plainObject(plainObject(prototype));
    EXPECT_TRUE(constructor->hasInstance(globalObject(), instance, jsUndefined()));
    EXPECT_FALSE(constructor->hasInstance(globalObject(), plainObject(jsNull()), jsNull()));
    EXPECT_EQ(g_prototypeReads, 2u);

    // The realm's default Symbol.hasInstance takes the same walk.
    JSObject* defaultMethod = JSFunction::create(vm(), globalObject(), 1, String("[Symbol.hasInstance]"), answersHasInstance);
    // The realm is shared with the tests that run after this one in the
    // same process: its own method comes back afterwards.
    JSObject* realmsOwnMethod = globalObject()->functionProtoHasInstanceSymbolFunction();
    globalObject()->setFunctionProtoHasInstanceSymbolFunction(defaultMethod);
    g_hasInstanceThis = JSValue();
    EXPECT_TRUE(constructor->hasInstance(globalObject(), instance, defaultMethod));
    EXPECT_EQ(g_hasInstanceThis, JSValue()) << "the default method is not called";
    globalObject()->setFunctionProtoHasInstanceSymbolFunction(realmsOwnMethod);
}

TEST_F(InstanceOfTest, PrimitivesAndInvalidPrototypes)
{
    JSObject* constructor = ordinaryConstructor();
    g_prototypeValue = jsNumber(1);
    EXPECT_FALSE(constructor->hasInstance(globalObject(), jsNumber(3), jsUndefined()));
    EXPECT_EQ(g_prototypeReads, 0u) << "a primitive operand reads no prototype";
    EXPECT_EQ(vm().exception(), nullptr);

    EXPECT_FALSE(constructor->hasInstance(globalObject(), plainObject(jsNull()), jsUndefined()));
    EXPECT_EQ(exceptionMessage(), "instanceof called on an object with an invalid prototype property.");
    vm().clearPendingException();

    // The builtins' private function answers the same walk.
    EXPECT_FALSE(JSObject::defaultHasInstance(globalObject(), jsNumber(1), jsNumber(2)));
    EXPECT_EQ(vm().exception(), nullptr);
    JSObject* prototype = plainObject(jsNull());
    MarkedArgumentBuffer arguments;
    arguments.append(plainObject(prototype));
    arguments.append(prototype);
    JSObject* instanceOf = globalObject()->instanceOfFunction();
    EXPECT_EQ(Interpreter::executeCall(globalObject(), instanceOf, getCallData(instanceOf), jsUndefined(), arguments), jsBoolean(true));
}

TEST_F(InstanceOfTest, CustomHasInstanceResultsAreMadeBooleans)
{
    JSObject* constructor = plainObject(jsNull());
    JSObject* method = JSFunction::create(vm(), globalObject(), 1, String("hasInstance"), answersHasInstance);
    JSObject* operand = plainObject(jsNull());
    struct Case {
        const char* what;
        JSValue answer;
        bool expected;
    };
    for (const Case& row : { Case { "0", jsNumber(0), false }, Case { "empty string", string(""), false },
             Case { "NaN", jsNumber(std::numeric_limits<double>::quiet_NaN()), false }, Case { "null", jsNull(), false }, Case { "an object", plainObject(jsNull()), true },
             Case { "1", jsNumber(1), true }, Case { "a string", string("x"), true } }) {
        g_hasInstanceAnswer = row.answer;
        EXPECT_EQ(constructor->hasInstance(globalObject(), operand, method), row.expected) << row.what;
        EXPECT_EQ(g_hasInstanceThis, JSValue(constructor));
        EXPECT_EQ(g_hasInstanceArgument, JSValue(operand));
        EXPECT_EQ(vm().exception(), nullptr);
    }
}

TEST_F(InstanceOfTest, UncallableHasInstanceAndPlainConstructorsThrow)
{
    JSObject* constructor = plainObject(jsNull());
    for (JSValue notCallable : { jsNumber(5), JSValue(plainObject(jsNull())), JSValue(string("f")) }) {
        EXPECT_FALSE(constructor->hasInstance(globalObject(), plainObject(jsNull()), notCallable));
        std::string message = exceptionMessage();
        const std::string ending = "[Symbol.hasInstance] is not a function, undefined, or null";
        ASSERT_GE(message.size(), ending.size());
        EXPECT_EQ(message.substr(message.size() - ending.size()), ending);
        vm().clearPendingException();
    }
    // Neither ordinary nor hooked: not a function.
    EXPECT_FALSE(constructor->hasInstance(globalObject(), plainObject(jsNull()), jsUndefined()));
    std::string message = exceptionMessage();
    EXPECT_EQ(message.substr(message.size() - 18), " is not a function");
    vm().clearPendingException();
}

} // namespace
} // namespace ZVN
