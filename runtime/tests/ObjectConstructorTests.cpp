#include "NativeCallSupport.h"

#include "runtime/function/FunctionConstructor.h"
#include "runtime/object/ObjectConstructor.h"
#include "runtime/object/ObjectConstructorEntries.h"
#include "runtime/object/Structure.h"

#include <algorithm>
#include <limits>

namespace ZVN {
namespace {

class ObjectConstructorTest : public NativeCallTest {
protected:
    void SetUp() override
    {
        NativeCallTest::SetUp();
        constructor = ObjectConstructorFunction::create(vm(), ObjectConstructorFunction::createStructure(vm(), globalObject(), JSValue(globalObject()->functionPrototype())), globalObject()->objectPrototype());
    }

    JSValue call(const char* function, std::initializer_list<JSValue> arguments) { return callProperty(constructor, function, arguments); }

    JSObject* plain() { return JSObject::create(vm(), globalObject()->plainObjectStructure()); }

    ObjectConstructorFunction* constructor { nullptr };
};

TEST_F(ObjectConstructorTest, EveryNameOnceAndNoneEnumerable)
{
    EXPECT_EQ(constructor->type(), InternalFunctionType);
    EXPECT_EQ(std::string(constructor->classInfo()->className), "Function");
    EXPECT_EQ(constructor->callEntry(), callObjectConstructor);
    EXPECT_EQ(constructor->constructEntry(), constructWithObjectConstructor);
    EXPECT_EQ(readOwn(constructor, "length"), jsNumber(1));
    EXPECT_EQ(stringValue(readOwn(constructor, "name")), "Object");
    unsigned attributes = 0;
    EXPECT_EQ(readOwn(constructor, "prototype", &attributes), JSValue(globalObject()->objectPrototype()));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);

    const ExpectedFunction functions[] = {
        { "getPrototypeOf", 1 },
        { "getOwnPropertyDescriptor", 2 },
        { "getOwnPropertyNames", 1 },
        { "getOwnPropertySymbols", 1 },
        { "keys", 1 },
        { "defineProperty", 3 },
        { "create", 2 },
        { "values", 1 },
        { "hasOwn", 2, ObjectHasOwnIntrinsic },
        { "groupBy", 2 },
        { "setPrototypeOf", 2 },
        { "getOwnPropertyDescriptors", 1 },
        { "defineProperties", 2 },
        { "seal", 1 },
        { "freeze", 1 },
        { "preventExtensions", 1 },
        { "isSealed", 1 },
        { "isFrozen", 1 },
        { "isExtensible", 1 },
        { "is", 2, ObjectIsIntrinsic },
        { "assign", 2, ObjectAssignIntrinsic },
        { "entries", 1 },
        { "fromEntries", 1 },
    };
    expectFunctions(constructor, functions);

    // Creation-time names first, in order; then every static name, once.
    std::vector<std::string> names = ownNames(constructor, DontEnumPropertiesMode::Include);
    const std::vector<std::string> creation { "length", "name", "prototype", "getPrototypeOf", "getOwnPropertyDescriptor", "getOwnPropertyNames", "getOwnPropertySymbols", "keys", "defineProperty", "create", "values", "hasOwn", "groupBy" };
    ASSERT_EQ(names.size(), creation.size() + 13);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + creation.size()), creation);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_TRUE(ownNames(constructor, DontEnumPropertiesMode::Exclude).empty());

    expectSkeletons(constructor, "Object.", { "getOwnPropertyDescriptor", "keys", "values", "hasOwn", "seal", "freeze", "assign", "entries" });
}

TEST_F(ObjectConstructorTest, PrototypeFunctions)
{
    JSObject* object = plain();
    EXPECT_EQ(call("getPrototypeOf", { JSValue(object) }), JSValue(globalObject()->objectPrototype()));
    EXPECT_EQ(call("getPrototypeOf", { jsNumber(1) }), JSValue(globalObject()->numberPrototype()));
    EXPECT_FALSE(thrownMessage(call("getPrototypeOf", {})).empty());

    EXPECT_EQ(call("setPrototypeOf", { jsNumber(1), jsNull() }), jsNumber(1));
    EXPECT_EQ(thrownMessage(call("setPrototypeOf", { jsNumber(1), jsNumber(2) })), "Prototype value can only be an object or null");
    EXPECT_EQ(thrownMessage(call("setPrototypeOf", { jsUndefined(), jsNull() })), "Cannot set prototype of undefined or null");
    EXPECT_EQ(thrownMessage(call("setPrototypeOf", { JSValue(plain()) })), "Prototype value can only be an object or null");
    EXPECT_EQ(call("setPrototypeOf", { JSValue(object), jsNull() }), JSValue(object));
    EXPECT_TRUE(object->getPrototypeDirect().isNull());

    EXPECT_EQ(call("isExtensible", { jsNumber(1) }), jsBoolean(false));
    EXPECT_FALSE(vm().exception());
    EXPECT_EQ(call("isExtensible", { JSValue(object) }), jsBoolean(true));

    EXPECT_EQ(call("is", { jsDoubleNumber(-0.0), jsNumber(0) }), jsBoolean(false));
    EXPECT_EQ(call("is", { jsDoubleNumber(std::numeric_limits<double>::quiet_NaN()), jsDoubleNumber(std::numeric_limits<double>::quiet_NaN()) }), jsBoolean(true));
    EXPECT_EQ(call("is", {}), jsBoolean(true));
}

TEST_F(ObjectConstructorTest, Create)
{
    const std::string message = "Object prototype may only be an Object or null.";
    EXPECT_EQ(thrownMessage(call("create", {})), message);
    EXPECT_EQ(thrownMessage(call("create", { jsUndefined() })), message);
    EXPECT_EQ(thrownMessage(call("create", { jsNumber(1) })), message);

    JSValue orphan = call("create", { jsNull() });
    ASSERT_TRUE(orphan.isObject());
    EXPECT_TRUE(asObject(orphan)->getPrototypeDirect().isNull());

    JSObject* parent = plain();
    JSValue child = call("create", { JSValue(parent), jsUndefined() });
    ASSERT_TRUE(child.isObject());
    EXPECT_EQ(asObject(child)->getPrototypeDirect(), JSValue(parent));
    EXPECT_TRUE(ownNames(asObject(child), DontEnumPropertiesMode::Include).empty());

    EXPECT_FALSE(thrownMessage(call("create", { JSValue(parent), jsNull() })).empty());
}

TEST_F(ObjectConstructorTest, FunctionConstructorShape)
{
    JSObject* functionPrototype = globalObject()->functionPrototype();
    FunctionConstructor* function = FunctionConstructor::create(vm(), FunctionConstructor::createStructure(vm(), globalObject(), JSValue(functionPrototype)), functionPrototype);
    EXPECT_EQ(function->type(), InternalFunctionType);
    EXPECT_EQ(std::string(function->classInfo()->className), "Function");
    unsigned attributes = 0;
    EXPECT_EQ(readOwn(function, "length", &attributes), jsNumber(1));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);
    EXPECT_EQ(stringValue(readOwn(function, "name")), "Function");
    EXPECT_EQ(readOwn(function, "prototype", &attributes), JSValue(functionPrototype));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    for (NativeFunction entry : { function->callEntry(), function->constructEntry() }) {
        EXPECT_EQ(thrownMessage(callNative(entry, function, jsUndefined(), { JSValue(string("return 1")) })), "Function is not implemented yet");
    }
}

} // namespace
} // namespace ZVN
