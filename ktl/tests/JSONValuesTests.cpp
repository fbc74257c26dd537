#include "ktl/json/JSONValues.h"

#include "ktl/print/StringPrintStream.h"
#include "ktl/text/StringBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <string>

using namespace KTL::JSONImpl;

namespace {

std::string narrowText(const String& string)
{
    std::string text;
    StringView view(string);
    for (unsigned i = 0; i < view.length(); ++i)
        text += static_cast<char>(view[i]);
    return text;
}

String jsonLatin1(const std::string& text)
{
    return String(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

String jsonUTF16(const std::u16string& text)
{
    return String(std::span<const UChar>(reinterpret_cast<const UChar*>(text.data()), text.size()));
}

RefPtr<Value> parse8(const std::string& text, bool allowTrailingComma = false)
{
    return Value::parse(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()), allowTrailingComma);
}

RefPtr<Value> parse16(const std::string& text, bool allowTrailingComma = false)
{
    std::u16string wide(text.begin(), text.end());
    return Value::parse(std::span<const UChar>(reinterpret_cast<const UChar*>(wide.data()), wide.size()), allowTrailingComma);
}

// Parses in both widths; both must agree. Returns the written form, or
// "<rejected>".
std::string roundTrip(const std::string& text, bool allowTrailingComma = false)
{
    RefPtr<Value> value8 = parse8(text, allowTrailingComma);
    RefPtr<Value> value16 = parse16(text, allowTrailingComma);
    std::string result8 = value8 ? narrowText(value8->toJSONString()) : "<rejected>";
    std::string result16 = value16 ? narrowText(value16->toJSONString()) : "<rejected>";
    EXPECT_EQ(result8, result16) << text;
    return result8;
}

std::string written(const Value& value)
{
    return narrowText(value.toJSONString());
}

} // namespace

TEST(JSONValuesTest, AcceptedTextsAndTheirWrittenForm)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        { "null", "null" },
        { " \t\r\ntrue\n ", "true" },
        { "false", "false" },
        { "0", "0" },
        { "-0", "0" },
        { "123.5", "123.5" },
        { "-1.5e3", "-1500" },
        { "1E+2", "100" },
        { "2e-7", "2e-7" },
        { "1e21", "1e+21" },
        { "0.000001", "0.000001" },
        { "100000000000000000000", "100000000000000000000" },
        { "1e400", "null" },
        { "\"\"", "\"\"" },
        { "\"a\\\"b\"", "\"a\\\"b\"" },
        { "[]", "[]" },
        { "[ 1 , [ ] , { } ]", "[1,[],{}]" },
        { "{}", "{}" },
        { "{ \"b\" : 1 , \"a\" : [ true , null ] }", "{\"b\":1,\"a\":[true,null]}" },
        { "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}" },
        { "[true,false]", "[true,false]" },
    };
    for (auto& testCase : cases)
        EXPECT_EQ(roundTrip(testCase.text), testCase.expected) << testCase.text;
}

TEST(JSONValuesTest, RejectedTexts)
{
    const char* cases[] = {
        "",
        " \t\n\r",
        "\f1",
        "\v1",
        "1\f",
        "1 2",
        "01",
        "1.",
        ".5",
        "+1",
        "1e",
        "1e+",
        "-",
        "--1",
        "[01]",
        "tru",
        "truex",
        "nul",
        "True",
        "[1 2]",
        "[1,,2]",
        "[",
        "[1",
        "{",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\" 1}",
        "{a:1}",
        "{1:1}",
        "{\"a\":1 \"b\":2}",
        "\"abc",
        "\"a\\q\"",
        "\"a\\",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\x4\"",
        "\"\\'\"",
        "]",
        "}",
        ",",
        "[1]]",
        "{}}",
    };
    for (const char* text : cases) {
        EXPECT_EQ(roundTrip(text), "<rejected>") << '"' << text << '"';
        EXPECT_EQ(roundTrip(text, true), "<rejected>") << '"' << text << '"';
    }
}

TEST(JSONValuesTest, TrailingCommaOnlyWhenAllowed)
{
    struct Case {
        const char* text;
        const char* whenAllowed;
    };
    const Case cases[] = {
        { "[1,]", "[1]" },
        { "[1, 2 ,\n]", "[1,2]" },
        { "{\"a\":1,}", "{\"a\":1}" },
        { "[[],{\"x\":[1,],},]", "[[],{\"x\":[1]}]" },
    };
    for (auto& testCase : cases) {
        EXPECT_EQ(roundTrip(testCase.text, false), "<rejected>") << testCase.text;
        EXPECT_EQ(roundTrip(testCase.text, true), testCase.whenAllowed) << testCase.text;
    }
    // Nothing but a comma is never a list.
    for (const char* text : { "[,]", "{,}", "[1,,]", "{\"a\":1,,}" }) {
        EXPECT_EQ(roundTrip(text, false), "<rejected>") << text;
        EXPECT_EQ(roundTrip(text, true), "<rejected>") << text;
    }
}

