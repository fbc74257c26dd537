#include "ConditionTestSupport.h"
#include "runtime/object/JSWrapperObject.h"

#include <string>

namespace ZVN {
namespace {

// What the host functions below saw.
std::string g_calls;
JSValue g_receivedThis;
JSValue g_receivedHint;
JSObject* g_builtinToString;

std::string text(JSValue value)
{
    if (!value.isString())
        return "(not a string)";
    CString utf8 = String(static_cast<JSString*>(value.asCell())->tryGetValueImpl()).utf8();
    return std::string(utf8.data(), utf8.length());
}

// Object.prototype.valueOf: the object itself.
EncodedJSValue builtinValueOf(JSGlobalObject*, CallFrame* callFrame)
{
    g_calls += "builtinValueOf ";
    return JSValue::encode(callFrame->thisValue());
}

EncodedJSValue ownToString(JSGlobalObject* globalObject, CallFrame*)
{
    g_calls += "ownToString ";
    return JSValue::encode(JSString::create(globalObject->vm(), String("own")));
}

EncodedJSValue valueOfGivesObject(JSGlobalObject* globalObject, CallFrame*)
{
    g_calls += "valueOf ";
    return JSValue::encode(globalObject->objectPrototype());
}

EncodedJSValue valueOfGivesFive(JSGlobalObject*, CallFrame*)
{
    g_calls += "valueOf ";
    return JSValue::encode(jsNumber(5));
}

EncodedJSValue toStringGivesText(JSGlobalObject* globalObject, CallFrame*)
{
    g_calls += "toString ";
    return JSValue::encode(JSString::create(globalObject->vm(), String("text")));
}

EncodedJSValue recordsHint(JSGlobalObject*, CallFrame* callFrame)
{
    g_receivedThis = callFrame->thisValue();
    g_receivedHint = callFrame->argument(0);
    return JSValue::encode(jsNumber(42));
}

EncodedJSValue givesObject(JSGlobalObject* globalObject, CallFrame*)
{
    return JSValue::encode(globalObject->objectPrototype());
}

class ObjectToPrimitiveTest : public ConditionTest {
protected:
    void SetUp() override
    {
        ConditionTest::SetUp();
        g_calls.clear();
        // A realm of its own whose Object.prototype has its built-in methods.
        realm = realmKeptForTheTest();
        JSObject* valueOf = hostFunction(realm, builtinValueOf, "valueOf");
        // The realm's own toString, which its Object.prototype set-up made.
        g_builtinToString = realm->objectProtoToStringFunction();
        realm->objectPrototype()->putDirect(vm(), vm().propertyNames->valueOf, valueOf, PropertyAttribute::DontEnum);
        realm->objectPrototype()->putDirect(vm(), vm().propertyNames->toString, g_builtinToString, PropertyAttribute::DontEnum);
        realm->setObjectProtoValueOfFunction(valueOf);
    }

    JSObject* plain() { return finalObject(realm->objectPrototype()); }
    // A second object of the same structure.
    static JSObject* sibling(JSObject* object) { return JSObject::create(vm(), object->structure()); }
    JSObject* function(NativeFunction native) { return hostFunction(realm, native); }
    void define(JSObject* object, const Identifier& key, JSValue value) { object->putDirect(vm(), key, value, 0); }

