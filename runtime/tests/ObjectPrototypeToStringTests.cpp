#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/array/JSArray.h"
#include "runtime/function/GetterSetter.h"
#include "runtime/function/JSFunction.h"
#include "runtime/object/ObjectPrototypeToString.h"
#include "runtime/object/PropertyAttribute.h"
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