TEST(JSONValuesTest, NestingDepthLimit)
{
    auto nested = [](unsigned count) {
        return std::string(count, '[') + std::string(count, ']');
    };
    // The outermost value has depth 0, so 1001 levels reach depth 1000.
    RefPtr<Value> deepest = parse8(nested(1001));
    ASSERT_TRUE(deepest);
    EXPECT_EQ(written(*deepest), nested(1001));
    EXPECT_TRUE(parse16(nested(1001)));
    EXPECT_FALSE(parse8(nested(1002)));
    EXPECT_FALSE(parse16(nested(1002)));

    std::string objects;
    for (unsigned i = 0; i < 1001; ++i)
        objects += "{\"a\":";
    std::string tooDeep = objects + "1" + std::string(1001, '}');
    std::string deepEnough = objects.substr(5) + "1" + std::string(1000, '}');
    EXPECT_FALSE(parse8(tooDeep));
    EXPECT_TRUE(parse8(deepEnough));
}

TEST(JSONValuesTest, StringEscapesDecode)
{
    RefPtr<Value> value = parse8("\"\\x41\\v\\/\\\\\\\"\\b\\f\\n\\r\\t\\u00e9\\u20AC\"");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->type(), Value::Type::String);
    EXPECT_EQ(value->asString(), jsonUTF16(u"A\v/\\\"\b\f\n\r\t\u00e9\u20ac"));

    // Surrogates stay separate units, paired or not.
    value = parse8("\"\\uD83D\\uDE00\\uDC00x\"");
    ASSERT_TRUE(value);
    std::u16string units = { 0xD83D, 0xDE00, 0xDC00, 'x' };
    EXPECT_EQ(value->asString(), jsonUTF16(units));

    // Raw control characters, a raw line feed among them, are part of the string.
    value = parse8("\"a\nb\x01\"");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->asString(), jsonLatin1("a\nb\x01"));

    // The empty string token gives the empty string, not the null one.
    value = parse8("\"\"");
    ASSERT_TRUE(value);
    EXPECT_FALSE(value->asString().isNull());
    EXPECT_TRUE(value->asString().isEmpty());

    // 16-bit text with characters beyond Latin-1, escaped and not.
    std::u16string wide = u"[\"\u4e16\\x41\u754c\"]";
    value = Value::parse(jsonUTF16(wide));
    ASSERT_TRUE(value);
    ASSERT_TRUE(value->asArray());
    EXPECT_EQ(value->asArray()->get(0).asString(), jsonUTF16(u"\u4e16A\u754c"));

    // Non-ASCII Latin-1 in 8-bit text.
    value = parse8("\"caf\xe9\"");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->asString(), jsonUTF16(u"caf\u00e9"));
}

TEST(JSONValuesTest, NumbersAreDoubles)
{
    RefPtr<Value> value = parse8("[-0, 42, 1.25e2, 123456789012]");
    ASSERT_TRUE(value);
    Array& array = *value->asArray();
    ASSERT_EQ(array.length(), 4u);
    for (unsigned i = 0; i < array.length(); ++i)
        EXPECT_EQ(array.get(i).type(), Value::Type::Double);
    EXPECT_TRUE(std::signbit(*array.get(0).asDouble()));
    EXPECT_EQ(*array.get(0).asDouble(), 0.0);
    EXPECT_EQ(array.get(1).asInteger(), 42);
    EXPECT_EQ(*array.get(2).asDouble(), 125.0);
    EXPECT_EQ(array.get(3).asInteger(), INT32_MIN);
    EXPECT_EQ(written(array), "[0,42,125,123456789012]");
    // Numbers convert correctly rounded.
    value = parse8("0.1");
    EXPECT_EQ(*value->asDouble(), 0.1);
    value = parse8("4.9e-324");
    EXPECT_EQ(*value->asDouble(), std::numeric_limits<double>::denorm_min());
}

