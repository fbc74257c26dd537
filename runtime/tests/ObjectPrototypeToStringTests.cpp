#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/ObjectPrototypeToString.h"
#include "runtime/object/PropertyAttribute.h"
#include "runtime/object/PropertyDescriptor.h"
#include "runtime/object/PropertySlot.h"
#include "runtime/vm/SmallStrings.h"

namespace ZVN {

class ObjectPrototypeToStringTest : public FunctionTest {
protected:
    static std::string text(JSValue value)
    {
        EXPECT_TRUE(value.isString());
        CString utf8 = asString(value)->value(globalObject()).utf8();
        return std::string(utf8.data(), utf8.length());
    }
};

TEST_F(ObjectPrototypeToStringTest, BuiltinTags)
{
    struct Case {
        const char* label;
        JSValue thisValue;
        const char* expected;
    };
    JSFunction* function = JSFunction::create(vm(), globalObject(), 0, String("f"_s), [](JSGlobalObject*, CallFrame*) { return JSValue::encode(jsUndefined()); });
    const Case cases[] = {
        { "undefined", jsUndefined(), "[object Undefined]" },
        { "null", jsNull(), "[object Null]" },
        { "realm", globalObject(), "[object Undefined]" },
        { "number", jsNumber(1), "[object Number]" },
        { "boolean", jsBoolean(true), "[object Boolean]" },
        { "empty string", JSValue(string("")), "[object String]" },
        { "array", constructEmptyArray(globalObject()), "[object Array]" },
        { "function", function, "[object Function]" },
        { "plain object", JSObject::create(vm(), globalObject()->plainObjectStructure()), "[object Object]" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(text(objectPrototypeToString(globalObject(), c.thisValue)), c.expected);
    }
}

TEST_F(ObjectPrototypeToStringTest, UndefinedAndNullAreTheVMsCells)
{
    // The VM's own cells: nothing is made for them.
    JSValue undefinedResult = objectPrototypeToString(globalObject(), jsUndefined());
    JSValue nullResult = objectPrototypeToString(globalObject(), jsNull());
    EXPECT_EQ(undefinedResult, JSValue(vm().smallStrings.namedString(SmallStrings::ObjectUndefined)));
    EXPECT_EQ(nullResult, JSValue(vm().smallStrings.namedString(SmallStrings::ObjectNull)));
}

TEST_F(ObjectPrototypeToStringTest, TagsAreCachedPerStructureUntilThePrototypeChanges)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* prototype = JSObject::create(vm(), realm->plainObjectStructure());
    prototype->markAsPrototype(vm());
    Structure* structure = JSObject::createStructure(vm(), realm, prototype);
    JSObject* first = JSObject::create(vm(), structure);
    JSObject* second = JSObject::create(vm(), structure);
    JSValue firstPlain = objectPrototypeToString(realm, first);
    EXPECT_EQ(text(firstPlain), "[object Object]");
    EXPECT_EQ(objectPrototypeToString(realm, second), firstPlain);

    // A tag added afterwards changes the answer for both, whatever was
    // cached for their structure.
    prototype->putDirect(vm(), vm().propertyNames->symbolToStringTag, JSValue(string("Thing")));
    EXPECT_EQ(text(objectPrototypeToString(realm, first)), "[object Thing]");
    EXPECT_EQ(text(objectPrototypeToString(realm, second)), "[object Thing]");

    prototype->putDirect(vm(), vm().propertyNames->symbolToStringTag, JSValue(string("Other")));
    EXPECT_EQ(text(objectPrototypeToString(realm, first)), "[object Other]");
    EXPECT_EQ(text(objectPrototypeToString(realm, second)), "[object Other]");

    // Non-string tags are ignored; the empty string is a tag.
    prototype->putDirect(vm(), vm().propertyNames->symbolToStringTag, jsNumber(5));
    EXPECT_EQ(text(objectPrototypeToString(realm, first)), "[object Object]");
    prototype->putDirect(vm(), vm().propertyNames->symbolToStringTag, JSValue(string("")));
    EXPECT_EQ(text(objectPrototypeToString(realm, first)), "[object ]");
}

static unsigned tagGetterCalls;
static JSValue tagGetterThis;
static EncodedJSValue tagGetter(JSGlobalObject* globalObject, CallFrame* callFrame)
{
    ++tagGetterCalls;
    tagGetterThis = callFrame->thisValue();
    return JSValue::encode(JSString::create(globalObject->vm(), String("Got"_s)));
}

TEST_F(ObjectPrototypeToStringTest, AGetterTagIsCalledEveryTimeWithTheObject)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* prototype = JSObject::create(vm(), realm->plainObjectStructure());
    GetterSetter* accessor = GetterSetter::create(vm(), realm, JSFunction::create(vm(), realm, 0, String("get"_s), tagGetter), nullptr);
    prototype->putDirectAccessor(realm, vm().propertyNames->symbolToStringTag, accessor, PropertyAttribute::Accessor);
    JSObject* object = JSObject::create(vm(), JSObject::createStructure(vm(), realm, prototype));
    tagGetterCalls = 0;
    EXPECT_EQ(text(objectPrototypeToString(realm, object)), "[object Got]");
    EXPECT_EQ(text(objectPrototypeToString(realm, object)), "[object Got]");
    EXPECT_EQ(tagGetterCalls, 2u);
    EXPECT_EQ(tagGetterThis, JSValue(object));
}

