// The Boolean and Date classes of a realm.

#include "HostFrame.h"
#include "ObjectModelTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/date/DateConstructor.h"
#include "runtime/function/JSFunction.h"
#include "runtime/function/NativeExecutable.h"
#include "runtime/object/BooleanConstructor.h"
#include "runtime/object/JSWrapperObject.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/Structure.h"
#include "runtime/vm/CommonIdentifiers.h"

namespace ZVN {
namespace {

class RealmClasses : public ObjectModelTest {
protected:
    static JSValue own(JSObject* object, PropertyName name, unsigned& attributes)
    {
        return object->getDirect(vm(), name, attributes);
    }
};

TEST_F(RealmClasses, TheBooleanPrototypeIsABooleanObjectWithAHiddenConstructor)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* prototype = realm->booleanPrototype();
    ASSERT_TRUE(prototype);
    EXPECT_EQ(prototype->type(), BooleanObjectType);
    EXPECT_EQ(prototype->structure()->classInfoForCells(), BooleanObject::info());
    EXPECT_EQ(static_cast<BooleanObject*>(prototype)->internalValue(), jsBoolean(false));
    EXPECT_EQ(prototype->getPrototypeDirect(), JSValue(realm->objectPrototype()));

    JSObject* constructor = realm->booleanConstructor();
    ASSERT_TRUE(constructor);
    unsigned attributes = 0;
    EXPECT_EQ(own(prototype, vm().propertyNames->constructor, attributes), JSValue(constructor));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(own(constructor, vm().propertyNames->prototype, attributes), JSValue(prototype));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    EXPECT_EQ(realm->booleanObjectStructure()->storedPrototype(), JSValue(prototype));
}

TEST_F(RealmClasses, BooleanConvertsWrapsAndUnwraps)
{
    JSGlobalObject* realm = globalObject();
    struct Case {
        JSValue argument;
        bool expected;
    } cases[] = { { jsNumber(0), false }, { jsNumber(2), true }, { JSValue(string("")), false }, { JSValue(string("x")), true }, { jsUndefined(), false } };
    for (const Case& test : cases) {
        HostFrame call(jsUndefined(), { test.argument });
        EXPECT_EQ(JSValue::decode(booleanConstructorCall(realm, call.frame())), jsBoolean(test.expected));
        JSValue wrapped = JSValue::decode(booleanConstructorConstruct(realm, call.frame()));
        ASSERT_TRUE(wrapped.isObject());
        EXPECT_EQ(asObject(wrapped)->type(), BooleanObjectType);
        HostFrame valueOf(wrapped, {});
        EXPECT_EQ(JSValue::decode(booleanProtoFuncValueOf(realm, valueOf.frame())), jsBoolean(test.expected));
    }
    HostFrame toString(jsBoolean(true), {});
    EXPECT_EQ(printed(JSValue::decode(booleanProtoFuncToString(realm, toString.frame()))), printed(JSValue(string("true"))));
    HostFrame wrongThis(jsNumber(1), {});
    EXPECT_TRUE(JSValue::decode(booleanProtoFuncValueOf(realm, wrongThis.frame())).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Boolean.prototype method called on a value that is not a boolean");
    vm().clearPendingException();
}

TEST_F(RealmClasses, TheDateConstructorHasLengthSevenAndAFixedPrototype)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* constructor = realm->dateConstructor();
    ASSERT_TRUE(constructor);
    JSObject* prototype = realm->datePrototype();
    ASSERT_TRUE(prototype);
    unsigned attributes = 0;
    EXPECT_EQ(own(constructor, vm().propertyNames->length, attributes), jsNumber(7));
    EXPECT_EQ(own(constructor, vm().propertyNames->prototype, attributes), JSValue(prototype));
    EXPECT_EQ(attributes, PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
    EXPECT_EQ(own(prototype, vm().propertyNames->constructor, attributes), JSValue(constructor));
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    EXPECT_EQ(realm->dateStructure()->classInfoForCells(), DateInstance::info());
    EXPECT_EQ(realm->dateStructure()->typeInfoType(), JSDateType);

    // Every entry says plainly that dates do not exist yet.
    JSValue getTime = own(prototype, name("getTime"), attributes);
    ASSERT_TRUE(getTime.isObject());
    EXPECT_EQ(attributes, PropertyAttribute::DontEnum);
    HostFrame frame(jsUndefined(), {});
    NativeFunction call = static_cast<JSFunction*>(asObject(getTime))->nativeExecutable()->function();
    EXPECT_TRUE(JSValue::decode(call(realm, frame.frame())).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Date.prototype methods are not implemented yet");
    vm().clearPendingException();
}

} // namespace
} // namespace ZVN
