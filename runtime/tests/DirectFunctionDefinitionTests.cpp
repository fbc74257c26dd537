#include "ObjectModelTestSupport.h"

#include "runtime/function/CallData.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/vm/CommonIdentifiers.h"

namespace ZVN {
namespace {

EncodedJSValue answer42(JSGlobalObject*, CallFrame*) { return JSValue::encode(jsNumber(42)); }

class DirectFunctionDefinition : public ObjectModelTest {
protected:
    static std::string functionName(JSValue function)
    {
        CString text = jsCast<JSFunction>(function.asCell())->name(vm()).utf8();
        return std::string(text.data(), text.length());
    }
};

TEST_F(DirectFunctionDefinition, PairsNeverHoldANullAccessor)
{
    JSObject* getter = plainObject(jsNull());
    GetterSetter* getterOnly = GetterSetter::create(vm(), globalObject(), getter, nullptr);
    EXPECT_EQ(getterOnly->getter(), getter);
    EXPECT_EQ(getterOnly->setter(), globalObject()->nullSetterFunction());
    GetterSetter* setterOnly = GetterSetter::create(vm(), globalObject(), nullptr, getter);
    EXPECT_EQ(setterOnly->getter(), globalObject()->nullGetterFunction());
    EXPECT_EQ(setterOnly->setter(), getter);
}

TEST_F(DirectFunctionDefinition, NativeGettersAndFunctionsAreNamedByTheirKey)
{
    JSObject* object = plainObject(jsNull());
    Structure* before = object->structure();
    object->putDirectNativeGetter(vm(), globalObject(), name("size"), answer42, 0, PropertyAttribute::DontEnum | PropertyAttribute::Accessor);
    EXPECT_EQ(object->structure(), before) << "defined without a transition";
    unsigned attributes = 0;
    JSValue stored = object->getDirect(vm(), name("size"), attributes);
    ASSERT_TRUE(stored.isCell() && stored.asCell()->type() == GetterSetterType);
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum | PropertyAttribute::Accessor);
    auto* pair = static_cast<GetterSetter*>(stored.asCell());
    EXPECT_EQ(functionName(JSValue(pair->getter())), "get size");
    EXPECT_EQ(pair->setter(), globalObject()->nullSetterFunction());
    EXPECT_EQ(object->get(globalObject(), name("size")), jsNumber(42));

    // A symbol key names the function "anonymous", in every form.
    PropertyName symbolKey(vm().propertyNames->symbolToStringTag);
    EXPECT_TRUE(object->putDirectNativeFunction(vm(), globalObject(), symbolKey, 0, answer42, 0, 0, PropertyAttribute::DontEnum));
    EXPECT_EQ(functionName(object->getDirect(vm(), symbolKey)), "anonymous");
    object->putDirectNativeFunctionWithoutTransition(vm(), globalObject(), name("plain"), 2, answer42, 0, 0, 0);
    EXPECT_EQ(functionName(object->getDirect(vm(), name("plain"))), "plain");
}

TEST_F(DirectFunctionDefinition, ReplacingAPropertyOfAnObjectThatCannotGrow)
{
    JSObject* object = plainObject(jsNull());
    ASSERT_TRUE(object->putDirect(vm(), name("data"), jsNumber(1)));
    ASSERT_TRUE(object->putDirect(vm(), name("fixed"), jsNumber(1), PropertyAttribute::ReadOnly));
    GetterSetter* pair = GetterSetter::create(vm(), globalObject(), nullptr, nullptr);
    ASSERT_TRUE(object->putDirectAccessor(globalObject(), name("accessor"), pair, PropertyAttribute::Accessor));
    ASSERT_TRUE(JSObject::preventExtensions(object, globalObject()));

    struct Case {
        const char* key;
        const char* message;
    } cases[] = {
        { "data", "" },
        { "fixed", "Attempting to change value of a readonly property." },
        { "accessor", "Attempting to change value of a readonly property." },
        { "absent", "Attempting to define property on object that is not extensible." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        PutPropertySlot slot { JSValue(object) };
        ASCIILiteral message = object->replaceExistingOwnProperty(vm(), name(c.key), jsNumber(2), slot);
        EXPECT_EQ(std::string(message.isNull() ? "" : message.characters()), c.message);
        EXPECT_EQ(slot.type() == PutPropertySlot::ExistingProperty, message.isNull());
    }
    EXPECT_EQ(object->getDirect(vm(), name("data")), jsNumber(2));
    EXPECT_EQ(object->getDirect(vm(), name("fixed")), jsNumber(1));
}

TEST_F(DirectFunctionDefinition, CallablePropertiesOfATrapHandler)
{
    JSObject* handler = plainObject(jsNull());
    ASSERT_TRUE(handler->putDirect(vm(), name("nullTrap"), jsNull()));
    ASSERT_TRUE(handler->putDirect(vm(), name("numberTrap"), jsNumber(3)));
    ASSERT_TRUE(handler->putDirect(vm(), name("objectTrap"), JSValue(plainObject(jsNull()))));
    JSFunction* function = JSFunction::create(vm(), globalObject(), 0, String("f"_s), answer42);
    ASSERT_TRUE(handler->putDirect(vm(), name("functionTrap"), JSValue(function)));

    struct Case {
        const char* key;
        bool callable;
        const char* message;
    } cases[] = {
        { "absentTrap", false, "" },
        { "nullTrap", false, "" },
        { "numberTrap", false, "trap is not a function" },
        { "objectTrap", false, "trap is not a function" },
        { "functionTrap", true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        CallData callData;
        JSValue result = handler->getCallableProperty(globalObject(), callData, name(c.key), "trap is not a function"_s);
        EXPECT_EQ(exceptionMessage(), c.message);
        vm().clearPendingException();
        if (c.callable) {
            EXPECT_EQ(result, JSValue(function));
            EXPECT_EQ(callData.type, CallData::Type::Native);
        } else {
            EXPECT_TRUE(result.isUndefined());
        }
    }
}

} // namespace
} // namespace ZVN
