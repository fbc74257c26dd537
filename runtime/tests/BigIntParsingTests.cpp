#include "runtime/bigint/JSBigInt.h"
#include "runtime/tests/BigIntReference.h"
#include "runtime/tests/ObjectModelTestSupport.h"
#include "runtime/vm/VM.h"
#include "runtime/vm/VMTraps.h"

#include <random>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace ZVN {
namespace {

using Digit = JSBigInt::Digit;

class BigIntParsing : public ObjectModelTest {
protected:
    static std::vector<Digit> digitsOf(const JSBigInt* x)
    {
        std::vector<Digit> digits;
        for (unsigned i = 0; i < x->length(); ++i)
            digits.push_back(x->digit(i));
        return digits;
    }
    static ExactInteger exact(const JSBigInt* x) { return ExactInteger::fromDigits(x->sign(), digitsOf(x)); }
    static std::span<const LChar> latin1(const std::string& text) { return { reinterpret_cast<const LChar*>(text.data()), text.size() }; }
    static JSBigInt* parse(const std::string& text, BigIntParseFailure failure = BigIntParseFailure::ThrowSyntaxError)
    {
        return JSBigInt::parseString(globalObject(), latin1(text), failure);
    }
    static JSBigInt* parse16(const std::u16string& text, BigIntParseFailure failure = BigIntParseFailure::ThrowSyntaxError)
    {
        return JSBigInt::parseString(globalObject(), std::span<const UChar>(reinterpret_cast<const UChar*>(text.data()), text.size()), failure);
    }
    static JSBigInt* zero() { return vm().heapBigIntConstantZero; }
};

TEST_F(BigIntParsing, AcceptedTextsInBothWidths)
{
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        { " 12 ", "12" },
        { "\t\n\v\f\r12\xa0", "12" },
        { "0O17", "15" },
        { "0o17", "15" },
        { "0XfF", "255" },
        { "0b101", "5" },
        { "0B101", "5" },
        { "00012", "12" },
        { "+7", "7" },
        { "-123456789", "-123456789" },
        { "-2147483648", "-2147483648" },
        { "2147483647", "2147483647" },
        { "0x0000000000000000000000000001", "1" },
        { "0xFFFFFFFFFFFFFFFF", "18446744073709551615" },
        { "0x10000000000000000", "18446744073709551616" },
        { "0o7777777777", "1073741823" },
        { "0o77777777777", "8589934591" },
        { "0b111111111111111111111111111111", "1073741823" },
        { "0b1111111111111111111111111111111", "2147483647" },
        { "-18446744073709551616", "-18446744073709551616" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        JSBigInt* value = parse(text);
        ASSERT_TRUE(value);
        EXPECT_EQ(exact(value).toString(), c.value);
        EXPECT_FALSE(vm().exception());

        std::u16string wide(text.begin(), text.end());
        for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<uint8_t>(text[i]);
        JSBigInt* wideValue = parse16(wide);
        ASSERT_TRUE(wideValue);
        EXPECT_EQ(exact(wideValue).toString(), c.value);
    }

    // -2147483648 takes two decimal chunks; one digit 2^31 with the sign.
    JSBigInt* minimum = parse("-2147483648");
    EXPECT_EQ(digitsOf(minimum), std::vector<Digit> { 0x80000000ull });
    EXPECT_TRUE(minimum->sign());
}

TEST_F(BigIntParsing, ZeroIsTheSharedCellAndNeverNegative)
{
    for (const char* text : { "", "   ", "0", "-0", "-000", "+0", "0x0", "0b000", " 0o0 " }) {
        SCOPED_TRACE(text);
        JSBigInt* value = parse(text);
        EXPECT_EQ(value, zero());
        EXPECT_FALSE(value->sign());
    }
    EXPECT_FALSE(vm().exception());
}

TEST_F(BigIntParsing, RejectedTextsThrowOrReturnNull)
{
    const char* rejected[] = { "-", "+", "- ", "- 1", "-0x1", "+0x1", "0x", "0x ", "0x1g", "1e3", "1_000", "12n", "1.5", "abc", "0b2", "0o8", "1 2", "\x85"
                                                                                                                                                     "1",
        "12\x85", "\xe9" };
    for (const char* text : rejected) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(text, BigIntParseFailure::ReturnNull), nullptr);
        EXPECT_FALSE(vm().exception());
        EXPECT_EQ(parse(text), nullptr);
        Exception* exception = vm().exception();
        ASSERT_TRUE(exception);
        EXPECT_EQ(static_cast<ErrorInstance*>(exception->value().asCell())->errorType(), ErrorType::SyntaxError);
        EXPECT_EQ(exceptionMessage(), "Failed to parse String to BigInt");
        vm().clearPendingException();
    }
    EXPECT_EQ(JSBigInt::parseStringOrNull(globalObject(), StringView("abc"_s)), nullptr);
    EXPECT_FALSE(vm().exception());
}