// A tag found on the prototype chain is cached as the whole result, behind
// the facts that keep it true: the holder's value stays, and no object
// before the holder gains the tag. Each change below must reach both
// objects of the shape. A value written over once is not assumed again, so
// after the first change only the answers are compared.
TEST_F(ObjectPrototypeToStringTest, ACustomTagIsCachedUntilTheChainChanges)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    const Identifier& tagKey = vm().propertyNames->symbolToStringTag;
    JSObject* top = JSObject::create(vm(), realm->plainObjectStructure());
    top->markAsPrototype(vm());
    JSObject* middle = JSObject::create(vm(), JSObject::createStructure(vm(), realm, top));
    middle->markAsPrototype(vm());
    Structure* structure = JSObject::createStructure(vm(), realm, middle);
    JSObject* first = JSObject::create(vm(), structure);
    JSObject* second = JSObject::create(vm(), structure);
    auto put = [&](JSObject* object, JSValue value) {
        PutPropertySlot slot(JSValue(object), true);
        EXPECT_TRUE(object->methodTable()->put(object, realm, tagKey, value, slot));
        EXPECT_FALSE(vm().exception());
    };
    auto expectShared = [&](const char* expected) {
        EXPECT_EQ(text(objectPrototypeToString(realm, first)), expected);
        EXPECT_EQ(text(objectPrototypeToString(realm, second)), expected);
        EXPECT_EQ(first->structure(), structure);
    };

    // The first answer is cached: both objects get the identical cell.
    put(top, JSValue(string("Thing")));
    JSValue answer = objectPrototypeToString(realm, first);
    EXPECT_EQ(text(answer), "[object Thing]");
    EXPECT_EQ(objectPrototypeToString(realm, second), answer);
    EXPECT_EQ(objectPrototypeToString(realm, first), answer);
    // A write of the holder's value.
    put(top, JSValue(string("Other")));
    expectShared("[object Other]");
    // The tag appearing before the holder.
    put(middle, JSValue(string("Middle")));
    expectShared("[object Middle]");
    put(middle, jsNumber(5));
    expectShared("[object Object]");
    put(middle, JSValue(string("Again")));
    expectShared("[object Again]");

    // A getter replacing the cached data tag is called on every request.
    PropertyDescriptor descriptor;
    descriptor.setGetter(JSFunction::create(vm(), realm, 0, String("get"_s), tagGetter));
    EXPECT_TRUE(JSObject::defineOwnProperty(middle, realm, tagKey, descriptor, true));
    tagGetterCalls = 0;
    tagGetterThis = JSValue();
    EXPECT_EQ(text(objectPrototypeToString(realm, first)), "[object Got]");
    EXPECT_EQ(text(objectPrototypeToString(realm, second)), "[object Got]");
    EXPECT_EQ(tagGetterCalls, 2u);
    EXPECT_EQ(tagGetterThis, JSValue(second));
}

// Object.prototype's set-up is its first reader.
TEST_F(ObjectPrototypeToStringTest, TheRealmMakesItsFunctionOnFirstUse)
{
    JSGlobalObject* realm = JSGlobalObject::create(vm());
    JSObject* function = realm->objectProtoToStringFunctionIfMade();
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(realm->objectProtoToStringFunction(), function);
    EXPECT_EQ(realm->objectPrototype()->getDirect(vm(), vm().propertyNames->toString), JSValue(function));
}

} // namespace ZVN
