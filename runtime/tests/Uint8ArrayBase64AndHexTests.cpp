#include "FunctionTestSupport.h"

#include "interpreter/CallFrame.h"
#include "runtime/object/Structure.h"
#include "runtime/typedarray/JSUint8Array.h"
#include "runtime/typedarray/Uint8ArrayBase64AndHex.h"

#include <random>

namespace ZVN {
namespace {

std::vector<uint8_t> bytesOf(JSValue value)
{
    auto* array = jsDynamicCast<JSUint8Array>(value.asCell());
    if (!array)
        return { 0xde, 0xad };
    std::span<uint8_t> span = array->span();
    return std::vector<uint8_t>(span.begin(), span.end());
}

size_t decode8(const std::string& text, std::vector<uint8_t>& output)
{
    output.assign(text.size() / 2, 0);
    return decodeHexCharacters(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()), output);
}

size_t decode16(const std::u16string& text, std::vector<uint8_t>& output)
{
    output.assign(text.size() / 2, 0);
    return decodeHexCharacters(std::span<const UChar>(reinterpret_cast<const UChar*>(text.data()), text.size()), output);
}

class Uint8ArrayFromText : public FunctionTest {
protected:
    // fromBase64/fromHex called with the arguments.
    static JSValue call(NativeFunction function, std::initializer_list<JSValue> arguments)
    {
        std::vector<uint64_t> registers(CallFrame::firstArgumentSlot + arguments.size());
        registers[CallFrame::argumentCountIncludingThisSlot] = arguments.size() + 1;
        registers[CallFrame::thisArgumentSlot] = JSValue::encode(JSValue(globalObject()->typedArrayConstructorForType(TypeUint8)));
        size_t i = CallFrame::firstArgumentSlot;
        for (JSValue argument : arguments)
            registers[i++] = JSValue::encode(argument);
        return JSValue::decode(function(globalObject(), CallFrame::fromRegisters(registers.data())));
    }

    static JSValue text(const char* characters) { return JSValue(string(characters)); }
    static JSString* string16(std::u16string_view characters)
    {
        return JSString::create(vm(), StringImpl::create(std::span<const UChar>(reinterpret_cast<const UChar*>(characters.data()), characters.size())));
    }

    static JSObject* options(std::initializer_list<std::pair<const char*, JSValue>> properties)
    {
        JSObject* object = plainObject(JSValue(globalObject()->objectPrototype()));
        for (auto& [key, value] : properties)
            object->putDirect(vm(), name(key), value);
        return object;
    }

    // The pending error's type name and message, cleared.
    static std::string takeError()
    {
        Exception* exception = vm().exception();
        if (!exception)
            return "(none)";
        auto* error = jsDynamicCast<ErrorInstance>(exception->value().asCell());
        std::string result = error ? std::string(errorTypeNames[static_cast<unsigned>(error->errorType())]) + ": " + exceptionMessage() : "(not an error)";
        vm().clearPendingException();
        return result;
    }

    static constexpr const char* errorTypeNames[] = { "Error", "EvalError", "RangeError", "ReferenceError", "SyntaxError", "TypeError", "URIError", "AggregateError", "SuppressedError", "OutOfMemoryError" };
};

TEST(HexDecoding, BlocksTailsAndInvalidCharacters)
{
    std::vector<uint8_t> out;
    EXPECT_EQ(decode8("", out), hexDecodingSucceeded);
    EXPECT_EQ(decode8("0aFf", out), hexDecodingSucceeded);
    EXPECT_EQ(out, (std::vector<uint8_t> { 0x0a, 0xff }));
    // 18 characters: one block, then the last 16 again overlapping it.
    EXPECT_EQ(decode8("00112233445566778899", out), hexDecodingSucceeded);
    EXPECT_EQ(decode8("0123456789abcdefAB", out), hexDecodingSucceeded);
    EXPECT_EQ(out, (std::vector<uint8_t> { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xab }));

    struct Invalid {
        std::string text;
        size_t index;
    };
    const Invalid cases[] = {
        { "0123456789abcdef0123x56789abcdef", 20 },
        { "0123456789abcdef012345678x", 25 },
        { "0g", 1 },
        { "g0", 0 },
        { ":0", 0 },
        { "/0", 0 },
        { "@0", 0 },
        { "0G", 1 },
        { "`0", 0 },
        { "\xc1\xc1", 0 },
        { "0123456789abcdefABCDEF012345678 ", 31 },
    };
    for (const Invalid& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decode8(c.text, out), c.index);
        std::u16string wide(c.text.begin(), c.text.end());
        for (size_t i = 0; i < c.text.size(); ++i)
            wide[i] = static_cast<unsigned char>(c.text[i]);
        EXPECT_EQ(decode16(wide, out), c.index);
    }
    // Bytes before the failing pair are written.
    EXPECT_EQ(decode8("0123456789abcdef0123x56789abcdef", out), 20u);
    EXPECT_EQ(out[9], 0x23);
    // A 16-bit character whose low byte is a hex digit is no hex digit.
    EXPECT_EQ(decode16(u"0123456789abcdef01\u0130"
                       u"0",
                  out),
        18u);
    EXPECT_EQ(decode16(u"0\u0161", out), 1u);
}