TEST_F(BigIntParsing, SixteenBitWhiteSpace)
{
    const std::u16string accepted[] = { u"\u00a012\u00a0", u"\u202812\u2029", u"\ufeff12\ufeff", u"\u300012\u1680", u"\u200a12\u2000", u"\u202f12\u205f" };
    for (const std::u16string& text : accepted) {
        JSBigInt* value = parse16(text);
        ASSERT_TRUE(value);
        EXPECT_EQ(exact(value).toString(), "12");
    }
    const std::u16string rejected[] = { u"\u00851", u"1\u0085", u"\u200b1", u"1\u0661", u"0x\uff11" };
    for (const std::u16string& text : rejected) {
        EXPECT_EQ(parse16(text, BigIntParseFailure::ReturnNull), nullptr);
        EXPECT_FALSE(vm().exception());
    }
}

// Texts at the edges of the chunk, bulk and large paths, and long random
// texts in every radix, against an exact reference.
TEST_F(BigIntParsing, EveryPathAgreesWithTheReference)
{
    std::mt19937_64 random(0xb161);
    auto randomText = [&](unsigned radix, size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            unsigned digit = random() % radix;
            char character = "0123456789abcdefghijklmnopqrstuvwxyz"[digit];
            text.push_back((random() & 1) && digit >= 10 ? character - 32 : character);
        }
        if (text[0] == '0')
            text[0] = '1';
        return text;
    };
    const size_t lengths[] = { 1, 2, 6, 7, 8, 9, 10, 11, 12, 18, 19, 20, 29, 30, 31, 32, 36, 37, 38, 56, 57, 58, 59, 63, 64, 65, 120, 121, 500, 3000 };
    for (unsigned radix = 2; radix <= 36; ++radix) {
        for (size_t length : lengths) {
            for (bool negative : { false, true }) {
                std::string text = randomText(radix, length);
                SCOPED_TRACE(std::to_string(radix) + ": " + text);
                JSBigInt* value = JSBigInt::parseDigits(globalObject(), vm(), latin1(text), 0, radix, BigIntParseFailure::ThrowSyntaxError, negative, false);
                ASSERT_TRUE(value);
                EXPECT_EQ(exact(value), ExactInteger::fromText(text, radix, negative));

                std::u16string wide(text.begin(), text.end());
                JSBigInt* wideValue = JSBigInt::parseDigits(globalObject(), vm(), std::span<const UChar>(reinterpret_cast<const UChar*>(wide.data()), wide.size()), 0, radix, BigIntParseFailure::ThrowSyntaxError, negative, false);
                ASSERT_TRUE(wideValue);
                EXPECT_EQ(exact(wideValue), ExactInteger::fromText(text, radix, negative));

                // A character past the radix anywhere fails on every path.
                std::string invalid = text;
                invalid[random() % invalid.size()] = radix == 36 ? '_' : "0123456789abcdefghijklmnopqrstuvwxyz"[radix];
                EXPECT_EQ(JSBigInt::parseDigits(globalObject(), vm(), latin1(invalid), 0, radix, BigIntParseFailure::ReturnNull, negative, false), nullptr);
                EXPECT_FALSE(vm().exception());
            }
        }
    }

    // The named boundaries through StringToBigInt.
    for (size_t length : { 57, 58 }) {
        std::string text = randomText(10, length);
        EXPECT_EQ(exact(parse(text)), ExactInteger::fromText(text, 10));
    }
    for (size_t length : { 7, 8 }) {
        std::string text = randomText(16, length);
        EXPECT_EQ(exact(parse("0x" + text)), ExactInteger::fromText(text, 16));
    }
}

TEST_F(BigIntParsing, PrintingWhatWasParsedGivesTheTextBack)
{
    std::mt19937_64 random(0x9a75e);
    struct Radix {
        unsigned radix;
        const char* prefix;
    };
    const Radix radixes[] = { { 2, "0b" }, { 8, "0o" }, { 10, "" }, { 16, "0x" } };
    for (const Radix& r : radixes) {
        for (unsigned iteration = 0; iteration < 60; ++iteration) {
            size_t length = 1 + random() % (iteration < 40 ? 70 : 400);
            std::string text;
            for (size_t i = 0; i < length; ++i)
                text.push_back("0123456789abcdef"[random() % r.radix]);
            text[0] = "123456789abcdef"[random() % (r.radix - 1)];
            bool negative = r.radix == 10 && (random() & 1);
            JSBigInt* value = parse((negative ? "-" : "") + std::string(r.prefix) + text);
            ASSERT_TRUE(value);
            String printed = value->toString(globalObject(), r.radix);
            CString utf8 = printed.utf8();
            EXPECT_EQ(std::string(utf8.data(), utf8.length()), (negative ? "-" : "") + text);
        }
    }
}

