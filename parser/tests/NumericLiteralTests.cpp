#include "ktl/random/WeakRandom.h"
#include "parser/tests/LexerTestSupport.h"

#include <cmath>
#include <string>

namespace ZVN {
namespace {

class NumericLiteralTest : public LexerTest {
protected:
    struct Result {
        TokenKind kind;
        double number;
        std::string digits;
        unsigned radix;
        std::string message;
        uint32_t end;
    };

    template<typename CharacterType>
    static Result lexNumber(const String& text, bool strict)
    {
        Ref<StringSourceProvider> provider = StringSourceProvider::create(text);
        SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
        ParserArena arena;
        Lexer<CharacterType> lexer(vm(), LexerScriptKind::Classic, false);
        lexer.attachSource(source, arena);
        Token token;
        TokenKind kind = lexer.readToken(token, 0, strict);
        Result result { kind, 0, "", 0, "", token.span.endOffset };
        if (kind == IntegerLiteral || kind == DoubleLiteral)
            result.number = token.data.number;
        else if (kind == BigIntLiteral) {
            result.digits = identifierText(token.data.bigInt.digits);
            result.radix = token.data.bigInt.radix;
        } else if (kind & ErrorTokenFlag)
            result.message = messageText(lexer.errorText());
        return result;
    }