TEST(JSONValuesTest, AccessorsByKind)
{
    EXPECT_EQ(Value::create(true)->asBoolean(), true);
    EXPECT_EQ(Value::create(false)->asBoolean(), false);
    EXPECT_FALSE(Value::create(1)->asBoolean());
    EXPECT_FALSE(Value::null()->asBoolean());

    struct IntegerCase {
        double value;
        int32_t expected;
    };
    const IntegerCase cases[] = {
        { 3.9, 3 },
        { -3.9, -3 },
        { -0.5, 0 },
        { 2147483647.9, 2147483647 },
        { -2147483648.9, INT32_MIN },
        { 2147483648.0, INT32_MIN },
        { -2147483649.0, INT32_MIN },
        { 1e300, INT32_MIN },
        { std::numeric_limits<double>::quiet_NaN(), INT32_MIN },
        { std::numeric_limits<double>::infinity(), INT32_MIN },
        { -std::numeric_limits<double>::infinity(), INT32_MIN },
    };
    for (auto& testCase : cases)
        EXPECT_EQ(Value::create(testCase.value)->asInteger(), testCase.expected) << testCase.value;
    EXPECT_EQ(Value::create(-5)->asInteger(), -5);
    EXPECT_FALSE(Value::create(true)->asInteger());
    EXPECT_FALSE(Value::create(jsonLatin1("7"))->asInteger());

    // Non-strings give the shared null string, which is not the empty string.
    EXPECT_TRUE(Value::create(1)->asString().isNull());
    EXPECT_TRUE(Value::null()->asString().isNull());
    EXPECT_TRUE(Object::create()->asString().isNull());
    Ref<Value> empty = Value::create(emptyString());
    EXPECT_FALSE(empty->asString().isNull());
    EXPECT_TRUE(empty->asString().isEmpty());

    EXPECT_EQ(Value::null()->type(), Value::Type::Null);
    EXPECT_EQ(Array::create()->type(), Value::Type::Array);
    EXPECT_FALSE(Value::null()->asObject());
    EXPECT_FALSE(Object::create()->asArray());
}

TEST(JSONValuesTest, WritingScalars)
{
    struct Case {
        Ref<Value> value;
        const char* expected;
    };
    Case cases[] = {
        { Value::null(), "null" },
        { Value::create(true), "true" },
        { Value::create(-5), "-5" },
        { Value::create(INT32_MIN), "-2147483648" },
        { Value::create(std::numeric_limits<double>::quiet_NaN()), "null" },
        { Value::create(std::numeric_limits<double>::infinity()), "null" },
        { Value::create(-std::numeric_limits<double>::infinity()), "null" },
        { Value::create(-0.0), "0" },
        { Value::create(0.1), "0.1" },
        { Value::create(1e-7), "1e-7" },
        { Value::create(-1.5e300), "-1.5e+300" },
        { Value::create(1e20), "100000000000000000000" },
        { Value::create(jsonLatin1("a\"\\\n\x01")), "\"a\\\"\\\\\\n\\u0001\"" },
    };
    for (auto& testCase : cases)
        EXPECT_EQ(written(testCase.value), testCase.expected);
}

TEST(JSONValuesTest, ObjectMembersKeepFirstOrderAndLastValue)
{
    Ref<Object> object = Object::create();
    // Enough keys that hash order would differ from insertion order.
    std::string expected = "{";
    for (int i = 30; i >= 0; --i) {
        std::string key = "k";
        key.append(std::to_string(i * 7919 % 101));
        object->setInteger(jsonLatin1(key), i);
        if (i != 30)
            expected.append(",");
        expected.append("\"").append(key).append("\":").append(std::to_string(i));
    }
    expected += "}";
    EXPECT_EQ(written(object), expected);
    EXPECT_EQ(object->size(), 31u);

    Ref<Object> replaced = Object::create();
    replaced->setInteger(jsonLatin1("a"), 1);
    replaced->setString(jsonLatin1("b"), jsonLatin1("x"));
    replaced->setBoolean(jsonLatin1("a"), false);
    EXPECT_EQ(written(replaced), "{\"a\":false,\"b\":\"x\"}");
    EXPECT_EQ(replaced->keys().size(), 2u);

    RefPtr<Value> parsed = parse8("{\"a\":1,\"a\":2}");
    ASSERT_TRUE(parsed);
    Object* parsedObject = parsed->asObject();
    ASSERT_TRUE(parsedObject);
    EXPECT_EQ(parsedObject->size(), 1u);
    ASSERT_EQ(parsedObject->keys().size(), 1u);
    EXPECT_EQ(parsedObject->keys()[0], jsonLatin1("a"));
    EXPECT_EQ(parsedObject->getInteger(jsonLatin1("a")), 2);
}