TEST(HexDecoding, AgreesWithAPairByPairReadingAtEveryLength)
{
    std::mt19937 random(111);
    const char digits[] = "0123456789abcdefABCDEF";
    for (size_t length = 0; length <= 80; length += 2) {
        for (int round = 0; round < 20; ++round) {
            std::string text;
            std::vector<uint8_t> expected;
            for (size_t i = 0; i < length; i += 2) {
                char high = digits[random() % 22];
                char low = digits[random() % 22];
                text += high;
                text += low;
                expected.push_back(static_cast<uint8_t>(std::stoi(std::string { high, low }, nullptr, 16)));
            }
            size_t bad = hexDecodingSucceeded;
            if (length && round % 2) {
                bad = random() % length;
                text[bad] = "gz /:@`\x7f"[random() % 8];
            }
            std::vector<uint8_t> out;
            ASSERT_EQ(decode8(text, out), bad) << text;
            if (bad == hexDecodingSucceeded)
                ASSERT_EQ(out, expected) << text;
            else
                ASSERT_TRUE(std::equal(out.begin(), out.begin() + bad / 2, expected.begin())) << text;
        }
    }
}

TEST_F(Uint8ArrayFromText, FromBase64)
{
    const std::vector<uint8_t> hello { 'H', 'e', 'l', 'l', 'o' };
    EXPECT_EQ(bytesOf(call(uint8ArrayConstructorFromBase64, { text("SGVsbG8") })), hello);
    EXPECT_EQ(bytesOf(call(uint8ArrayConstructorFromBase64, { text("SGVsbG8="), jsUndefined() })), hello);
    EXPECT_EQ(bytesOf(call(uint8ArrayConstructorFromBase64, { text("SGVs bG8"), JSValue(options({})) })), hello);
    JSValue made = call(uint8ArrayConstructorFromBase64, { text("") });
    ASSERT_TRUE(jsDynamicCast<JSUint8Array>(made.asCell()));
    EXPECT_EQ(made.asCell()->structure(), globalObject()->structureForTypedArrayType(TypeUint8));
    EXPECT_TRUE(bytesOf(made).empty());

    EXPECT_EQ(bytesOf(call(uint8ArrayConstructorFromBase64, { text("-_8"), JSValue(options({ { "alphabet", text("base64url") } })) })), (std::vector<uint8_t> { 0xfb, 0xff }));
    EXPECT_TRUE(call(uint8ArrayConstructorFromBase64, { text("-_8") }).isEmpty());
    EXPECT_EQ(takeError(), "SyntaxError: Uint8Array.fromBase64 requires a valid base64 string");
    EXPECT_TRUE(call(uint8ArrayConstructorFromBase64, { text("SGVsbG8"), JSValue(options({ { "lastChunkHandling", text("strict") } })) }).isEmpty());
    EXPECT_EQ(takeError(), "SyntaxError: Uint8Array.fromBase64 requires a valid base64 string");
    EXPECT_EQ(bytesOf(call(uint8ArrayConstructorFromBase64, { text("SGVsbG8"), JSValue(options({ { "lastChunkHandling", text("stop-before-partial") } })) })),
        (std::vector<uint8_t> { 'H', 'e', 'l' }));

    struct Failure {
        std::vector<JSValue> arguments;
        const char* error;
    };
    const Failure failures[] = {
        { {}, "TypeError: Uint8Array.fromBase64 requires a string" },
        { { jsNumber(1) }, "TypeError: Uint8Array.fromBase64 requires a string" },
        { { text("AA"), jsNull() }, "TypeError: Uint8Array.fromBase64 requires that options be an object" },
        { { text("AA"), text("x") }, "TypeError: Uint8Array.fromBase64 requires that options be an object" },
        // The alphabet is checked before lastChunkHandling is looked at.
        { { text("AA"), JSValue(options({ { "alphabet", text("Base64") }, { "lastChunkHandling", jsNumber(5) } })) },
            "TypeError: Uint8Array.fromBase64 requires that alphabet be \"base64\" or \"base64url\"" },
        { { text("AA"), JSValue(options({ { "alphabet", jsNumber(64) } })) }, "TypeError: Uint8Array.fromBase64 requires that alphabet be \"base64\" or \"base64url\"" },
        { { text("AA"), JSValue(options({ { "lastChunkHandling", text("Loose") } })) },
            "TypeError: Uint8Array.fromBase64 requires that lastChunkHandling be \"loose\", \"strict\", or \"stop-before-partial\"" },
        { { text("AA"), JSValue(options({ { "lastChunkHandling", jsNull() } })) },
            "TypeError: Uint8Array.fromBase64 requires that lastChunkHandling be \"loose\", \"strict\", or \"stop-before-partial\"" },
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.error);
        std::vector<uint64_t> registers(CallFrame::firstArgumentSlot + f.arguments.size());
        registers[CallFrame::argumentCountIncludingThisSlot] = f.arguments.size() + 1;
        for (size_t i = 0; i < f.arguments.size(); ++i)
            registers[CallFrame::firstArgumentSlot + i] = JSValue::encode(f.arguments[i]);
        EXPECT_TRUE(JSValue::decode(uint8ArrayConstructorFromBase64(globalObject(), CallFrame::fromRegisters(registers.data()))).isEmpty());
        EXPECT_EQ(takeError(), f.error);
    }
}

