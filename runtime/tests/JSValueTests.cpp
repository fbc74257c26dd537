#include "ObjectModelTestSupport.h"

#include <cmath>
#include <limits>

namespace ZVN {
namespace {

constexpr uint64_t doubleWord(double value) { return std::bit_cast<uint64_t>(value) + (1ull << 49); }

TEST(JSValueEncoding, NumbersBoxIntoTheirFixedWords)
{
    struct Case {
        double input;
        uint64_t word;
    } cases[] = {
        { -0.0, 0x8002000000000000ull },
        { 0.0, 0xfffe000000000000ull },
        { -2147483648.0, 0xfffe000080000000ull },
        { 2147483647.0, 0xfffe00007fffffffull },
        { -1.0, 0xfffe0000ffffffffull },
        { 5.0, 0xfffe000000000005ull },
        { 2147483648.0, doubleWord(2147483648.0) },
        { -2147483649.0, doubleWord(-2147483649.0) },
        { 1.5, 0x3ffa000000000000ull },
        { -0.5, doubleWord(-0.5) },
        { std::numeric_limits<double>::infinity(), 0x7ff2000000000000ull },
        { -std::numeric_limits<double>::infinity(), 0xfff2000000000000ull },
        { std::bit_cast<double>(0x7ff8000000000000ull), 0x7ffa000000000000ull },
        { 4294967296.0, doubleWord(4294967296.0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        JSValue value = jsNumber(c.input);
        EXPECT_EQ(value.bits(), c.word);
        EXPECT_TRUE(value.isNumber());
        EXPECT_EQ(value.isInt32(), c.word >= 0xfffe000000000000ull);
        EXPECT_EQ(value.isDouble(), !value.isInt32());
        EXPECT_FALSE(value.isCell());
        if (!std::isnan(c.input)) {
            EXPECT_EQ(value.asNumber(), c.input);
        }
        // Negative zero keeps its sign through the round trip.
        EXPECT_EQ(std::signbit(value.asNumber()), std::signbit(c.input));
    }
}

TEST(JSValueEncoding, EveryNaNIsReplacedByTheCanonicalOneBeforeBoxing)
{
    // Top bits 0xfffc-0xffff would box into the int32 range or wrap below 2^49.
    for (uint64_t bits : { 0xfffc000000000001ull, 0xffffffffffffffffull, 0x7ff0000000000001ull }) {
        JSValue value = jsNumber(purifyNaN(std::bit_cast<double>(bits)));
        EXPECT_EQ(value.bits(), 0x7ffa000000000000ull);
        EXPECT_TRUE(value.isDouble());
    }
}

TEST(JSValueEncoding, ImmediatesAnswerTheirTests)
{
    struct Case {
        JSValue value;
        bool isBoolean, isUndefinedOrNull, isNumber, isCellOrEmpty;
    } cases[] = {
        { jsEmpty(), false, false, false, true },
        { jsNull(), false, true, false, false },
        { jsUndefined(), false, true, false, false },
        { jsBoolean(false), true, false, false, false },
        { jsBoolean(true), true, false, false, false },
        { jsNumber(0), false, false, true, false },
        { jsDoubleNumber(0.0), false, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.bits());
        EXPECT_EQ(c.value.isBoolean(), c.isBoolean);
        EXPECT_EQ(c.value.isUndefinedOrNull(), c.isUndefinedOrNull);
        EXPECT_EQ(c.value.isNumber(), c.isNumber);
        EXPECT_EQ(c.value.isCellOrEmpty(), c.isCellOrEmpty);
        EXPECT_FALSE(c.value.isCell());
    }
    EXPECT_TRUE(jsBoolean(true).asBoolean());
    EXPECT_FALSE(jsBoolean(false).asBoolean());
}

class JSValueOperations : public ObjectModelTest {
protected:
    // A cell laid out like a heap BigInt: the sign in bit 7 of header byte 6,
    // the digit count at byte 8 and the digits from byte 16.
    static JSCell* heapBigInt(bool negative, std::initializer_list<uint64_t> digits)
    {
        static Structure* structure = Structure::create(vm(), globalObject(), jsNull(), TypeInfo(HeapBigIntType), &s_bigIntInfo);
        auto* memory = static_cast<char*>(vm().heap.cellSpace.allocate(16 + 8 * digits.size(), AllocationFailureMode::Assert));
        auto* cell = reinterpret_cast<TestCell*>(memory);
        new (cell) TestCell(vm(), structure);
        if (negative)
            memory[6] |= 0x80;
        *reinterpret_cast<uint32_t*>(memory + 8) = digits.size();
        uint64_t* digitStorage = reinterpret_cast<uint64_t*>(memory + 16);
        for (uint64_t digit : digits)
            *digitStorage++ = digit;
        return cell;
    }

    struct TestCell : JSCell {
        TestCell(VM& vm, Structure* structure)
            : JSCell(vm, structure)
        {
        }
    };
    static const ClassInfo s_bigIntInfo;
};

const ClassInfo JSValueOperations::s_bigIntInfo = ZVN_CLASS_INFO("BigInt", nullptr, nullptr, cellTypeRange(HeapBigIntType, HeapBigIntType), JSValueOperations::TestCell);

TEST_F(JSValueOperations, StrictEqualityFollowsTheLanguage)
{
    JSGlobalObject* realm = globalObject();
    JSObject* object = plainObject(jsNull());
    double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        JSValue a, b;
        bool equal;
    } cases[] = {
        { "int32 and the same double", jsNumber(1), jsDoubleNumber(1.0), true },
        { "NaN and itself", jsNumber(nan), jsNumber(nan), false },
        { "zero and negative zero", jsNumber(0), jsNumber(-0.0), true },
        { "two distinct cells of equal text", string("abc"), string("abc"), true },
        { "strings of different text", string("abc"), string("abd"), false },
        { "strings of different length", string("abc"), string("ab"), false },
        { "a string and an object", string("abc"), object, false },
        { "an object and itself", object, object, true },
        { "null and undefined", jsNull(), jsUndefined(), false },
        { "a number and its text", jsNumber(1), string("1"), false },
        { "true and 1", jsBoolean(true), jsNumber(1), false },
        { "two zero-digit BigInts", heapBigInt(false, {}), heapBigInt(false, {}), true },
        { "BigInts with the same digits", heapBigInt(false, { 5, 7 }), heapBigInt(false, { 5, 7 }), true },
        { "BigInts of different sign", heapBigInt(true, { 5 }), heapBigInt(false, { 5 }), false },
        { "BigInts of different length", heapBigInt(false, { 5 }), heapBigInt(false, { 5, 0 }), false },
        { "BigInts differing in the top digit", heapBigInt(false, { 5, 7 }), heapBigInt(false, { 5, 8 }), false },
        { "a BigInt and an object", heapBigInt(false, { 1 }), object, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JSValue::strictEqual(realm, c.a, c.b), c.equal);
        EXPECT_EQ(JSValue::strictEqual(realm, c.b, c.a), c.equal);
    }
    EXPECT_FALSE(vm().hasPendingException());
}

TEST_F(JSValueOperations, TruthinessReadsOnlyTheWordAndTheCell)
{
    JSGlobalObject* realm = globalObject();
    JSGlobalObject* otherRealm = JSGlobalObject::create(vm());
    Structure* masqueradingStructure = Structure::create(vm(), realm, jsNull(), TypeInfo(ObjectType, FalsyInOwnRealm), JSObject::info(), NonArray, 0);
    JSObject* masquerading = JSObject::create(vm(), masqueradingStructure);
    struct Case {
        const char* what;
        JSValue value;
        JSGlobalObject* realm;
        bool truthy;
    } cases[] = {
        { "int32 0", jsNumber(0), realm, false },
        { "int32 -1", jsNumber(-1), realm, true },
        { "0.0", jsDoubleNumber(0.0), realm, false },
        { "-0.0", jsNumber(-0.0), realm, false },
        { "NaN", jsNumber(std::numeric_limits<double>::quiet_NaN()), realm, false },
        { "0.25", jsNumber(0.25), realm, true },
        { "null", jsNull(), realm, false },
        { "undefined", jsUndefined(), realm, false },
        { "false", jsBoolean(false), realm, false },
        { "true", jsBoolean(true), realm, true },
        { "empty string", jsEmptyString(vm()), realm, false },
        { "non-empty string", string("x"), realm, true },
        { "0n", heapBigInt(false, {}), realm, false },
        { "1n", heapBigInt(false, { 1 }), realm, true },
        { "plain object", plainObject(jsNull()), realm, true },
        { "masquerading object in its own realm", masquerading, realm, false },
        { "masquerading object in another realm", masquerading, otherRealm, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.toBoolean(c.realm), c.truthy);
    }
}

TEST_F(JSValueOperations, DumpNamesEachKindOfWord)
{
    struct Case {
        JSValue value;
        const char* text;
    } cases[] = {
        { JSValue::decode(0x04), "INVALID" },
        { JSValue::decode(0x0e), "INVALID" },
        { JSValue::decode(0x08), "INVALID" },
        { JSValue::decode(0xff8), "INVALID" },
        { jsNumber(7), "Int32: 7" },
        { jsNumber(-7), "Int32: -7" },
        { jsEmpty(), "<JSValue()>" },
        { jsNull(), "Null" },
        { jsUndefined(), "Undefined" },
        { jsBoolean(true), "True" },
        { jsBoolean(false), "False" },
        { jsNumber(1.5), "Double: 4609434218613702656, 1.500000" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed(c.value), c.text);
}

TEST_F(JSValueOperations, DumpOfCellsNamesTheirClassAndStructureID)
{
    JSString* plain = string("h\xc3\xa9");
    std::string text = printed(JSValue(plain));
    std::string expected = "String,8Bit:(0),length:(2): h\xc3\xa9, StructureID: " + std::to_string(plain->structureID().bits());
    EXPECT_EQ(text, expected);

    JSString* atom = vm().smallStrings.nullString();
    EXPECT_EQ(printed(JSValue(atom)).rfind("String (atomic),8Bit:(1),length:(4): null, StructureID: ", 0), 0u);

    JSObject* object = plainObject(jsNull());
    text = printed(JSValue(object));
    EXPECT_EQ(text.rfind("Object: 0x", 0), 0u) << text;
    EXPECT_NE(text.find(" with butterfly 0x0000000000000000 (Structure 0x"), std::string::npos) << text;
    EXPECT_NE(text.find(", Object, (0/6, 0/0){}, NonArray, Unknown, Leaf]), StructureID: "), std::string::npos) << text;

    text = printed(JSValue(object->structure()));
    EXPECT_EQ(text.rfind("Structure: 0x", 0), 0u) << text;

    JSCell* bigInt = heapBigInt(true, { 1, 2 });
    text = printed(JSValue(bigInt));
    EXPECT_EQ(text.rfind("BigInt[heap-allocated]: addr=0x", 0), 0u) << text;
    EXPECT_NE(text.find(", length=2, sign=true, StructureID: "), std::string::npos) << text;
}

} // namespace
} // namespace ZVN