TEST(JSONValuesTest, ObjectTypedGetters)
{
    RefPtr<Value> parsed = parse8("{\"b\":true,\"n\":-3.9,\"s\":\"text\",\"o\":{\"x\":1},\"a\":[1,2],\"z\":null,\"e\":\"\"}");
    ASSERT_TRUE(parsed);
    Object& object = *parsed->asObject();

    EXPECT_EQ(object.getBoolean(jsonLatin1("b")), true);
    EXPECT_FALSE(object.getBoolean(jsonLatin1("n")));
    EXPECT_FALSE(object.getBoolean(jsonLatin1("missing")));

    EXPECT_EQ(object.getInteger(jsonLatin1("n")), -3);
    EXPECT_FALSE(object.getInteger(jsonLatin1("s")));
    EXPECT_FALSE(object.getInteger(jsonLatin1("missing")));

    EXPECT_EQ(object.getString(jsonLatin1("s")), jsonLatin1("text"));
    EXPECT_TRUE(object.getString(jsonLatin1("n")).isNull());
    EXPECT_TRUE(object.getString(jsonLatin1("missing")).isNull());
    EXPECT_FALSE(object.getString(jsonLatin1("e")).isNull());

    RefPtr<Object> inner = object.getObject(jsonLatin1("o"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->getInteger(jsonLatin1("x")), 1);
    EXPECT_FALSE(object.getObject(jsonLatin1("a")));
    EXPECT_FALSE(object.getObject(jsonLatin1("missing")));

    RefPtr<Array> array = object.getArray(jsonLatin1("a"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->length(), 2u);
    EXPECT_FALSE(object.getArray(jsonLatin1("o")));
    EXPECT_FALSE(object.getArray(jsonLatin1("z")));

    // A member handed out stays alive after its document is gone.
    parsed = nullptr;
    EXPECT_EQ(inner->refCount(), 1u);
    EXPECT_EQ(written(*inner), "{\"x\":1}");
    EXPECT_EQ(written(*array), "[1,2]");
}

TEST(JSONValuesTest, BuildingAndWritingDocuments)
{
    Ref<Array> array = Array::create();
    array->pushInteger(1);
    array->pushDouble(2.5);
    array->pushBoolean(false);
    array->pushString(jsonUTF16(u"\u20ac"));
    array->pushValue(Value::null());
    Ref<Object> inner = Object::create();
    inner->setArray(jsonLatin1("list"), Array::create());
    inner->setObject(jsonLatin1("empty"), Object::create());
    inner->setDouble(jsonLatin1("d"), 0.5);
    array->pushObject(std::move(inner));
    array->pushArray(Array::create());

    String expected = jsonUTF16(u"[1,2.5,false,\"\u20ac\",null,{\"list\":[],\"empty\":{},\"d\":0.5},[]]");
    EXPECT_EQ(array->toJSONString(), expected);

    // writeJSON appends to what the builder holds.
    StringBuilder builder;
    builder.append("x="_s);
    array->writeJSON(builder);
    EXPECT_EQ(builder.toString(), jsonUTF16(u"x=[1,2.5,false,\"\u20ac\",null,{\"list\":[],\"empty\":{},\"d\":0.5},[]]"));

    StringPrintStream stream;
    Value::create(-5)->dump(stream);
    array->get(1).dump(stream);
    EXPECT_EQ(stream.toString(), jsonLatin1("-52.5"));

    // What is written parses back to the same text.
    RefPtr<Value> reparsed = Value::parse(expected);
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->toJSONString(), jsonUTF16(u"[1,2.5,false,\"\u20ac\",null,{\"list\":[],\"empty\":{},\"d\":0.5},[]]"));
}

TEST(JSONValuesTest, ReferenceCounting)
{
    Ref<Value> string = Value::create(jsonLatin1("shared"));
    EXPECT_EQ(string->refCount(), 1u);
    {
        Ref<Array> first = Array::create();
        Ref<Object> second = Object::create();
        first->pushValue(Ref<Value>(string));
        second->setValue(jsonLatin1("s"), Ref<Value>(string));
        EXPECT_EQ(string->refCount(), 3u);
        second->setValue(jsonLatin1("s"), Value::null());
        EXPECT_EQ(string->refCount(), 2u);
    }
    EXPECT_EQ(string->refCount(), 1u);
    string->ref();
    EXPECT_EQ(string->refCount(), 2u);
    string->deref();
    EXPECT_EQ(string->refCount(), 1u);
}

TEST(JSONValuesDeathTest, NullKeyIsFatal)
{
    EXPECT_EXIT(Object::create()->setInteger(String(), 1), ::testing::KilledBySignal(SIGABRT), "");
}