    // The same result from both widths.
    static Result lexNumber(const std::string& text, bool strict = false)
    {
        Result narrowResult = lexNumber<LChar>(narrow(text), strict);
        Result wideResult = lexNumber<UChar>(widened(text), strict);
        EXPECT_EQ(narrowResult.kind, wideResult.kind) << text;
        EXPECT_TRUE(narrowResult.number == wideResult.number || (std::isnan(narrowResult.number) && std::isnan(wideResult.number))) << text;
        EXPECT_EQ(narrowResult.digits, wideResult.digits) << text;
        EXPECT_EQ(narrowResult.message, wideResult.message) << text;
        EXPECT_EQ(narrowResult.end, wideResult.end) << text;
        return narrowResult;
    }
};

TEST_F(NumericLiteralTest, ValuesAndKinds)
{
    struct Case {
        const char* source;
        bool strict;
        TokenKind kind;
        double value;
        uint32_t end;
    };
    const Case cases[] = {
        { "123", false, IntegerLiteral, 123, 3 },
        { "5", false, IntegerLiteral, 5, 1 },
        { "12345678901", false, IntegerLiteral, 12345678901, 11 },
        { "123456789012345", false, IntegerLiteral, 123456789012345, 15 },
        { "1234567890123456", false, IntegerLiteral, 1234567890123456, 16 },
        { "9007199254740993", false, IntegerLiteral, 9007199254740992, 16 },
        { "9223372036854775807", false, DoubleLiteral, 9223372036854775808.0, 19 },
        { "9223372036854775808", false, DoubleLiteral, 9223372036854775808.0, 19 },
        { "9223372036854774784", false, IntegerLiteral, 9223372036854774784.0, 19 },
        { "123456789012345678901234567890", false, DoubleLiteral, 123456789012345678901234567890.0, 30 },
        { "1.0", false, DoubleLiteral, 1, 3 },
        { "1.", false, DoubleLiteral, 1, 2 },
        { "1.e3", false, DoubleLiteral, 1000, 4 },
        { "1e3", false, DoubleLiteral, 1000, 3 },
        { "1E+3", false, DoubleLiteral, 1000, 4 },
        { "25e-1", false, DoubleLiteral, 2.5, 5 },
        { "1e400", false, DoubleLiteral, INFINITY, 5 },
        { "0.0", false, DoubleLiteral, 0, 3 },
        { "0.5", false, DoubleLiteral, 0.5, 3 },
        { "0e3", false, DoubleLiteral, 0, 3 },
        { ".5", false, DoubleLiteral, 0.5, 2 },
        { ".5e-1", false, DoubleLiteral, 0.05, 5 },
        { ".1_2", false, DoubleLiteral, 0.12, 4 },
        { "1_000_000", false, IntegerLiteral, 1000000, 9 },
        { "1_2.3_4e1_0", false, DoubleLiteral, 12.34e10, 11 },
        { "1..x", false, DoubleLiteral, 1, 2 },
        { "0", false, IntegerLiteral, 0, 1 },
        { "0 ", false, IntegerLiteral, 0, 1 },
        { "0\\u0061", false, IntegerLiteral, 0, 1 },
        { "5\\u0061", false, IntegerLiteral, 5, 1 },
        { "010", false, IntegerLiteral, 8, 3 },
        { "00", false, IntegerLiteral, 0, 2 },
        { "08", false, IntegerLiteral, 8, 2 },
        { "0778", false, IntegerLiteral, 778, 4 },
        { "08.5", false, DoubleLiteral, 8.5, 4 },
        { "0777777777777", false, IntegerLiteral, 68719476735, 13 },
        { "0x1F", false, IntegerLiteral, 31, 4 },
        { "0X1_f", false, IntegerLiteral, 31, 5 },
        { "0xFFFFFFFF", false, IntegerLiteral, 4294967295, 10 },
        { "0x100000000", false, IntegerLiteral, 4294967296, 11 },
        { "0xFFFFFFFFFFFFFFFF", false, DoubleLiteral, 18446744073709551616.0, 18 },
        { "0o17", false, IntegerLiteral, 15, 4 },
        { "0o77777777777", false, IntegerLiteral, 8589934591, 13 },
        { "0b101", false, IntegerLiteral, 5, 5 },
        { "0b1_0_1", false, IntegerLiteral, 5, 7 },
        { "0b111111111111111111111111111111111", false, IntegerLiteral, 8589934591, 35 },
        // A digit the radix does not have ends the literal, with value 0.
        { "0b12", false, IntegerLiteral, 0, 3 },
        { "0o18", false, IntegerLiteral, 0, 3 },
        { "3 in", false, IntegerLiteral, 3, 1 },
    };
    for (const Case& c : cases) {
        Result result = lexNumber(c.source, c.strict);
        EXPECT_EQ(result.kind, c.kind) << c.source;
        EXPECT_EQ(result.number, c.value) << c.source;
        EXPECT_EQ(result.end, c.end) << c.source;
    }
    EXPECT_TRUE(std::signbit(lexNumber("0.0e0").number) == false);
    EXPECT_EQ(kindsOf(lex8("0b12")), (std::vector<TokenKind> { IntegerLiteral, IntegerLiteral, EndOfInput }));
}

TEST_F(NumericLiteralTest, BigInts)
{
    struct Case {
        const char* source;
        const char* digits;
        unsigned radix;
    };
    const Case cases[] = {
        { "0n", "0", 10 },
        { "123n", "123", 10 },
        { "1_0n", "10", 10 },
        { "12345678901234567890n", "12345678901234567890", 10 },
        { "0x1Fn", "0000001f", 16 },
        { "0xFFFFFFFFn", "ffffffff", 16 },
        { "0xabcdef0123n", "abcdef0123", 16 },
        { "0o17n", "17", 8 },
        { "0b101n", "101", 2 },
    };
    for (const Case& c : cases) {
        Result result = lexNumber(c.source);
        EXPECT_EQ(result.kind, BigIntLiteral) << c.source;
        EXPECT_EQ(result.digits, c.digits) << c.source;
        EXPECT_EQ(result.radix, c.radix) << c.source;
        EXPECT_EQ(result.end, strlen(c.source)) << c.source;
    }
}

TEST_F(NumericLiteralTest, Failures)
{
    struct Case {
        const char* source;
        bool strict;
        TokenKind kind;
        const char* message;
    };
    const char* identifierAfter = "No identifiers allowed directly after numeric literal";
    const Case cases[] = {
        { "1_", false, InvalidNumericLiteralError, identifierAfter },
        { "1__0", false, InvalidNumericLiteralError, identifierAfter },
        { "1_.5", false, InvalidNumericLiteralError, identifierAfter },
        { "1._5", false, InvalidNumericLiteralError, identifierAfter },
        { "3in", false, InvalidNumericLiteralError, identifierAfter },
        { "1.5n", false, InvalidNumericLiteralError, identifierAfter },
        { "1234567890123_", false, InvalidNumericLiteralError, identifierAfter },
        { "1234567890123456$", false, InvalidNumericLiteralError, identifierAfter },
        { "07_7", false, InvalidNumericLiteralError, identifierAfter },
        { "07n", false, InvalidNumericLiteralError, identifierAfter },
        { "08n", false, InvalidNumericLiteralError, identifierAfter },
        { "08_1", false, InvalidNumericLiteralError, identifierAfter },
        { "0a", false, InvalidNumericLiteralError, identifierAfter },
        { "1.5_", false, InvalidNumericLiteralError, "Non-number found after decimal point" },
        { ".5_", false, InvalidNumericLiteralError, "Non-number found after decimal point" },
        { "1e_5", false, InvalidNumericLiteralError, "Non-number found after exponent indicator" },
        { "1e+x", false, InvalidNumericLiteralError, "Non-number found after exponent indicator" },
        { "1e", false, UnterminatedNumericLiteralError, "Non-number found after exponent indicator" },
        { ".5e", false, UnterminatedNumericLiteralError, "Non-number found after exponent indicator" },
        { "0_1", false, UnterminatedOctalNumberError, "Numeric literals may not begin with 0_" },
        { "010", true, UnterminatedOctalNumberError, "Decimal integer literals with a leading zero are forbidden in strict mode" },
        { "08", true, UnterminatedOctalNumberError, "Decimal integer literals with a leading zero are forbidden in strict mode" },
        { "0x", false, UnterminatedHexNumberError, "No hexadecimal digits after '0x'" },
        { "0xG", false, UnterminatedHexNumberError, "No hexadecimal digits after '0x'" },
        { "0x1G", false, UnterminatedHexNumberError, "No space between hexadecimal literal and identifier" },
        { "0x1_", false, UnterminatedHexNumberError, "No space between hexadecimal literal and identifier" },
        { "0x123456789_", false, UnterminatedHexNumberError, "No space between hexadecimal literal and identifier" },
        { "0o8", false, UnterminatedOctalNumberError, "No octal digits after '0o'" },
        { "0o1_", false, UnterminatedOctalNumberError, "No space between octal literal and identifier" },
        { "0o1z", false, UnterminatedOctalNumberError, "No space between octal literal and identifier" },
        { "0b2", false, UnterminatedBinaryNumberError, "No binary digits after '0b'" },
        { "0b1a", false, UnterminatedBinaryNumberError, "No space between binary literal and identifier" },
    };
    for (const Case& c : cases) {
        Result result = lexNumber(c.source, c.strict);
        EXPECT_EQ(result.kind, c.kind) << c.source;
        EXPECT_EQ(result.message, c.message) << c.source;
    }
}

// The exact value of a long literal, rounded once to 53 bits with ties to
// even, computed on 128-bit integers.
double correctlyRounded(unsigned __int128 value)
{
    unsigned bits = 0;
    for (unsigned __int128 rest = value; rest; rest >>= 1)
        ++bits;
    if (bits <= 53)
        return static_cast<double>(static_cast<uint64_t>(value));
    unsigned shift = bits - 53;
    unsigned __int128 kept = value >> shift;
    unsigned __int128 remainder = value - (kept << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (kept & 1)))
        ++kept;
    return std::ldexp(static_cast<double>(static_cast<uint64_t>(kept)), static_cast<int>(shift));
}

std::string digitsOf(unsigned __int128 value, unsigned radix)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdef"[static_cast<unsigned>(value % radix)]);
        value /= radix;
    } while (value);
    return digits;
}