    JSGlobalObject* realm { nullptr };
};

TEST_F(ObjectToPrimitiveTest, PlainObjectsAnswerTheCachedStringAfterTheFirstConversion)
{
    JSObject* first = plain();
    JSValue result = first->toPrimitive(realm, NoPreference);
    EXPECT_EQ(text(result), "[object Object]");
    EXPECT_EQ(g_calls, "") << "the built-in valueOf is skipped without a call";

    g_calls.clear();
    JSObject* second = sibling(first);
    EXPECT_EQ(text(second->toPrimitive(realm, NoPreference)), "[object Object]");
    EXPECT_EQ(text(JSValue(second->toString(realm))), "[object Object]");
    EXPECT_EQ(text(second->toPrimitive(realm, PreferNumber)), "[object Object]");
    EXPECT_EQ(g_calls, "");
    EXPECT_EQ(first->structure()->rareData()->objectConversionState(), StructureRareData::objectConversionYes);
    EXPECT_EQ(tryCachedObjectToString(first->structure(), vm()), second->toString(realm));

    // An own toString makes a new structure, which converts by the method.
    define(second, vm().propertyNames->toString, function(ownToString));
    EXPECT_EQ(text(JSValue(second->toString(realm))), "own");
    EXPECT_EQ(g_calls, "ownToString ");

    // A new toString on the prototype clears the cached entries.
    g_calls.clear();
    realm->objectPrototype()->putDirect(vm(), vm().propertyNames->toString, function(ownToString), 0);
    EXPECT_EQ(tryCachedObjectToString(first->structure(), vm()), nullptr);
    EXPECT_EQ(text(JSValue(first->toString(realm))), "own");
    EXPECT_EQ(g_calls, "ownToString ");
}

TEST_F(ObjectToPrimitiveTest, ValueToStringTakesTheCachedAnswerFirst)
{
    JSObject* first = plain();
    EXPECT_EQ(text(first->toPrimitive(realm, NoPreference)), "[object Object]");
    JSString* cached = tryCachedObjectToString(first->structure(), vm());
    ASSERT_TRUE(cached);

    // The very cell the structure keeps, for any value of that structure.
    g_calls.clear();
    EXPECT_EQ(JSValue(sibling(first)).toString(realm), cached);
    EXPECT_TRUE(JSValue(first).toKTLString(realm) == String::fromUTF8("[object Object]"));
    EXPECT_EQ(g_calls, "");

    // Without a cached answer the ordinary conversion runs.
    JSObject* own = plain();
    define(own, vm().propertyNames->toString, function(ownToString));
    EXPECT_EQ(text(JSValue(JSValue(own).toString(realm))), "own");
    EXPECT_EQ(g_calls, "ownToString ");
}

TEST_F(ObjectToPrimitiveTest, HintsChooseTheOrderOfValueOfAndToString)
{
    JSObject* object = plain();
    define(object, vm().propertyNames->valueOf, function(valueOfGivesFive));
    define(object, vm().propertyNames->toString, function(toStringGivesText));
    struct Case {
        PreferredPrimitiveType hint;
        const char* calls;
        JSValue result;
    };
    for (const Case& row : { Case { NoPreference, "valueOf ", jsNumber(5) }, Case { PreferNumber, "valueOf ", jsNumber(5) }, Case { PreferString, "toString ", JSValue() } }) {
        g_calls.clear();
        JSValue result = object->toPrimitive(realm, row.hint);
        EXPECT_EQ(g_calls, row.calls) << row.hint;
        if (row.result) {
            EXPECT_EQ(result, row.result);
        } else {
            EXPECT_EQ(text(result), "text");
        }
    }
}

TEST_F(ObjectToPrimitiveTest, SymbolToPrimitiveGetsTheHintAndTheObject)
{
    JSObject* object = plain();
    define(object, vm().propertyNames->symbolToPrimitive, function(recordsHint));
    const char* names[] = { "default", "number", "string" };
    for (unsigned hint = 0; hint < 3; ++hint) {
        g_receivedThis = JSValue();
        EXPECT_EQ(object->toPrimitive(realm, static_cast<PreferredPrimitiveType>(hint)), jsNumber(42));
        EXPECT_EQ(g_receivedThis, JSValue(object));
        EXPECT_EQ(text(g_receivedHint), names[hint]);
    }

    // Undefined or null falls through to the ordinary algorithm.
    for (JSValue absent : { jsUndefined(), jsNull() }) {
        JSObject* other = plain();
        define(other, vm().propertyNames->symbolToPrimitive, absent);
        define(other, vm().propertyNames->valueOf, function(valueOfGivesFive));
        EXPECT_EQ(other->toPrimitive(realm, PreferNumber), jsNumber(5));
    }
}

TEST_F(ObjectToPrimitiveTest, ConversionFailuresThrowTheirMessages)
{
    struct Case {
        const char* what;
        JSObject* object;
        const char* message;
    };
    JSObject* numberMethod = plain();
    define(numberMethod, vm().propertyNames->symbolToPrimitive, jsNumber(3));
    JSObject* objectResult = plain();
    define(objectResult, vm().propertyNames->symbolToPrimitive, function(givesObject));
    JSObject* noDefault = plain();
    define(noDefault, vm().propertyNames->valueOf, function(valueOfGivesObject));
    define(noDefault, vm().propertyNames->toString, jsNumber(1));
    for (const Case& row : { Case { "number as Symbol.toPrimitive", numberMethod, "Symbol.toPrimitive is not a function, undefined, or null" },
             Case { "object from Symbol.toPrimitive", objectResult, "Symbol.toPrimitive returned an object" },
             Case { "valueOf object, toString not callable", noDefault, "No default value" } }) {
        EXPECT_EQ(row.object->toPrimitive(realm, NoPreference), JSValue()) << row.what;
        EXPECT_EQ(exceptionMessage(), row.message) << row.what;
        vm().clearPendingException();
        EXPECT_EQ(row.object->toString(realm), nullptr) << row.what;
        EXPECT_EQ(exceptionMessage(), row.message) << row.what;
        vm().clearPendingException();
    }
}

} // namespace
} // namespace ZVN
