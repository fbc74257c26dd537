#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/ToPropertyDescriptor.h"

#include <new>
#include <vector>

namespace ZVN {

class ToPropertyDescriptorTest : public FunctionTest {
protected:
    // A plain final object's structure, the kind the fast path reads.
    static Structure* finalObjectStructure(JSGlobalObject* realm)
    {
        return Structure::create(vm(), realm, realm->objectPrototype(), TypeInfo(FinalObjectType), JSObject::info(), NonArray, 6);
    }
    // A plain object's structure that is not a final object's: the
    // conversion's fast path does not take it.
    static Structure* nonFinalObjectStructure(JSGlobalObject* realm)
    {
        return Structure::create(vm(), realm, realm->objectPrototype(), TypeInfo(ObjectType), JSObject::info(), NonArray, 6);
    }
    static JSObject* plain() { return JSObject::create(vm(), globalObject()->plainObjectStructure()); }
    static JSObject* function()
    {
        return JSFunction::create(vm(), globalObject(), 0, String("f"_s), [](JSGlobalObject*, CallFrame*) { return JSValue::encode(jsUndefined()); });
    }
    static JSObject* descriptorObject(std::initializer_list<std::pair<const char*, JSValue>> fields)
    {
        JSObject* object = plain();
        for (const auto& [key, value] : fields)
            object->putDirect(vm(), name(key), value);
        return object;
    }
    static JSValue callDefineProperty(std::vector<JSValue> arguments)
    {
        std::vector<uint64_t> registers(CallFrame::firstArgumentSlot + arguments.size() + 1);
        registers[CallFrame::argumentCountIncludingThisSlot] = arguments.size() + 1;
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(jsUndefined());
        for (size_t i = 0; i < arguments.size(); ++i)
            registers[CallFrame::firstArgumentSlot + i] = JSValue::encode(arguments[i]);
        return JSValue::decode(objectConstructorDefineProperty(globalObject(), CallFrame::fromRegisters(registers.data())));
    }
};

TEST_F(ToPropertyDescriptorTest, FieldsAndTheirErrors)
{
    struct Case {
        const char* label;
        JSValue descriptor;
        const char* message;
    };
    JSObject* getter = function();
    const Case cases[] = {
        { "not an object", jsNumber(1), "Property description must be an object." },
        { "get: 1", descriptorObject({ { "get", jsNumber(1) } }), "Getter must be a function." },
        { "set: null", descriptorObject({ { "set", jsNull() } }), "Setter must be a function." },
        { "get and value", descriptorObject({ { "get", getter }, { "value", jsNumber(1) } }), "Invalid property.  'value' present on property with getter or setter." },
        { "get and writable", descriptorObject({ { "get", getter }, { "writable", jsBoolean(false) } }), "Invalid property.  'writable' present on property with getter or setter." },
        { "set undefined, writable", descriptorObject({ { "set", jsUndefined() }, { "writable", jsBoolean(true) } }), "Invalid property.  'writable' present on property with getter or setter." },
        { "get undefined", descriptorObject({ { "get", jsUndefined() } }), "" },
        { "enumerable undefined", descriptorObject({ { "enumerable", jsUndefined() } }), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        vm().clearPendingException();
        PropertyDescriptor descriptor;
        bool usedFastPath = false;
        bool result = toPropertyDescriptor(globalObject(), c.descriptor, descriptor, usedFastPath);
        EXPECT_EQ(result, !*c.message);
        EXPECT_EQ(exceptionMessage(), c.message);
    }
    vm().clearPendingException();

    PropertyDescriptor accessor;
    bool usedFastPath = false;
    ASSERT_TRUE(toPropertyDescriptor(globalObject(), descriptorObject({ { "get", jsUndefined() } }), accessor, usedFastPath));
    EXPECT_TRUE(accessor.isAccessorDescriptor());
    EXPECT_TRUE(accessor.getter().isUndefined());
    EXPECT_TRUE(accessor.attributes() & PropertyAttribute::Accessor);

    PropertyDescriptor present;
    ASSERT_TRUE(toPropertyDescriptor(globalObject(), descriptorObject({ { "enumerable", jsUndefined() } }), present, usedFastPath));
    EXPECT_TRUE(present.enumerablePresent());
    EXPECT_FALSE(present.enumerable());
    EXPECT_FALSE(present.configurablePresent());
    EXPECT_FALSE(present.value());
}

TEST_F(ToPropertyDescriptorTest, InheritedFieldsCount)
{
    JSObject* prototype = descriptorObject({ { "enumerable", jsBoolean(true) }, { "value", jsNumber(4) } });
    JSObject* object = plainObject(prototype);
    object->putDirect(vm(), name("configurable"), jsBoolean(true));
    PropertyDescriptor descriptor;
    bool usedFastPath = false;
    ASSERT_TRUE(toPropertyDescriptor(globalObject(), object, descriptor, usedFastPath));
    EXPECT_FALSE(usedFastPath);
    EXPECT_TRUE(descriptor.enumerable());
    EXPECT_TRUE(descriptor.configurable());
    EXPECT_EQ(descriptor.value(), jsNumber(4));
    EXPECT_FALSE(descriptor.writablePresent());
}

TEST_F(ToPropertyDescriptorTest, FastPathGivesTheSlowPathsResult)
{
    // A fresh realm's names set is clear; the first conversion arms it, since
    // Object.prototype has none of the names.
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    ASSERT_EQ(realm->propertyDescriptorWatchpointSet().state(), ClearWatchpoint);
    JSObject* getter = function();
    const std::vector<std::vector<std::pair<const char*, JSValue>>> shapes = {
        { { "value", jsNumber(1) } },
        { { "writable", jsNumber(0) }, { "enumerable", JSValue(string("x")) }, { "configurable", jsBoolean(true) } },
        { { "set", jsUndefined() }, { "get", getter }, { "other", jsNumber(3) } },
        {},
    };
    for (const auto& fields : shapes) {
        JSObject* fast = JSObject::create(vm(), finalObjectStructure(realm));
        JSObject* slow = JSObject::create(vm(), nonFinalObjectStructure(globalObject()));
        for (const auto& [key, value] : fields) {
            fast->putDirect(vm(), name(key), value);
            slow->putDirect(vm(), name(key), value);
        }
        PropertyDescriptor fromFast;
        PropertyDescriptor fromSlow;
        bool fastUsed = false;
        bool slowUsed = false;
        ASSERT_TRUE(toPropertyDescriptor(realm, fast, fromFast, fastUsed));
        ASSERT_TRUE(toPropertyDescriptor(globalObject(), slow, fromSlow, slowUsed));
        EXPECT_TRUE(fastUsed);
        EXPECT_FALSE(slowUsed);
        EXPECT_EQ(fromFast.value(), fromSlow.value());
        EXPECT_EQ(fromFast.getter(), fromSlow.getter());
        EXPECT_EQ(fromFast.setter(), fromSlow.setter());
        EXPECT_EQ(fromFast.attributes(), fromSlow.attributes());
        EXPECT_EQ(fromFast.presentBits(), fromSlow.presentBits());
    }
    EXPECT_EQ(realm->propertyDescriptorWatchpointSet().state(), IsWatched);

    // Not a plain object, or another prototype: the slow path.
    bool usedFastPath = false;
    PropertyDescriptor fromArray;
    JSArray* array = constructEmptyArray(realm);
    ASSERT_TRUE(toPropertyDescriptor(realm, array, fromArray, usedFastPath));
    EXPECT_FALSE(usedFastPath);
    JSObject* other = JSObject::create(vm(), JSObject::createStructure(vm(), realm, plain()));
    PropertyDescriptor fromOther;
    ASSERT_TRUE(toPropertyDescriptor(realm, other, fromOther, usedFastPath));
    EXPECT_FALSE(usedFastPath);

    // An invalidated set turns the fast path off.
    realm->propertyDescriptorWatchpointSet().invalidateWithoutFiring();
    PropertyDescriptor afterInvalidation;
    ASSERT_TRUE(toPropertyDescriptor(realm, JSObject::create(vm(), finalObjectStructure(realm)), afterInvalidation, usedFastPath));
    EXPECT_FALSE(usedFastPath);
}

TEST_F(ToPropertyDescriptorTest, DefinePropertyChecksTheTargetFirst)
{
    static unsigned conversions;
    conversions = 0;
    JSObject* key = plain();
    key->putDirect(vm(), name("toString"), JSFunction::create(vm(), globalObject(), 0, String("toString"_s), [](JSGlobalObject* globalObject, CallFrame*) {
        ++conversions;
        return JSValue::encode(JSString::create(globalObject->vm(), String("k"_s)));
    }));
    EXPECT_TRUE(callDefineProperty({ jsNumber(1), key, plain() }).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Properties can only be defined on Objects.");
    EXPECT_EQ(conversions, 0u);
    vm().clearPendingException();
    EXPECT_TRUE(callDefineProperty({}).isEmpty());
    EXPECT_EQ(exceptionMessage(), "Properties can only be defined on Objects.");
    vm().clearPendingException();

    JSObject* target = plain();
    EXPECT_TRUE(callDefineProperty({ target, key }).isEmpty());
    EXPECT_EQ(conversions, 1u);
    EXPECT_EQ(exceptionMessage(), "Property description must be an object.");
    vm().clearPendingException();

    EXPECT_EQ(callDefineProperty({ target, key, descriptorObject({ { "value", jsNumber(5) } }) }), JSValue(target));
    unsigned attributes = 0;
    EXPECT_EQ(target->getDirect(vm(), name("k"), attributes), jsNumber(5));
    EXPECT_EQ(attributes & (PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete),
        PropertyAttribute::ReadOnly | PropertyAttribute::DontEnum | PropertyAttribute::DontDelete);
}

TEST_F(ToPropertyDescriptorTest, AnInheritedEnumerableFlagMakesDefinedPropertiesEnumerable)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    realm->objectPrototype()->putDirect(vm(), name("enumerable"), jsBoolean(true));
    JSObject* target = JSObject::create(vm(), realm->plainObjectStructure());
    JSObject* descriptor = JSObject::create(vm(), realm->plainObjectStructure());
    descriptor->putDirect(vm(), name("value"), jsNumber(1));
    PropertyDescriptor record;
    bool usedFastPath = false;
    ASSERT_TRUE(toPropertyDescriptor(realm, descriptor, record, usedFastPath));
    EXPECT_FALSE(usedFastPath);
    EXPECT_TRUE(record.enumerable());
    ASSERT_TRUE(target->methodTable()->defineOwnProperty(target, realm, name("x"), record, true));
    unsigned attributes = 0;
    target->getDirect(vm(), name("x"), attributes);
    EXPECT_FALSE(attributes & PropertyAttribute::DontEnum);
}

} // namespace ZVN
