#pragma once

// Lexes a whole source into plain records (kind, offsets, the token's value
// as text, the error message), so that tests compare tokens after the arena
// that held their identifiers is gone, and the two widths compare equal.

#include "ktl/text/CString.h"
#include "parser/Lexer.h"
#include "parser/ParserArena.h"
#include "parser/SourceCode.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace ZVN {

struct LexedToken {
    TokenKind kind { EndOfInput };
    uint32_t start { 0 };
    uint32_t end { 0 };
    std::string value;
    std::string error;
    bool lineBreakBefore { false };

    bool operator==(const LexedToken&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LexedToken& token)
{
    char kind[16];
    snprintf(kind, sizeof(kind), "0x%x", token.kind);
    return out << "{" << kind << " " << token.start << "-" << token.end << " value \"" << token.value << "\" error \"" << token.error << "\"" << (token.lineBreakBefore ? " after line break" : "") << "}";
}

inline std::string identifierText(const Identifier* identifier)
{
    if (!identifier)
        return "(null)";
    if (identifier->isNull())
        return "(null identifier)";
    CString utf8 = StringView(*identifier->impl()).utf8();
    return std::string(utf8.data(), utf8.length());
}

inline std::string messageText(const String& string)
{
    if (string.isNull())
        return "(null)";
    CString utf8 = StringView(string).utf8();
    return std::string(utf8.data(), utf8.length());
}

inline std::string tokenValue(const Token& token, TokenKind kind)
{
    char buffer[64];
    if (kind & ErrorTokenFlag)
        return "";
    switch (kind) {
    case IntegerLiteral:
    case DoubleLiteral:
        snprintf(buffer, sizeof(buffer), "%.17g", token.data.number);
        return buffer;
    case BigIntLiteral:
        snprintf(buffer, sizeof(buffer), " radix %u", token.data.bigInt.radix);
        return identifierText(token.data.bigInt.digits) + buffer;
    case StringLiteral:
        return identifierText(token.data.string);
    case TemplateChunk:
        return identifierText(token.data.templateChunk.cooked) + "|" + identifierText(token.data.templateChunk.raw) + (token.data.templateChunk.isLastChunk ? "|last" : "|more");
    case RegExpLiteral:
        return identifierText(token.data.regExp.pattern) + "|" + identifierText(token.data.regExp.flags);
    default:
        if (kind == IdentifierName || kind == PrivateIdentifier || (kind & KeywordFlag))
            return identifierText(token.data.name.identifier) + (token.data.name.escaped ? "|escaped" : "");
        return "";
    }
}

struct LexOptions {
    uint8_t flags { 0 };
    bool strict { false };
    LexerScriptKind scriptKind { LexerScriptKind::Classic };
    bool builtinMode { false };
    uint32_t start { 0 };
    uint32_t end { 0xffffffffu };
};

// A 16-bit string of the same characters (which must be ASCII or Latin-1).
inline String widened(const std::string& text)
{
    std::vector<UChar> units(text.begin(), text.end());
    for (size_t i = 0; i < text.size(); ++i)
        units[i] = static_cast<LChar>(text[i]);
    return String(std::span<const UChar>(units));
}

inline String narrow(const std::string& text)
{
    return String(std::span<const LChar>(reinterpret_cast<const LChar*>(text.data()), text.size()));
}

inline String utf16(std::u16string_view text)
{
    return String(std::span<const UChar>(text.data(), text.size()));
}

// Every token up to the end or the first error.
template<typename CharacterType>
std::vector<LexedToken> lexAll(VM& vm, const String& text, const LexOptions& options = {})
{
    Ref<StringSourceProvider> provider = StringSourceProvider::create(text);
    uint32_t end = std::min<uint32_t>(options.end, provider->source().length());
    SourceCode source(RefPtr<SourceProvider>(provider.ptr()), options.start, end);
    ParserArena arena;
    Lexer<CharacterType> lexer(vm, options.scriptKind, options.builtinMode);
    lexer.attachSource(source, arena);
    std::vector<LexedToken> tokens;
    Token token;
    for (unsigned i = 0; i < 10000; ++i) {
        lexer.setLineBreakBeforeToken(false);
        TokenKind kind = lexer.readToken(token, options.flags, options.strict);
        token.kind = kind;
        LexedToken lexed { kind, token.span.startOffset, token.span.endOffset, tokenValue(token, kind), (kind & ErrorTokenFlag) ? messageText(lexer.errorText()) : std::string(), lexer.lineBreakBeforeToken() };
        tokens.push_back(lexed);
        if (kind == EndOfInput || (kind & ErrorTokenFlag))
            break;
    }
    return tokens;
}

inline std::vector<TokenKind> kindsOf(const std::vector<LexedToken>& tokens)
{
    std::vector<TokenKind> kinds;
    for (const LexedToken& token : tokens)
        kinds.push_back(token.kind);
    return kinds;
}

class LexerTest : public ObjectModelTest {
protected:
    static std::vector<LexedToken> lex8(const std::string& text, const LexOptions& options = {}) { return lexAll<LChar>(vm(), narrow(text), options); }
    static std::vector<LexedToken> lex16(const std::string& text, const LexOptions& options = {}) { return lexAll<UChar>(vm(), widened(text), options); }
    static std::vector<LexedToken> lex16(std::u16string_view text, const LexOptions& options = {}) { return lexAll<UChar>(vm(), utf16(text), options); }
    // The first token.
    static LexedToken first8(const std::string& text, const LexOptions& options = {}) { return lex8(text, options).front(); }
};

} // namespace ZVN