TEST_F(NumericLiteralTest, LongRadixLiteralsAreRoundedOnce)
{
    // Adding digit times radix^k in doubles rounds this one twice.
    EXPECT_EQ(lexNumber("0x39b810e766ec9d286").number, 66545485470830810000.0);
    // Ties go to the even neighbour; anything above the tie rounds up.
    EXPECT_EQ(lexNumber("0x20000000000001").number, 9007199254740992.0);
    EXPECT_EQ(lexNumber("0x20000000000003").number, 9007199254740996.0);
    EXPECT_EQ(lexNumber("0x200000000000010000000001").number, std::ldexp(9007199254740994.0, 40));
    EXPECT_EQ(lexNumber("0x1FFFFFFFFFFFFFFFF").number, std::ldexp(1.0, 65));
    EXPECT_EQ(lexNumber("0b" + std::string(1100, '1')).number, INFINITY);
    EXPECT_EQ(lexNumber("0x" + std::string(255, 'f')).number, std::ldexp(1.0, 1020));
    EXPECT_EQ(lexNumber("0x" + std::string(256, 'f')).number, INFINITY);

    KTL::WeakRandom random(20261218);
    const struct {
        const char* prefix;
        unsigned radix;
    } forms[] = { { "0x", 16 }, { "0o", 8 }, { "0b", 2 } };
    for (unsigned i = 0; i < 3000; ++i) {
        unsigned bits = 54 + random.getUint32(27);
        unsigned __int128 value = (static_cast<unsigned __int128>(random.getUint64()) << 64) | random.getUint64();
        value &= (static_cast<unsigned __int128>(1) << bits) - 1;
        value |= static_cast<unsigned __int128>(1) << (bits - 1);
        // Some values sit exactly on a tie.
        if (i % 5 == 0) {
            unsigned shift = bits - 53;
            value &= ~((static_cast<unsigned __int128>(1) << shift) - 1);
            value |= static_cast<unsigned __int128>(1) << (shift - 1);
        }
        for (const auto& form : forms) {
            std::string source = form.prefix + digitsOf(value, form.radix);
            Result result = lexNumber<LChar>(narrow(source), false);
            ASSERT_EQ(result.number, correctlyRounded(value)) << source;
            EXPECT_EQ(result.kind, correctlyRounded(value) < 9223372036854775808.0 ? IntegerLiteral : DoubleLiteral) << source;
        }
    }
}

TEST_F(NumericLiteralTest, SixteenBitIdentifierAfterALiteral)
{
    std::vector<LexedToken> tokens = lex16(u"1\u03b1");
    EXPECT_EQ(tokens[0].kind, InvalidNumericLiteralError);
    EXPECT_EQ(tokens[0].error, "No identifiers allowed directly after numeric literal");
    tokens = lex16(u"0x1\u03b1");
    EXPECT_EQ(tokens[0].error, "No space between hexadecimal literal and identifier");
    // A supplementary letter, written as a surrogate pair.
    tokens = lex16(u"1\U0001D49C");
    EXPECT_EQ(tokens[0].kind, InvalidNumericLiteralError);
    // A backslash may start the next token.
    tokens = lex16(u"1\\u0061");
    ASSERT_EQ(kindsOf(tokens), (std::vector<TokenKind> { IntegerLiteral, IdentifierName, EndOfInput }));
    EXPECT_EQ(tokens[1].value, "a|escaped");
    // Characters above 0xFF that start no name end the literal.
    tokens = lex16(u"1\u3000");
    EXPECT_EQ(kindsOf(tokens), (std::vector<TokenKind> { IntegerLiteral, EndOfInput }));
}

} // namespace
} // namespace ZVN
