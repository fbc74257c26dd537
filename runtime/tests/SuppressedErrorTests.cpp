#include "ObjectModelTestSupport.h"
#include "runtime/error/SuppressedError.h"
#include "runtime/object/PropertyTable.h"
#include "runtime/object/Symbol.h"

#include <vector>

namespace ZVN {

namespace {

class SuppressedErrorTest : public ObjectModelTest {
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

} // namespace ZVN