TEST_F(Uint8ArrayFromText, FromHex)
{
    EXPECT_TRUE(bytesOf(call(uint8ArrayConstructorFromHex, { text("") })).empty());
    EXPECT_EQ(bytesOf(call(uint8ArrayConstructorFromHex, { text("0123456789abcdefAB") })),
        (std::vector<uint8_t> { 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xab }));
    EXPECT_EQ(bytesOf(call(uint8ArrayConstructorFromHex, { JSValue(string16(u"c0ffee")) })), (std::vector<uint8_t> { 0xc0, 0xff, 0xee }));

    EXPECT_TRUE(call(uint8ArrayConstructorFromHex, { jsUndefined() }).isEmpty());
    EXPECT_EQ(takeError(), "TypeError: Uint8Array.fromHex requires a string");
    // Odd length fails before any character is looked at.
    EXPECT_TRUE(call(uint8ArrayConstructorFromHex, { text("zzzzzzzzzzzzzzz") }).isEmpty());
    EXPECT_EQ(takeError(), "SyntaxError: Uint8Array.fromHex requires a string of even length");
    EXPECT_TRUE(call(uint8ArrayConstructorFromHex, { text("0123456789abcdef0123x56789abcdef") }).isEmpty());
    EXPECT_EQ(takeError(), "SyntaxError: Uint8Array.prototype.fromHex requires a string containing only \"0123456789abcdefABCDEF\"");
    EXPECT_TRUE(call(uint8ArrayConstructorFromHex, { JSValue(string16(u"00\u0100")) }).isEmpty());
    EXPECT_EQ(takeError(), "SyntaxError: Uint8Array.fromHex requires a string of even length");
    EXPECT_TRUE(call(uint8ArrayConstructorFromHex, { JSValue(string16(u"0\u0130")) }).isEmpty());
    EXPECT_EQ(takeError(), "SyntaxError: Uint8Array.prototype.fromHex requires a string containing only \"0123456789abcdefABCDEF\"");
}

} // namespace
} // namespace ZVN
