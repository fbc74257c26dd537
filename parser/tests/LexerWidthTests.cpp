#include "parser/tests/LexerTestSupport.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

using Kinds = std::vector<TokenKind>;

// ASCII sources lexed by both instances: kinds, offsets, values and
// messages agree.
TEST_F(LexerTest, BothWidthsAgreeOnASCIISources)
{
    const std::vector<std::string> corpus = {
        "",
        "   ",
        "var x = 1 + 2 * y;",
        "function f(a, b) { return a ** b >>> 2; }",
        "if (a !== b && c?.d ?? e) { x ||= y; z &&= w; q ?"
        "?= 3 }",
        "for (let i = 0; i < 10; ++i) continue",
        "class A extends B { static #p = 1; get x() { return this.#p } }",
        "const s = 'single' + \"double\" + 'esc\\n\\x41\\u0042\\u{43}\\101';",
        "x = 'a long string that crosses several vector blocks of sixteen characters each'",
        "'unterminated",
        "'bad \\u{110000}'",
        "'\\08'",
        "a\n++b\n--c",
        "/* block\n comment */ x // line\n y",
        "return // c\n x",
        "throw /* a */ // b\n e",
        "x <!-- html comment\n y",
        "x\n--> html close\n y",
        "#!shebang line\nz",
        "@notBuiltin",
        "#priv #1",
        "a\\u0062c \\u0069f st\\u0061tic",
        "\\u0030bad",
        "123 1.5 .5 1e10 1_000 0x1F 0o17 0b101 010 08 0778 9007199254740993 12345678901234567890",
        "0x1Fn 123n 0b1n 0o7n 0n",
        "1_ 2",
        "3in",
        "0x",
        "1e+x",
        "1.5_",
        "typeof void delete instanceof in enum implements interface package private protected public static yield await let",
        "implements                   ",
        "null true false break case default new with switch try catch finally debugger else import export super",
        "x\x7f",
        std::string("a\0b", 3),
        "/* never closed",
        "a \xa0 b \t\v\f c",
        "\xe9t\xe9 \xaa\xb5\xba \xb7",
        "a\xb7"
        "b",
        "x . y ... z .. w",
        "=> ?. ?.5 ? : ;",
        "`template`",
    };
    for (bool strict : { false, true }) {
        LexOptions options;
        options.strict = strict;
        for (const std::string& source : corpus) {
            std::vector<LexedToken> narrowTokens = lex8(source, options);
            std::vector<LexedToken> wideTokens = lex16(source, options);
            EXPECT_EQ(narrowTokens, wideTokens) << source << (strict ? " (strict)" : "");
        }
    }
}

TEST_F(LexerTest, SixteenBitLineTerminatorsAndWhiteSpace)
{
    // U+2028 and U+2029 break lines, in comments too.
    std::vector<LexedToken> tokens = lex16(u"a\u2028b\u2029c");
    ASSERT_EQ(kindsOf(tokens), (Kinds { IdentifierName, IdentifierName, IdentifierName, EndOfInput }));
    EXPECT_FALSE(tokens[0].lineBreakBefore);
    EXPECT_TRUE(tokens[1].lineBreakBefore);
    EXPECT_TRUE(tokens[2].lineBreakBefore);
    tokens = lex16(u"x /* \u2028 */ ++y");
    EXPECT_EQ(kindsOf(tokens), (Kinds { IdentifierName, PlusPlusAfterLineBreak, IdentifierName, EndOfInput }));
    tokens = lex16(u"return // c\u2029x");
    EXPECT_EQ(kindsOf(tokens), (Kinds { ReturnKeyword, Semicolon, IdentifierName, EndOfInput }));

    // The 16-bit white space is skipped.
    tokens = lex16(u"\u3000a\u1680\u2000\u200a\u202f\u205f\ufeff\u00a0b");
    ASSERT_EQ(kindsOf(tokens), (Kinds { IdentifierName, IdentifierName, EndOfInput }));
    EXPECT_EQ(tokens[0].start, 1u);
    EXPECT_EQ(tokens[1].start, 9u);
}

TEST_F(LexerTest, SixteenBitKeywordFollowers)
{
    const std::u16string padding = u"            ";
    // With eleven or more characters left: white space after `if` keeps the
    // keyword; another character above 0xFF makes it a name.
    std::vector<LexedToken> tokens = lex16(u"if\u3000" + padding);
    EXPECT_EQ(tokens[0].kind, IfKeyword);
    EXPECT_EQ(tokens[0].value, "if");
    tokens = lex16(u"if\u2028" + padding);
    EXPECT_EQ(tokens[0].kind, IfKeyword);
    tokens = lex16(u"if\uff08" + padding);
    ASSERT_EQ(kindsOf(tokens), (Kinds { IdentifierName, ErrorToken }));
    EXPECT_EQ(tokens[0].value, "if");
    EXPECT_EQ(tokens[0].end, 2u);
    EXPECT_EQ(tokens[1].error, "Invalid character '\\uff08'");
    // An identifier part continues the word.
    tokens = lex16(u"if\u03b1" + padding);
    EXPECT_EQ(tokens[0].kind, IdentifierName);
    EXPECT_EQ(tokens[0].value, "if\xce\xb1");
}

