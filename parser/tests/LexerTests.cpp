#include "parser/tests/LexerTestSupport.h"

#include "runtime/options/Options.h"

#include <string>
#include <vector>

namespace ZVN {
namespace {

using Kinds = std::vector<TokenKind>;

TEST_F(LexerTest, PunctuatorsTakeTheLongestMatch)
{
    struct Case {
        const char* source;
        Kinds kinds;
    };
    const Case cases[] = {
        { "{}()[],;:~`", { OpenBrace, CloseBrace, OpenParen, CloseParen, OpenBracket, CloseBracket, Comma, Semicolon, Colon, BitNot, BackQuote, EndOfInput } },
        { "! != !== = => == ===", { Not, NotEqual, StrictNotEqual, Assign, Arrow, Equal, StrictEqual, EndOfInput } },
        { "< <= << <<= > >= >> >>= >>> >>>=", { Less, LessEqual, LeftShift, LeftShiftAssign, Greater, GreaterEqual, RightShift, RightShiftAssign, UnsignedRightShift, UnsignedRightShiftAssign, EndOfInput } },
        { "+ += ++ - -= --", { Plus, PlusAssign, PlusPlus, Minus, MinusAssign, MinusMinus, EndOfInput } },
        { "* *= ** **= / /= % %=", { Multiply, MultiplyAssign, Exponent, ExponentAssign, Divide, DivideAssign, Modulo, ModuloAssign, EndOfInput } },
        { "& &= && &&= | |= || ||= ^ ^=", { BitAnd, BitAndAssign, And, AndAssign, BitOr, BitOrAssign, Or, OrAssign, BitXor, BitXorAssign, EndOfInput } },
        { "? ?? ?"
          "?= ?.",
            { Question, Coalesce, CoalesceAssign, QuestionDot, EndOfInput } },
        { "a?.5:1", { IdentifierName, Question, DoubleLiteral, Colon, IntegerLiteral, EndOfInput } },
        { "a?.b", { IdentifierName, QuestionDot, IdentifierName, EndOfInput } },
        { ". ... ..", { Dot, Ellipsis, Dot, Dot, EndOfInput } },
        { "a in b", { IdentifierName, InKeyword, IdentifierName, EndOfInput } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindsOf(lex8(c.source)), c.kinds) << c.source;

    // `..` is a dot with the position after the first dot.
    std::vector<LexedToken> dots = lex8("..x");
    EXPECT_EQ(dots[0].end, 1u);
    EXPECT_EQ(dots[1].kind, Dot);
    EXPECT_EQ(dots[1].start, 1u);
}

TEST_F(LexerTest, OffsetsCountFromTheProvidersTextStart)
{
    std::vector<LexedToken> tokens = lex8("  foo  = 12;");
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ((LexedToken { IdentifierName, 2, 5, "foo" }), tokens[0]);
    EXPECT_EQ((LexedToken { Assign, 7, 8 }), tokens[1]);
    EXPECT_EQ((LexedToken { IntegerLiteral, 9, 11, "12" }), tokens[2]);
    EXPECT_EQ((LexedToken { Semicolon, 11, 12 }), tokens[3]);
    EXPECT_EQ((LexedToken { EndOfInput, 12, 12 }), tokens[4]);

    // A range that starts later reports offsets of the whole text.
    LexOptions range;
    range.start = 5;
    range.end = 10;
    std::vector<LexedToken> ranged = lex8("abcd efgh ijkl", range);
    EXPECT_EQ((LexedToken { IdentifierName, 5, 9, "efgh" }), ranged[0]);
    EXPECT_EQ(ranged[1].kind, EndOfInput);
    EXPECT_EQ(ranged[1].start, 10u);

    // An empty range is the end at once.
    range.start = 10;
    range.end = 10;
    std::vector<LexedToken> empty = lex8("abcd efgh ijkl", range);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ((LexedToken { EndOfInput, 10, 10 }), empty[0]);
}

TEST_F(LexerTest, KeywordsOnBothPathsAndInBothModes)
{
    // Eleven or more characters left take the fast path; fewer, the table.
    for (const char* padding : { "", "             " }) {
        struct Case {
            const char* word;
            TokenKind sloppy;
            TokenKind strict;
        };
        const Case cases[] = {
            { "if", IfKeyword, IfKeyword },
            { "in", InKeyword, InKeyword },
            { "instanceof", InstanceofKeyword, InstanceofKeyword },
            { "implements", IdentifierName, StrictReservedWord },
            { "static", IdentifierName, StrictReservedWord },
            { "enum", ReservedWord, ReservedWord },
            { "typeof", TypeofKeyword, TypeofKeyword },
            { "let", LetKeyword, LetKeyword },
            { "yield", YieldKeyword, YieldKeyword },
            { "async", IdentifierName, IdentifierName },
            { "iff", IdentifierName, IdentifierName },
            { "i", IdentifierName, IdentifierName },
            { "if$", IdentifierName, IdentifierName },
            { "if_", IdentifierName, IdentifierName },
            { "do", DoKeyword, DoKeyword },
            { "double", IdentifierName, IdentifierName },
        };
        for (const Case& c : cases) {
            std::string source = std::string(c.word) + padding;
            LexedToken sloppy = first8(source);
            EXPECT_EQ(sloppy.kind, c.sloppy) << source;
            LexOptions strict;
            strict.strict = true;
            LexedToken inStrict = first8(source, strict);
            EXPECT_EQ(inStrict.kind, c.strict) << source;
            // The identifier is the data in every case.
            EXPECT_EQ(inStrict.value, std::string(c.word)) << source;
            EXPECT_EQ(sloppy.end, strlen(c.word));
        }
    }
    // A Latin-1 letter continues the word on both paths.
    EXPECT_EQ((LexedToken { IdentifierName, 0, 3, "if\xc3\xa9" }), first8("if\xe9"));
    EXPECT_EQ((LexedToken { IdentifierName, 0, 3, "if\xc3\xa9" }), first8("if\xe9             "));

    // The fast path's data is the VM's common identifier.
    ParserArena arena;
    Ref<StringSourceProvider> provider = StringSourceProvider::create(narrow("return            x"));
    SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
    Lexer<LChar> lexer(vm(), LexerScriptKind::Classic, false);
    lexer.attachSource(source, arena);
    Token token;
    EXPECT_EQ(lexer.readToken(token, 0, false), ReturnKeyword);
    EXPECT_EQ(token.data.name.identifier, &vm().propertyNames->keywordReturn);

    // Without reserved words every word is a name; without identifier
    // values there is no data.
    LexOptions noReserved;
    noReserved.flags = NoReservedWords;
    EXPECT_EQ(first8("if", noReserved).kind, IdentifierName);
    EXPECT_EQ(first8("if                ", noReserved).kind, IdentifierName);
    noReserved.flags = NoReservedWords | NoIdentifierValues;
    EXPECT_EQ((LexedToken { IdentifierName, 0, 6, "(null)" }), first8("foobar", noReserved));
    EXPECT_EQ(first8("x", noReserved).value, "(null)");
    // Private names always build theirs.
    EXPECT_EQ((LexedToken { PrivateIdentifier, 0, 2, "#x" }), first8("#x", noReserved));
}

TEST_F(LexerTest, InvalidCharactersAndTheirMessages)
{
    struct Case {
        std::string source;
        Kinds kinds;
        const char* message;
    };
    const Case cases[] = {
        { std::string("a\0b", 3), { IdentifierName, ErrorToken }, "Invalid character: '\\0'" },
        { "#1", { ErrorToken }, "Invalid character: '#'" },
        { " #!/usr/bin/env x", { ErrorToken }, "Invalid character: '#'" },
        { "@foo", { ErrorToken }, "Invalid character: '@'" },
        { "\x7f", { ErrorToken }, "Invalid character '\\u007f'" },
        { "\xb7", { ErrorToken }, "Invalid character '\\u00b7'" },
        { "\x01", { ErrorToken }, "Invalid character '\\u0001'" },
        { "/* a", { UnterminatedMultilineCommentError }, "Multiline comment was not closed properly" },
    };
    for (const Case& c : cases) {
        std::vector<LexedToken> tokens = lex8(c.source);
        EXPECT_EQ(kindsOf(tokens), c.kinds) << c.source;
        EXPECT_EQ(tokens.back().error, c.message) << c.source;
    }
    // The middle dot continues a name.
    EXPECT_EQ(first8("a\xb7"
                     "b")
                  .end,
        3u);
}

TEST_F(LexerTest, LineBreaksAndComments)
{
    // A line break inside a block comment makes `++` the after-line-break kind.
    std::vector<LexedToken> tokens = lex8("x = 1 /* a\n b */ ++y");
    EXPECT_EQ(kindsOf(tokens), (Kinds { IdentifierName, Assign, IntegerLiteral, PlusPlusAfterLineBreak, IdentifierName, EndOfInput }));
    EXPECT_EQ(kindsOf(lex8("x\n--y")), (Kinds { IdentifierName, MinusMinusAfterLineBreak, IdentifierName, EndOfInput }));
    EXPECT_EQ(kindsOf(lex8("x--")), (Kinds { IdentifierName, MinusMinus, EndOfInput }));

    // A line comment after return stands for a semicolon; elsewhere the next
    // token follows a line break.
    tokens = lex8("return // c\nx");
    EXPECT_EQ(kindsOf(tokens), (Kinds { ReturnKeyword, Semicolon, IdentifierName, EndOfInput }));
    EXPECT_EQ(tokens[1].end, 9u);
    tokens = lex8("x // c\ny");
    EXPECT_EQ(kindsOf(tokens), (Kinds { IdentifierName, IdentifierName, EndOfInput }));
    EXPECT_TRUE(tokens[1].lineBreakBefore);
    EXPECT_FALSE(tokens[0].lineBreakBefore);
    // A comment to the end: the end offset is where its text began.
    tokens = lex8("x // comment");
    EXPECT_EQ((LexedToken { EndOfInput, 2, 4 }), tokens[1]);

    // HTML-like comments are for classic scripts.
    EXPECT_EQ(kindsOf(lex8("x <!-- y\nz")), (Kinds { IdentifierName, IdentifierName, EndOfInput }));
    LexOptions module;
    module.scriptKind = LexerScriptKind::Module;
    EXPECT_EQ(kindsOf(lex8("x <!-- y", module)), (Kinds { IdentifierName, Less, Not, MinusMinus, IdentifierName, EndOfInput }));
    EXPECT_EQ(kindsOf(lex8("x\n-->y")), (Kinds { IdentifierName, EndOfInput }));
    EXPECT_EQ(kindsOf(lex8("-->y\nz")), (Kinds { IdentifierName, EndOfInput }));
    EXPECT_EQ(kindsOf(lex8("x -->y")), (Kinds { IdentifierName, MinusMinus, Greater, IdentifierName, EndOfInput }));
    EXPECT_EQ(kindsOf(lex8("x\n-->y", module)), (Kinds { IdentifierName, MinusMinusAfterLineBreak, Greater, IdentifierName, EndOfInput }));

    // A hashbang only at offset 0 of the provider's text.
    EXPECT_EQ(kindsOf(lex8("#!/usr/bin/env x\ny")), (Kinds { IdentifierName, EndOfInput }));
    LexOptions later;
    later.start = 2;
    EXPECT_EQ(kindsOf(lex8("; #!x", later)), (Kinds { ErrorToken }));
}

TEST_F(LexerTest, SourceDirectives)
{
    struct Case {
        const char* source;
        const char* url;
        const char* mappingURL;
    };
    const Case cases[] = {
        { "//# sourceURL=foo.js\nx", "foo.js", "(null)" },
        { "//@ sourceURL=foo.js\nx", "foo.js", "(null)" },
        { "//#  sourceURL=foo.js\n", "(null)", "(null)" },
        { "//#sourceURL=foo.js\n", "(null)", "(null)" },
        { "//# sourceURL=foo.js bar\n", "(null)", "(null)" },
        { "//# sourceURL=foo.js   ", "foo.js", "(null)" },
        { "//# sourceURL=\"foo\"\n", "(null)", "(null)" },
        { "//# sourceMappingURL=a.map\n", "(null)", "a.map" },
        { "/*# sourceURL=x */", "(null)", "(null)" },
        { "//# sourceURL=a.js\n//# sourceURL=b.js\n", "b.js", "(null)" },
        { "//# sourceURL=a.js\n//# sourceURL=b.js c\n", "(null)", "(null)" },
        { "//# sourceURL= \t spaced.js \t\n", "spaced.js", "(null)" },
        { "//# sourceURLs=x\n", "(null)", "(null)" },
        { "//# sourceMappingURL=a.map\r\n//# sourceURL=long-enough-to-search-in-blocks.js\n", "long-enough-to-search-in-blocks.js", "a.map" },
        { "//# sourcURL=x\n", "(null)", "(null)" },
    };
    for (const Case& c : cases) {
        for (bool wide : { false, true }) {
            Ref<StringSourceProvider> provider = StringSourceProvider::create(wide ? widened(c.source) : narrow(c.source));
            SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
            ParserArena arena;
            Token token;
            if (wide) {
                Lexer<UChar> lexer(vm(), LexerScriptKind::Classic, false);
                lexer.attachSource(source, arena);
                while (!(lexer.readToken(token, 0, false) & (ErrorTokenFlag)) && token.span.startOffset < source.endOffset()) { }
                EXPECT_EQ(messageText(lexer.sourceURLValue()), c.url) << c.source;
                EXPECT_EQ(messageText(lexer.sourceMappingURLValue()), c.mappingURL) << c.source;
                EXPECT_TRUE(lexer.sourceURLValue().isNull() || lexer.sourceURLValue().is8Bit());
            } else {
                Lexer<LChar> lexer(vm(), LexerScriptKind::Classic, false);
                lexer.attachSource(source, arena);
                while (!(lexer.readToken(token, 0, false) & (ErrorTokenFlag)) && token.span.startOffset < source.endOffset()) { }
                EXPECT_EQ(messageText(lexer.sourceURLValue()), c.url) << c.source;
                EXPECT_EQ(messageText(lexer.sourceMappingURLValue()), c.mappingURL) << c.source;
            }
        }
    }
}

TEST_F(LexerTest, LineStartsAreRecordedOnceEach)
{
    Ref<StringSourceProvider> provider = StringSourceProvider::create(narrow("a\r\nb\rc\nd /* \n */ 'x\\\r\ny' `\r\n`"));
    SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
    ParserArena arena;
    Lexer<LChar> lexer(vm(), LexerScriptKind::Classic, false);
    lexer.attachSource(source, arena);
    lexer.startRecordingLineStarts(0);
    Token token;
    std::vector<uint32_t> starts;
    uint32_t bOffset = 0;
    for (;;) {
        TokenKind kind = lexer.readToken(token, 0, false);
        if (kind == IdentifierName && identifierText(token.data.name.identifier) == "b")
            bOffset = token.span.startOffset;
        if (kind == BackQuote) {
            EXPECT_EQ(lexer.scanTemplateChunk(token, RawTextMode::KeepRawText), TemplateChunk);
        }
        if (kind == EndOfInput || (kind & ErrorTokenFlag))
            break;
    }
    EXPECT_FALSE(lexer.hasError());
    std::vector<uint32_t> expected { 0, 3, 5, 7, 13, 22, 28 };
    EXPECT_EQ(std::vector<uint32_t>(lexer.lineStartOffsets().begin(), lexer.lineStartOffsets().end()), expected);

    // Lexing the same text again after repositioning adds nothing.
    lexer.repositionAt(bOffset);
    while (lexer.readToken(token, 0, false) != EndOfInput) {
        if (token.kind == BackQuote)
            lexer.scanTemplateChunk(token, RawTextMode::SkipRawText);
    }
    EXPECT_EQ(std::vector<uint32_t>(lexer.lineStartOffsets().begin(), lexer.lineStartOffsets().end()), expected);
}

TEST_F(LexerTest, AttachingAgainClearsTheErrorAndRepositioningToo)
{
    Ref<StringSourceProvider> provider = StringSourceProvider::create(narrow("'abc"));
    SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
    ParserArena arena;
    Lexer<LChar> lexer(vm(), LexerScriptKind::Classic, false);
    lexer.attachSource(source, arena);
    Token token;
    EXPECT_EQ(lexer.readToken(token, 0, false), UnterminatedStringLiteralError);
    EXPECT_TRUE(lexer.hasError());
    EXPECT_EQ(messageText(lexer.errorText()), "Unexpected EOF");
    lexer.repositionAt(1);
    EXPECT_FALSE(lexer.hasError());
    EXPECT_TRUE(lexer.errorText().isNull());
    EXPECT_EQ(lexer.readToken(token, 0, false), IdentifierName);
    lexer.repositionAt(0);
    EXPECT_EQ(lexer.readToken(token, 0, false), UnterminatedStringLiteralError);
    lexer.attachSource(source, arena);
    EXPECT_FALSE(lexer.hasError());
    EXPECT_TRUE(lexer.errorText().isNull());
    EXPECT_TRUE(lexer.atStartOfLine());
}

TEST_F(LexerTest, StringLiterals)
{
    struct Case {
        std::string source;
        bool strict;
        TokenKind kind;
        std::string value;
        const char* message;
    };
    const Case cases[] = {
        { "'abc'", false, StringLiteral, "abc", "" },
        { "\"a'b\"", false, StringLiteral, "a'b", "" },
        { "''", false, StringLiteral, "", "" },
        { "'a\\qb'", false, StringLiteral, "aqb", "" },
        { "'\\b\\f\\n\\r\\t\\v\\\\\\''", false, StringLiteral, "\b\f\n\r\t\v\\'", "" },
        { "'\\x41\\x7a'", false, StringLiteral, "Az", "" },
        { "'\\u0041\\u{42}\\u{000043}'", false, StringLiteral, "ABC", "" },
        { "'\\u{10FFFF}'", false, StringLiteral, "\xf4\x8f\xbf\xbf", "" },
        { "'\\u00e9'", false, StringLiteral, "\xc3\xa9", "" },
        { "'a\\\nb\\\r\nc\\\rd'", false, StringLiteral, "abcd", "" },
        { "'\\0'", true, StringLiteral, std::string("\0", 1), "" },
        { "'\\08'", false, StringLiteral, std::string("\0"
                                                      "8",
                                              2),
            "" },
        { "'\\400'", false, StringLiteral, " 0", "" },
        { "'\\377'", false, StringLiteral, "\xc3\xbf", "" },
        { "'\\101'", false, StringLiteral, "A", "" },
        { "'\\8\\9'", false, StringLiteral, "89", "" },
        { "'\\\xe9'", false, StringLiteral, "\xc3\xa9", "" },
        { std::string("'a\0b'", 5), false, StringLiteral, std::string("a\0b", 3), "" },
        { "'\\08'", true, InvalidStringLiteralError, "", "The only valid numeric escape in strict mode is '\\0'" },
        { "'\\00'", true, InvalidStringLiteralError, "", "The only valid numeric escape in strict mode is '\\0'" },
        { "'\\01'", true, InvalidStringLiteralError, "", "The only valid numeric escape in strict mode is '\\0'" },
        { "'\\1'", true, InvalidStringLiteralError, "", "The only valid numeric escape in strict mode is '\\0'" },
        { "'\\u{110000}'", false, InvalidStringLiteralError, "", "\\u can only be followed by a Unicode character sequence" },
        { "'\\u{}'", false, InvalidStringLiteralError, "", "\\u can only be followed by a Unicode character sequence" },
        { "'\\u12", false, UnterminatedStringLiteralError, "", "\\u can only be followed by a Unicode character sequence" },
        { "'\\u12'", false, InvalidStringLiteralError, "", "\\u can only be followed by a Unicode character sequence" },
        { "'\\x4", false, UnterminatedStringLiteralError, "", "\\x can only be followed by a hex character sequence" },
        { "'\\x4'", false, InvalidStringLiteralError, "", "\\x can only be followed by a hex character sequence" },
        { "'\\x4g'", false, InvalidStringLiteralError, "", "\\x can only be followed by a hex character sequence" },
        { "'\\u0041\\x4'", false, InvalidStringLiteralError, "", "\\x can only be followed by a hex character sequence" },
        { "'a\nb'", false, InvalidStringLiteralError, "", "Unexpected EOF" },
        { "'ab", false, UnterminatedStringLiteralError, "", "Unexpected EOF" },
        { "'ab\\", false, UnterminatedStringLiteralError, "", "Unterminated string constant" },
        // Longer than a vector block, with escapes on both sides of one.
        { "'0123456789abcdef0123456789\\tabcdef0123456789abcdef\\x41'", false, StringLiteral, "0123456789abcdef0123456789\tabcdef0123456789abcdefA", "" },
        { "'0123456789abcdef0123456789abcdef", false, UnterminatedStringLiteralError, "", "Unexpected EOF" },
    };
    for (const Case& c : cases) {
        LexOptions options;
        options.strict = c.strict;
        for (bool wide : { false, true }) {
            std::vector<LexedToken> tokens = wide ? lex16(c.source, options) : lex8(c.source, options);
            EXPECT_EQ(tokens[0].kind, c.kind) << c.source << (wide ? " (16-bit)" : "");
            if (c.kind == StringLiteral) {
                EXPECT_EQ(tokens[0].value, c.value) << c.source;
                EXPECT_EQ(tokens[0].end, c.source.size()) << c.source;
            } else
                EXPECT_EQ(tokens[0].error, c.message) << c.source;
            // Without values the same decisions, and no data.
            options.flags = NoStringValues;
            std::vector<LexedToken> validated = wide ? lex16(c.source, options) : lex8(c.source, options);
            options.flags = 0;
            EXPECT_EQ(validated[0].kind, c.kind) << c.source;
            EXPECT_EQ(validated[0].error, tokens[0].error) << c.source;
            if (c.kind == StringLiteral) {
                EXPECT_EQ(validated[0].value, "(null)") << c.source;
            }
        }
    }
}

TEST_F(LexerTest, EscapeFreeStringsShareTheirIdentifierWithNames)
{
    ParserArena arena;
    Ref<StringSourceProvider> provider = StringSourceProvider::create(narrow("abc 'abc' 'a\\u0062c'"));
    SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
    Lexer<LChar> lexer(vm(), LexerScriptKind::Classic, false);
    lexer.attachSource(source, arena);
    Token token;
    ASSERT_EQ(lexer.readToken(token, 0, false), IdentifierName);
    const Identifier* name = token.data.name.identifier;
    ASSERT_EQ(lexer.readToken(token, 0, false), StringLiteral);
    EXPECT_EQ(token.data.string, name) << "the recent-name cache";
    ASSERT_EQ(lexer.readToken(token, 0, false), StringLiteral);
    EXPECT_EQ(*token.data.string, *name) << "the same atom through the slow path";
}

TEST_F(LexerTest, IdentifiersWithEscapes)
{
    struct Case {
        const char* source;
        bool strict;
        TokenKind kind;
        const char* value;
    };
    const Case cases[] = {
        { "\\u0061bc", false, IdentifierName, "abc|escaped" },
        { "a\\u0062c", false, IdentifierName, "abc|escaped" },
        { "a\\u0030", false, IdentifierName, "a0|escaped" },
        { "\\u{61}", false, IdentifierName, "a|escaped" },
        { "\\u{1D49C}x", false, IdentifierName, "\xf0\x9d\x92\x9cx|escaped" },
        { "#\\u0061", false, PrivateIdentifier, "#a|escaped" },
        { "\\u0030abc", false, InvalidIdentifierUnicodeEscapeError, "" },
        { "a\\x62", false, InvalidIdentifierEscapeError, "" },
        { "a\\", false, UnterminatedIdentifierEscapeError, "" },
        { "a\\u00", false, UnterminatedIdentifierUnicodeEscapeError, "" },
        { "a\\u{2028}", false, InvalidIdentifierUnicodeEscapeError, "" },
        { "\\u0069f", false, EscapedKeywordError, "" },
        { "\\u0069f", true, EscapedKeywordError, "" },
        { "st\\u0061tic", false, IdentifierName, "static|escaped" },
        { "st\\u0061tic", true, EscapedKeywordError, "" },
        { "\\u0061wait", false, EscapedKeywordError, "" },
        { "l\\u0065t", false, EscapedKeywordError, "" },
        { "yi\\u0065ld", false, EscapedKeywordError, "" },
        { "\\u0069fx", false, IdentifierName, "ifx|escaped" },
    };
    for (const Case& c : cases) {
        LexOptions options;
        options.strict = c.strict;
        for (bool wide : { false, true }) {
            LexedToken token = (wide ? lex16(c.source, options) : lex8(c.source, options))[0];
            EXPECT_EQ(token.kind, c.kind) << c.source << (wide ? " (16-bit)" : "");
            if (!(c.kind & ErrorTokenFlag)) {
                EXPECT_EQ(token.value, c.value) << c.source;
                EXPECT_EQ(token.end, strlen(c.source)) << c.source;
            }
            // No message of their own: the parser words these.
            EXPECT_EQ(token.error, (c.kind & ErrorTokenFlag) ? "(null)" : "") << c.source;
        }
    }
    // With NoReservedWords every escaped word is a name.
    LexOptions noReserved;
    noReserved.flags = NoReservedWords;
    noReserved.strict = true;
    EXPECT_EQ(first8("\\u0069f", noReserved).kind, IdentifierName);
    noReserved.flags = NoReservedWords | NoIdentifierValues;
    EXPECT_EQ((LexedToken { IdentifierName, 0, 7, "(null)|escaped" }), first8("\\u0069f", noReserved));
}

TEST_F(LexerTest, TemplateChunks)
{
    struct Case {
        std::string body; // the text after the opening back quote
        RawTextMode mode;
        std::vector<std::string> chunks;
        TokenKind errorKind;
        const char* message;
    };
    const Case cases[] = {
        { "`", RawTextMode::KeepRawText, { "|"
                                           "|last" },
            0, "" },
        { "${x}`", RawTextMode::KeepRawText, { "||more", "||last" }, 0, "" },
        { "a${x}b${y}c`", RawTextMode::SkipRawText, { "a|(null)|more", "b|(null)|more", "c|(null)|last" }, 0, "" },
        { "a\r\nb\rc`", RawTextMode::KeepRawText, { "a\nb\nc|a\nb\nc|last" }, 0, "" },
        { "a\\\r\nb`", RawTextMode::KeepRawText, { "ab|a\\\nb|last" }, 0, "" },
        { "a\\\nb`", RawTextMode::KeepRawText, { "ab|a\\\nb|last" }, 0, "" },
        { "\\n\\x41\\u{42}\\0$ {`", RawTextMode::KeepRawText, { std::string("\nAB\0$ {", 7) + "|\\n\\x41\\u{42}\\0$ {|last" }, 0, "" },
        { "\\unicode`", RawTextMode::KeepRawText, { "(null)|\\unicode|last" }, 0, "" },
        { "\\01`", RawTextMode::KeepRawText, { "(null)|\\01|last" }, 0, "" },
        { "\\unicode`", RawTextMode::SkipRawText, {}, InvalidTemplateLiteralError, "\\u can only be followed by a Unicode character sequence" },
        { "\\8`", RawTextMode::SkipRawText, {}, InvalidTemplateLiteralError, "The only valid numeric escape in strict mode is '\\0'" },
        { "\\u12", RawTextMode::KeepRawText, {}, UnterminatedTemplateLiteralError, "\\u can only be followed by a Unicode character sequence" },
        { "\\u12", RawTextMode::SkipRawText, {}, UnterminatedTemplateLiteralError, "\\u can only be followed by a Unicode character sequence" },
        { "abc", RawTextMode::KeepRawText, {}, UnterminatedTemplateLiteralError, "Unexpected EOF" },
        { "abc\\", RawTextMode::KeepRawText, {}, UnterminatedTemplateLiteralError, "Unterminated string constant" },
    };
    for (const Case& c : cases) {
        for (bool wide : { false, true }) {
            std::string text = "`" + c.body;
            Ref<StringSourceProvider> provider = StringSourceProvider::create(wide ? widened(text) : narrow(text));
            SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
            ParserArena arena;
            std::vector<std::string> chunks;
            TokenKind failure = 0;
            std::string message;
            auto run = [&](auto& lexer) {
                lexer.attachSource(source, arena);
                Token token;
                EXPECT_EQ(lexer.readToken(token, 0, false), BackQuote);
                for (;;) {
                    TokenKind kind = lexer.scanTemplateChunk(token, c.mode);
                    if (kind != TemplateChunk) {
                        failure = kind;
                        message = messageText(lexer.errorText());
                        EXPECT_TRUE(lexer.hasError());
                        return;
                    }
                    chunks.push_back(tokenValue(token, kind));
                    if (token.data.templateChunk.isLastChunk)
                        return;
                    // The substitution.
                    EXPECT_EQ(lexer.readToken(token, 0, false), IdentifierName);
                    EXPECT_EQ(lexer.readToken(token, 0, false), CloseBrace);
                }
            };
            if (wide) {
                Lexer<UChar> lexer(vm(), LexerScriptKind::Classic, false);
                run(lexer);
            } else {
                Lexer<LChar> lexer(vm(), LexerScriptKind::Classic, false);
                run(lexer);
            }
            EXPECT_EQ(failure, c.errorKind) << c.body << (wide ? " (16-bit)" : "");
            EXPECT_EQ(chunks, c.chunks) << c.body;
            if (c.errorKind) {
                EXPECT_EQ(message, c.message) << c.body;
            }
        }
    }
}

TEST_F(LexerTest, RegularExpressionLiterals)
{
    struct Case {
        const char* source;
        TokenKind kind;
        const char* value;
        const char* message;
        uint32_t end;
    };
    const Case cases[] = {
        { "/[/]/g", RegExpLiteral, "[/]|g", "", 6 },
        { "/a\\/b/", RegExpLiteral, "a\\/b|", "", 6 },
        { "/[\\]/]/", RegExpLiteral, "[\\]/]|", "", 7 },
        { "/=/", RegExpLiteral, "=|", "", 3 },
        { "/=a/i", RegExpLiteral, "=a|i", "", 5 },
        { "/a/gimsuyd", RegExpLiteral, "a|gimsuyd", "", 10 },
        { "/a/g;", RegExpLiteral, "a|g", "", 4 },
        { "/a/\\u0067", RegExpLiteral, "a|", "", 3 },
        { "/\xe9/\xe9", RegExpLiteral, "\xc3\xa9|\xc3\xa9", "", 4 },
        { "/abc\nx", UnterminatedRegExpLiteralError, "", "Unterminated regular expression literal '/abc'", 4 },
        { "/abc", UnterminatedRegExpLiteralError, "", "Unterminated regular expression literal '/abc'", 4 },
        { "/a[/\n", UnterminatedRegExpLiteralError, "", "Unterminated regular expression literal '/a[/'", 4 },
    };
    for (const Case& c : cases) {
        for (bool wide : { false, true }) {
            Ref<StringSourceProvider> provider = StringSourceProvider::create(wide ? widened(c.source) : narrow(c.source));
            SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
            ParserArena arena;
            auto run = [&](auto& lexer) {
                lexer.attachSource(source, arena);
                Token token;
                TokenKind slash = lexer.readToken(token, 0, false);
                ASSERT_TRUE(slash == Divide || slash == DivideAssign) << c.source;
                TokenKind kind = lexer.scanRegularExpression(token, slash == DivideAssign ? '=' : 0);
                EXPECT_EQ(kind, c.kind) << c.source;
                EXPECT_EQ(token.span.startOffset, 0u);
                EXPECT_EQ(token.span.endOffset, c.end) << c.source;
                if (kind == RegExpLiteral) {
                    EXPECT_EQ(tokenValue(token, kind), c.value) << c.source;
                    EXPECT_FALSE(lexer.hasError());
                } else {
                    EXPECT_EQ(messageText(lexer.errorText()), c.message) << c.source;
                    EXPECT_TRUE(lexer.hasError());
                }
            };
            if (wide) {
                Lexer<UChar> lexer(vm(), LexerScriptKind::Classic, false);
                run(lexer);
            } else {
                Lexer<LChar> lexer(vm(), LexerScriptKind::Classic, false);
                run(lexer);
            }
        }
    }
}

TEST(LexerMessages, QuotedSourceIsCutToFit)
{
    auto text = [](const String& string) { return messageText(string); };
    // Messages that fit are unchanged.
    EXPECT_EQ(text(makeQuotedSourceMessage("Unterminated regular expression literal '", StringView("/abc"_s), StringView("'"_s), 100)), "Unterminated regular expression literal '/abc'");
    EXPECT_EQ(text(makeQuotedSourceMessage("ab'", StringView("0123456789"_s), StringView("'"_s), 14)), "ab'0123456789'");
    // Longer ones keep the words and cut the quoted text.
    EXPECT_EQ(text(makeQuotedSourceMessage("ab'", StringView("0123456789"_s), StringView("'"_s), 10)), "ab'012345'");
    EXPECT_EQ(text(makeQuotedSourceMessage("ab'", StringView("0123456789"_s), StringView("'"_s), 4)), "ab''");
}

TEST_F(LexerTest, BuiltinNames)
{
    LexOptions builtin;
    builtin.builtinMode = true;
    for (bool wide : { false, true }) {
        std::vector<LexedToken> tokens = wide ? lex16("@Promise @@iterator", builtin) : lex8("@Promise @@iterator", builtin);
        ASSERT_EQ(kindsOf(tokens), (Kinds { IdentifierName, IdentifierName, EndOfInput }));
        EXPECT_EQ(tokens[0].value, "Promise");
        EXPECT_EQ(tokens[0].end, 8u);
        EXPECT_EQ(tokens[1].value, "Symbol.iterator");
        EXPECT_EQ(tokens[1].end, 19u);
        // Unknown names, the empty one included, are errors with no message.
        for (const char* source : { "@noSuchName", "@", "@ x", "@@noSuchSymbol" }) {
            std::vector<LexedToken> failed = wide ? lex16(source, builtin) : lex8(source, builtin);
            EXPECT_EQ(failed[0].kind, InvalidPrivateNameError) << source;
            EXPECT_EQ(failed[0].error, "(null)");
        }
    }
    // The private name is a symbol, not the public atom.
    ParserArena arena;
    Ref<StringSourceProvider> provider = StringSourceProvider::create(narrow("@Promise"));
    SourceCode source(RefPtr<SourceProvider>(provider.ptr()));
    Lexer<LChar> lexer(vm(), LexerScriptKind::Classic, true);
    lexer.attachSource(source, arena);
    Token token;
    ASSERT_EQ(lexer.readToken(token, 0, false), IdentifierName);
    EXPECT_TRUE(PropertyName(*token.data.name.identifier).isPrivateName());

    // The option exposes them to other code.
    bool saved = Options::exposePrivateIdentifiers();
    Options::exposePrivateIdentifiers() = true;
    EXPECT_EQ(first8("@Promise").kind, IdentifierName);
    Options::exposePrivateIdentifiers() = saved;
    EXPECT_EQ(first8("@Promise").kind, ErrorToken);
}

} // namespace
} // namespace ZVN
