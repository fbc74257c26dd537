#include "NativeCallSupport.h"
#include "interpreter/CallFrame.h"
#include "runtime/error/ErrorConstructors.h"
#include "runtime/error/SuppressedError.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/Symbol.h"
#include "runtime/options/Options.h"

#include <vector>

namespace ZVN {

namespace {

class SuppressedErrorTest : public NativeCallTest {
protected:
    static ErrorInstance* make(JSValue error, JSValue suppressed, JSValue message)
    {
        return createSuppressedError(globalObject(), vm(), globalObject()->errorStructure(), error, suppressed, message, nullptr, 0, false);
    }
    struct Property {
        std::string name;
        unsigned attributes;
        JSValue value;
    };
    static std::vector<Property> ownProperties(JSObject* object)
    {
        std::vector<Property> result;
        for (const PropertyMapEntry& entry : object->structure()->getPropertiesConcurrently()) {
            CString name = String(entry.key).utf8();
            result.push_back({ std::string(name.data(), name.length()), entry.attributes, object->getDirect(entry.offset) });
        }
        return result;
    }
    static std::string text(JSValue value)
    {
        CString bytes = asString(value)->value(globalObject()).utf8();
        return std::string(bytes.data(), bytes.length());
    }
};

} // namespace

TEST_F(SuppressedErrorTest, PropertiesInOrderNoneEnumerable)
{
    JSObject* thrown = plainObject(jsNull());
    ErrorInstance* error = make(thrown, jsNumber(5), string("boom"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorType(), ErrorType::SuppressedError);
    EXPECT_EQ(static_cast<unsigned>(ErrorType::SuppressedError), 8u);
    EXPECT_EQ(error->structure()->prototypeForObject(error), globalObject()->errorStructure()->storedPrototype());
    std::vector<Property> properties = ownProperties(error);
    ASSERT_EQ(properties.size(), 3u);
    EXPECT_EQ(properties[0].name, "message");
    EXPECT_EQ(text(properties[0].value), "boom");
    EXPECT_EQ(properties[1].name, "error");
    EXPECT_EQ(properties[1].value, JSValue(thrown));
    EXPECT_EQ(properties[2].name, "suppressed");
    EXPECT_EQ(properties[2].value, jsNumber(5));
    for (const Property& property : properties)
        EXPECT_EQ(property.attributes, 0x04u) << property.name;
}

TEST_F(SuppressedErrorTest, MessageConversions)
{
    // Undefined leaves no message; one argument leaves "suppressed" undefined.
    std::vector<Property> none = ownProperties(make(jsNumber(1), jsUndefined(), jsUndefined()));
    ASSERT_EQ(none.size(), 2u);
    EXPECT_EQ(none[0].name, "error");
    EXPECT_EQ(none[1].value, jsUndefined());

    struct Case {
        JSValue message;
        const char* expected;
    };
    const Case cases[] = {
        { string(""), "" },
        { jsNumber(42), "42" },
        { jsNull(), "null" },
        { jsBoolean(true), "true" },
        { JSRopeString::create(vm(), string("ro"), string("pe")), "rope" },
    };
    for (const Case& c : cases) {
        std::vector<Property> properties = ownProperties(make(jsUndefined(), jsUndefined(), c.message));
        ASSERT_EQ(properties.size(), 3u);
        EXPECT_EQ(properties[0].name, "message");
        EXPECT_EQ(text(properties[0].value), c.expected);
    }
}

TEST_F(SuppressedErrorTest, SymbolMessageThrowsAndMakesNoObject)
{
    EXPECT_FALSE(make(jsUndefined(), jsUndefined(), JSValue(Symbol::create(vm()))));
    EXPECT_EQ(exceptionMessage(), "Cannot convert a symbol to a string");
    vm().clearPendingException();
}

// The constructor's host entries, through a frame of callee, this (new.target
// for construct) and the three arguments.
class SuppressedErrorEntryTest : public SuppressedErrorTest {
protected:
    static JSObject* constructor() { return globalObject()->errorConstructor(ErrorType::SuppressedError); }
};

TEST_F(SuppressedErrorEntryTest, CallAndConstructMakeTheSameObject)
{
    JSObject* thrown = plainObject(jsNull());
    JSValue suppressed = string("earlier");
    struct Case {
        const char* label;
        bool construct;
    };
    for (Case c : { Case { "call", false }, Case { "construct", true } }) {
        SCOPED_TRACE(c.label);
        JSValue result = c.construct ? callNative(constructSuppressedErrorConstructor, constructor(), JSValue(constructor()), { thrown, suppressed, jsNumber(5) })
                                     : callNative(callSuppressedErrorConstructor, constructor(), jsUndefined(), { thrown, suppressed, jsNumber(5) });
        ASSERT_TRUE(result.isObject());
        auto* error = jsDynamicCast<ErrorInstance>(result.asCell());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->getPrototypeDirect(), JSValue(globalObject()->nativeErrorClass(ErrorType::SuppressedError).prototype(globalObject())));
        std::vector<Property> properties = ownProperties(error);
        ASSERT_EQ(properties.size(), 3u);
        EXPECT_EQ(text(properties[0].value), "5");
        EXPECT_EQ(properties[1].name, "error");
        EXPECT_EQ(properties[1].value, JSValue(thrown));
        EXPECT_EQ(properties[2].name, "suppressed");
        EXPECT_EQ(properties[2].value, suppressed);
        for (const Property& property : properties)
            EXPECT_EQ(property.attributes, 0x04u) << property.name;
    }
    // Missing arguments are undefined and leave no message.
    std::vector<Property> bare = ownProperties(asObject(callNative(callSuppressedErrorConstructor, constructor(), jsUndefined(), {})));
    ASSERT_EQ(bare.size(), 2u);
    EXPECT_EQ(bare[0].value, jsUndefined());
}

TEST_F(SuppressedErrorEntryTest, ANewTargetFromAnotherRealmMakesThatRealmsClassFirst)
{
    // Without the option the set-up leaves the class unmade.
    bool saved = Options::useExplicitResourceManagement();
    Options::useExplicitResourceManagement() = false;
    JSGlobalObject* other = JSGlobalObject::create(vm());
    Options::useExplicitResourceManagement() = saved;
    EXPECT_FALSE(other->nativeErrorClass(ErrorType::SuppressedError).structureProperty().isInitialized());
    // Any constructor of the other realm stands for a subclass there: its
    // "prototype" becomes the instance's prototype.
    JSObject* foreignConstructor = other->errorConstructor(ErrorType::TypeError);
    JSValue result = callNative(constructSuppressedErrorConstructor, constructor(), JSValue(foreignConstructor), { jsNumber(1), jsNumber(2) });
    ASSERT_TRUE(result.isObject());
    EXPECT_TRUE(other->nativeErrorClass(ErrorType::SuppressedError).structureProperty().isInitialized());
    EXPECT_EQ(asObject(result)->getPrototypeDirect(), JSValue(other->nativeErrorClass(ErrorType::TypeError).prototype(other)));
    EXPECT_EQ(asObject(result)->structure()->realm(), other);
}

TEST_F(SuppressedErrorEntryTest, AThrowingMessageMakesNoObject)
{
    for (NativeFunction entry : { callSuppressedErrorConstructor, constructSuppressedErrorConstructor }) {
        JSValue result = callNative(entry, constructor(), JSValue(constructor()), { jsUndefined(), jsUndefined(), JSValue(Symbol::create(vm())) });
        EXPECT_TRUE(result.isEmpty());
        EXPECT_EQ(exceptionMessage(), "Cannot convert a symbol to a string");
        vm().clearPendingException();
    }
}

} // namespace ZVN