TEST_F(BigIntParsing, LiteralDigitsWithoutARealm)
{
    // The entry of BigInt literals: no realm, nothing thrown.
    std::string digits = "123456789012345678901234567890123456789012345678901234567890";
    JSBigInt* value = JSBigInt::parseDigits(nullptr, vm(), latin1(digits), 0, 10, BigIntParseFailure::ThrowSyntaxError, false, false);
    ASSERT_TRUE(value);
    EXPECT_EQ(exact(value).toString(), digits);
    std::string hex = "ffffffffffffffffffff";
    EXPECT_EQ(exact(JSBigInt::parseDigits(nullptr, vm(), latin1(hex), 0, 16, BigIntParseFailure::ThrowSyntaxError, true, false)), -ExactInteger::fromText(hex, 16));
    std::string small = "17";
    EXPECT_EQ(exact(JSBigInt::parseDigits(nullptr, vm(), latin1(small), 0, 8, BigIntParseFailure::ThrowSyntaxError, false, false)).toString(), "15");

    std::string bad = "12z";
    EXPECT_EQ(JSBigInt::parseDigits(nullptr, vm(), latin1(bad), 0, 10, BigIntParseFailure::ThrowSyntaxError, false, false), nullptr);
    std::string empty;
    EXPECT_EQ(JSBigInt::parseDigits(nullptr, vm(), latin1(empty), 0, 10, BigIntParseFailure::ThrowSyntaxError, false, false), nullptr);
    EXPECT_EQ(JSBigInt::parseDigits(nullptr, vm(), latin1(empty), 0, 10, BigIntParseFailure::ThrowSyntaxError, false, true), zero());
    EXPECT_FALSE(vm().exception());
}

// More than 2^30 significant binary digits fail before any digit past the
// first is read: the text is a mapping of which only the first page is
// ever touched.
TEST_F(BigIntParsing, TextsThatCouldPassTheBitLimitAreTooBig)
{
    size_t length = (size_t(1) << 30) + 1;
    size_t pageSize = 4096;
    size_t mappedLength = (length + pageSize - 1) / pageSize * pageSize;
    void* memory = mmap(nullptr, mappedLength, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* characters = static_cast<LChar*>(memory);
    characters[0] = '1';
    std::span<const LChar> text(characters, length);

    EXPECT_EQ(JSBigInt::parseDigits(globalObject(), vm(), text, 0, 2, BigIntParseFailure::ReturnNull, false, false), nullptr);
    EXPECT_EQ(exceptionMessage(), "Out of memory: BigInt generated from this operation is too big");
    vm().clearPendingException();
    // Without a realm the same failure is silent.
    EXPECT_EQ(JSBigInt::parseDigits(nullptr, vm(), text, 0, 2, BigIntParseFailure::ThrowSyntaxError, false, false), nullptr);
    EXPECT_FALSE(vm().exception());
    munmap(memory, mappedLength);
}

class BigIntParsingInterruption : public BigIntParsing {
protected:
    void TearDown() override
    {
        clearTerminationForNextTest();
        BigIntParsing::TearDown();
    }
};

// A long decimal text converts under the VM's traps: a termination request
// stops it with null and the termination pending; without a realm nothing
// interrupts it.
TEST_F(BigIntParsingInterruption, ATerminationRequestStopsALongConversion)
{
    std::string text(80000, '7');
    vm().traps().requestTrap(VMTraps::TerminationTrap);
    EXPECT_EQ(JSBigInt::parseDigits(globalObject(), vm(), latin1(text), 0, 10, BigIntParseFailure::ReturnNull, false, false), nullptr);
    EXPECT_EQ(vm().exception(), vm().ensureTerminationException());
    clearTerminationForNextTest();

    vm().traps().requestTrap(VMTraps::TerminationTrap);
    JSBigInt* value = JSBigInt::parseDigits(nullptr, vm(), latin1(text), 0, 10, BigIntParseFailure::ReturnNull, false, false);
    ASSERT_TRUE(value);
    EXPECT_EQ(exact(value), ExactInteger::fromText(text, 10));
}

} // namespace
} // namespace ZVN
