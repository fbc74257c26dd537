#include "FunctionTestSupport.h"

#include "interpreter/Interpreter.h"
#include "runtime/function/InternalFunction.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/ObjectConstructorEntries.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/tests/HostFunctionStubs.h"

#include <vector>

namespace ZVN {
namespace {

using HostFunctionStubs::returnsUndefined;

class ObjectConstructorEntries : public FunctionTest {
protected:
    static InternalFunction* objectFunction()
    {
        static InternalFunction* function = [] {
            Structure* structure = Structure::create(vm(), globalObject(), JSValue(globalObject()->functionPrototype()), TypeInfo(InternalFunctionType),
                InternalFunction::info());
            InternalFunction* made = InternalFunction::create(vm(), structure, callObjectConstructor, constructWithObjectConstructor);
            made->finishCreation(vm(), 1, String("Object"_s), false);
            vm().heap.protect(made);
            return made;
        }();
        return function;
    }

    static MarkedArgumentBuffer& argumentsOf(MarkedArgumentBuffer& list, std::vector<JSValue> values)
    {
        for (JSValue value : values)
            list.append(value);
        return list;
    }

    static JSValue callObject(std::vector<JSValue> values)
    {
        MarkedArgumentBuffer list;
        JSObject* function = objectFunction();
        return Interpreter::executeCall(globalObject(), function, getCallData(function), jsUndefined(), argumentsOf(list, values));
    }

    static JSObject* constructObject(std::vector<JSValue> values, JSValue newTarget)
    {
        MarkedArgumentBuffer list;
        JSObject* function = objectFunction();
        CallData data;
        function->methodTable()->constructTargetFor(function, data);
        return Interpreter::executeConstruct(function, data, argumentsOf(list, values), newTarget);
    }
};

TEST_F(ObjectConstructorEntries, CallAndPlainConstructAgree)
{
    JSObject* existing = plainObject(jsNull());
    struct Case {
        const char* label;
        std::vector<JSValue> arguments;
        JSType type;
        bool isExisting;
    };
    const Case cases[] = {
        { "no argument", {}, FinalObjectType, false },
        { "undefined", { jsUndefined() }, FinalObjectType, false },
        { "null", { jsNull() }, FinalObjectType, false },
        { "number", { jsNumber(5) }, NumberObjectType, false },
        { "string", { JSValue(string("a")) }, StringObjectType, false },
        { "object", { JSValue(existing) }, ObjectType, true },
    };
    for (bool construct : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (construct ? " (new)" : " (call)"));
            JSValue result = construct ? JSValue(constructObject(c.arguments, JSValue(objectFunction()))) : callObject(c.arguments);
            ASSERT_EQ(vm().exception(), nullptr);
            ASSERT_TRUE(result.isObject());
            JSObject* object = asObject(result);
            EXPECT_EQ(object->type(), c.type);
            EXPECT_EQ(object == existing, c.isExisting);
            if (c.type == FinalObjectType && !c.isExisting) {
                EXPECT_EQ(object->structure(), globalObject()->plainObjectStructure());
                EXPECT_TRUE(ownNames(object, DontEnumPropertiesMode::Include).empty());
            }
        }
    }
    JSValue wrapped = callObject({ jsNumber(5) });
    EXPECT_EQ(static_cast<JSWrapperObject*>(asObject(wrapped))->internalValue(), jsNumber(5));
    JSValue wrappedString = callObject({ JSValue(string("a")) });
    EXPECT_EQ(stringValue(static_cast<JSWrapperObject*>(asObject(wrappedString))->internalValue()), "a");
}

TEST_F(ObjectConstructorEntries, ASubclassNewTargetGivesItsPrototypeAndIgnoresTheArgument)
{
    // class K extends Object: K.prototype inherits from Object.prototype.
    JSFunction* k = JSFunction::create(vm(), globalObject(), 0, String("K"_s), returnsUndefined, 0, 0, returnsUndefined);
    JSObject* kPrototype = plainObject(JSValue(globalObject()->objectPrototype()));
    k->putDirect(vm(), vm().propertyNames->prototype, JSValue(kPrototype), PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    JSObject* made = constructObject({ jsNumber(5) }, JSValue(k));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->type(), FinalObjectType) << "the argument 5 makes no Number wrapper";
    EXPECT_EQ(made->getPrototypeDirect(), JSValue(kPrototype));
    EXPECT_TRUE(ownNames(made, DontEnumPropertiesMode::Include).empty());
}

TEST_F(ObjectConstructorEntries, NullSettersAreNotConstructors)
{
    for (JSObject* setter : { globalObject()->nullSetterFunction(), globalObject()->nullSetterStrictFunction() }) {
        CallData data = getCallData(setter);
        setter->methodTable()->constructTargetFor(setter, data);
        EXPECT_EQ(data.type, CallData::Type::None);
        // The construct entry the internal function keeps throws for it.
        CallData entry;
        entry.type = CallData::Type::Native;
        entry.native.function = static_cast<InternalFunction*>(setter)->constructEntry();
        entry.native.isBoundFunction = false;
        entry.native.isWasm = false;
        MarkedArgumentBuffer none;
        EXPECT_EQ(Interpreter::executeConstruct(setter, entry, none, JSValue(setter)), nullptr);
        EXPECT_NE(exceptionMessage().find("is not a constructor"), std::string::npos) << exceptionMessage();
        vm().clearPendingException();
    }
    // Called through the interpreter: one ignores, the other throws.
    MarkedArgumentBuffer one;
    one.append(jsNumber(1));
    JSObject* ignoring = globalObject()->nullSetterFunction();
    EXPECT_EQ(Interpreter::executeCall(globalObject(), ignoring, getCallData(ignoring), jsNumber(3), one), jsUndefined());
    EXPECT_EQ(vm().exception(), nullptr);
    JSObject* throwing = globalObject()->nullSetterStrictFunction();
    Interpreter::executeCall(globalObject(), throwing, getCallData(throwing), jsNumber(3), one);
    EXPECT_EQ(exceptionMessage(), "Attempted to assign to readonly property.");
    vm().clearPendingException();
}

TEST_F(ObjectConstructorEntries, NumericPredictionListIsFixed)
{
    Vector<uint64_t> list;
    list.append(99);
    numericPredictionList(list);
    ASSERT_EQ(list.size(), 5u);
    const uint64_t expected[] = { 1ull << 37, 1ull << 38, 1ull << 42, 1ull << 41, 1ull << 43 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(list[i], expected[i]) << i;
    Vector<uint64_t> again;
    numericPredictionList(again);
    EXPECT_EQ(again, list);
}

} // namespace
} // namespace ZVN