TEST_F(LexerTest, SixteenBitNames)
{
    struct Case {
        std::u16string source;
        Kinds kinds;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        { u"\u03b1\u03b2\u03b3", { IdentifierName, EndOfInput }, "\xce\xb1\xce\xb2\xce\xb3", "" },
        { u"a\u200db\u200c", { IdentifierName, EndOfInput }, "a\xe2\x80\x8d"
                                                             "b\xe2\x80\x8c",
            "" },
        { u"\U0001D49Cx", { IdentifierName, EndOfInput }, "\xf0\x9d\x92\x9cx", "" },
        { u"x\U0001D49C", { IdentifierName, EndOfInput }, "x\xf0\x9d\x92\x9c", "" },
        { u"#\u03b1", { PrivateIdentifier, EndOfInput }, "#\xce\xb1", "" },
        { u"#\U0001D49C", { PrivateIdentifier, EndOfInput }, "#\xf0\x9d\x92\x9c", "" },
        // A lone surrogate inside a name, a pair that names no identifier
        // character, and such characters at a token start.
        { std::u16string(u"a") + char16_t(0xD800), { InvalidUnicodeEncodingError }, "", "(null)" },
        { std::u16string(u"a") + char16_t(0xDC00) + u"b", { InvalidUnicodeEncodingError }, "", "(null)" },
        { u"a\U0001F600", { InvalidIdentifierUnicodeError }, "", "(null)" },
        { u"\U0001F600", { ErrorToken }, "", "Invalid character '\\ud83d'" },
        { std::u16string(1, char16_t(0xD800)), { ErrorToken }, "", "Invalid character '\\ud800'" },
        { u"\uff08", { ErrorToken }, "", "Invalid character '\\uff08'" },
        { u"\u00b7", { ErrorToken }, "", "Invalid character '\\u00b7'" },
        { u"'\u03b1\u2028b'", { StringLiteral, EndOfInput }, "\xce\xb1\xe2\x80\xa8"
                                                             "b",
            "" },
        { u"'\\\u2028b'", { StringLiteral, EndOfInput }, "b", "" },
        { u"'\\\u03b1'", { StringLiteral, EndOfInput }, "\xce\xb1", "" },
    };
    for (const Case& c : cases) {
        std::vector<LexedToken> tokens = lex16(c.source);
        EXPECT_EQ(kindsOf(tokens), c.kinds) << tokens.front();
        EXPECT_EQ(tokens.front().value, c.value) << tokens.front();
        EXPECT_EQ(tokens.front().error, c.message) << tokens.front();
    }
}

TEST_F(LexerTest, SixteenBitStringsRecordLineStarts)
{
    Ref<StringSourceProvider> provider = StringSourceProvider::create(utf16(u"'a\u2028b' x\u2029y"));
    SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
    ParserArena arena;
    Lexer<UChar> lexer(vm(), LexerScriptKind::Classic, false);
    lexer.attachSource(source, arena);
    lexer.startRecordingLineStarts(0);
    Token token;
    while (lexer.readToken(token, 0, false) != EndOfInput) { }
    EXPECT_EQ(std::vector<uint32_t>(lexer.lineStartOffsets().begin(), lexer.lineStartOffsets().end()), (std::vector<uint32_t> { 0, 3, 8 }));
}

TEST_F(LexerTest, SixteenBitRegularExpressionFlags)
{
    struct Case {
        std::u16string source;
        TokenKind kind;
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        { u"/a/g\u3000", RegExpLiteral, "a|g", "" },
        { u"/a/g\u2028", RegExpLiteral, "a|g", "" },
        { u"/\u03b1/", RegExpLiteral, "\xce\xb1|", "" },
        { u"/a/g\u03b1", InvalidIdentifierUnicodeError, "", "Invalid non-latin character in RexExp literal's flags '/a/g\xce\xb1'" },
        { u"/a/g\U0001F600", InvalidIdentifierUnicodeError, "", "Invalid non-latin character in RexExp literal's flags '/a/g\xf0\x9f\x98\x80'" },
        { std::u16string(u"/a/g") + char16_t(0xDC00), InvalidIdentifierUnicodeError, "", "Invalid non-latin character in RexExp literal's flags '/a/ginvalid unicode character'" },
        { u"/a\u2028/", UnterminatedRegExpLiteralError, "", "Unterminated regular expression literal '/a'" },
    };
    for (const Case& c : cases) {
        Ref<StringSourceProvider> provider = StringSourceProvider::create(utf16(c.source));
        SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
        ParserArena arena;
        Lexer<UChar> lexer(vm(), LexerScriptKind::Classic, false);
        lexer.attachSource(source, arena);
        Token token;
        ASSERT_EQ(lexer.readToken(token, 0, false), Divide);
        TokenKind kind = lexer.scanRegularExpression(token, 0);
        EXPECT_EQ(kind, c.kind) << c.message;
        if (kind == RegExpLiteral) {
            EXPECT_EQ(tokenValue(token, kind), c.value);
        } else {
            EXPECT_EQ(messageText(lexer.errorText()), c.message);
        }
    }
}

} // namespace
} // namespace ZVN
