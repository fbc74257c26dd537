#include "NativeCallSupport.h"

#include "runtime/object/StaticPropertyTable.h"
#include "runtime/reflect/ReflectObject.h"

namespace ZVN {
namespace {

class ReflectObjectTest : public NativeCallTest {
protected:
    void SetUp() override
    {
        NativeCallTest::SetUp();
        reflect = ReflectObject::create(vm(), ReflectObject::createStructure(vm(), globalObject(), JSValue(globalObject()->objectPrototype())));
        reflect->finishCreation(vm(), globalObject());
    }

    JSValue call(const char* function, std::initializer_list<JSValue> arguments) { return callProperty(reflect, function, arguments); }

    ReflectObject* reflect { nullptr };
};

TEST_F(ReflectObjectTest, StaticTableAndTag)
{
    EXPECT_EQ(std::string(reflect->classInfo()->className), "Reflect");
    EXPECT_EQ(reflect->type(), ObjectType);
    ASSERT_TRUE(reflect->classInfo()->staticPropHashTable);
    EXPECT_EQ(reflect->classInfo()->staticPropHashTable->numberOfValues, 13);
    EXPECT_EQ(reflect->classInfo()->staticPropHashTable->indexMask, 31);
    unsigned attributes = 0;
    EXPECT_EQ(stringValue(readOwn(reflect, vm().propertyNames->symbolToStringTag, &attributes)), "Reflect");
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum);

    const ExpectedFunction functions[] = {
        { "apply", 3 },
        { "construct", 2 },
        { "defineProperty", 3 },
        { "deleteProperty", 2 },
        { "get", 2 },
        { "getOwnPropertyDescriptor", 2 },
        { "getPrototypeOf", 1, ReflectGetPrototypeOfIntrinsic },
        { "has", 2 },
        { "isExtensible", 1 },
        { "ownKeys", 1, ReflectOwnKeysIntrinsic },
        { "preventExtensions", 1 },
        { "set", 3 },
        { "setPrototypeOf", 2 },
    };
    expectFunctions(reflect, functions);
    // construct is the realm's one function.
    EXPECT_EQ(readOwn(reflect, "construct"), JSValue(globalObject()->linkTimeConstant(LinkTimeConstant::construct)));
    expectSkeletons(reflect, "Reflect.", { "defineProperty", "getOwnPropertyDescriptor", "ownKeys", "set" });
    EXPECT_TRUE(ownNames(reflect, DontEnumPropertiesMode::Exclude).empty());
    EXPECT_EQ(ownNames(reflect, DontEnumPropertiesMode::Include).size(), 14u);
}

TEST_F(ReflectObjectTest, TargetMustBeAnObject)
{
    for (const char* function : { "getPrototypeOf", "isExtensible", "preventExtensions", "setPrototypeOf" })
        EXPECT_EQ(thrownMessage(call(function, { jsNumber(1), jsNull() })), std::string("Reflect.") + function + " requires the first argument be an object");
}

TEST_F(ReflectObjectTest, PrototypeAndExtensibility)
{
    JSObject* object = JSObject::create(vm(), globalObject()->plainObjectStructure());
    EXPECT_EQ(call("getPrototypeOf", { JSValue(object) }), JSValue(globalObject()->objectPrototype()));
    EXPECT_EQ(thrownMessage(call("setPrototypeOf", { JSValue(object) })), "Reflect.setPrototypeOf requires the second argument be either an object or null");
    EXPECT_EQ(thrownMessage(call("setPrototypeOf", { JSValue(object), jsNumber(1) })), "Reflect.setPrototypeOf requires the second argument be either an object or null");
    EXPECT_EQ(call("setPrototypeOf", { JSValue(object), jsNull() }), jsBoolean(true));
    EXPECT_TRUE(object->getPrototypeDirect().isNull());

    EXPECT_EQ(call("isExtensible", { JSValue(object) }), jsBoolean(true));
    EXPECT_EQ(call("preventExtensions", { JSValue(object) }), jsBoolean(true));
    EXPECT_EQ(call("isExtensible", { JSValue(object) }), jsBoolean(false));
    // A non-extensible object refuses a new prototype without throwing.
    EXPECT_EQ(call("setPrototypeOf", { JSValue(object), JSValue(globalObject()->objectPrototype()) }), jsBoolean(false));
    EXPECT_FALSE(vm().exception());
}

} // namespace
} // namespace ZVN
