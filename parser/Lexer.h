#pragma once

// The lexer: turns a range of a source provider's text, one request at a
// time, into tokens with offsets. One class template over the character
// type, instantiated for 8-bit (Latin-1) and 16-bit (UTF-16) text; every
// difference of 16-bit text lives in a few width hooks (characters above
// 0xFF, surrogate pairs, U+2028 and U+2029, the 16-bit white space, the
// width of a vector step, narrowing into the 8-bit scratch, the form of
// making identifiers). Nothing here throws: failures are error token kinds,
// with the words in `errorText()`.

#include "ktl/containers/Vector.h"
#include "ktl/core/Allocation.h"
#include "ktl/text/ASCIILiteral.h"
#include "ktl/text/CharacterTypes.h"
#include "ktl/text/String.h"
#include "ktl/text/StringView.h"
#include "parser/ParserTokens.h"

#include <cstdint>
#include <span>
#include <utility>

namespace ZVN {

class IdentifierArena;
class ParserArena;
class SourceCode;
class VM;

// HTML-like comments exist in classic scripts only.
enum class LexerScriptKind : uint32_t {
    Classic = 0,
    Module = 1,
};

// Whether a template scan keeps the raw text (tagged templates), which also
// lets an invalid escape leave a null cooked value instead of failing.
enum class RawTextMode : uint8_t {
    KeepRawText = 0,
    SkipRawText = 1,
};

enum class StringScanResult : uint8_t {
    Ok = 0,
    Unterminated = 1,
    Invalid = 2,
};

// A code point 0-0x10FFFF, or one of the two failures (any value at or
// above IncompleteUnicodeEscape is a failure).
using UnicodeEscapeValue = uint32_t;
constexpr UnicodeEscapeValue IncompleteUnicodeEscape = 0xFFFFFFFE;
constexpr UnicodeEscapeValue InvalidUnicodeEscape = 0xFFFFFFFF;

// "prefix" + quoted + "suffix", with the quoted text cut so that the
// message stays within `maxLength` characters; a message that fits is
// unchanged.
String makeQuotedSourceMessage(const char* prefix, StringView quoted, StringView suffix, uint32_t maxLength);

template<typename CharacterType>
class Lexer {
    KTL_MAKE_FAST_ALLOCATED;

public:
    using Character = CharacterType;
    static constexpr bool is8Bit = sizeof(CharacterType) == 1;

    // Names starting with `@` are builtin names in builtin code, and
    // anywhere when the option exposePrivateIdentifiers is set.
    Lexer(VM&, LexerScriptKind, bool builtinMode);
    ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // The range must be of the provider text's width.
    void attachSource(const SourceCode&, ParserArena&);

    // Reads one token into `token`, which must be the record that received
    // the previous token (its kind decides the semicolon of a line comment
    // after `return` and its kin). The caller clears lineBreakBeforeToken
    // before each request.
    TokenKind readToken(Token&, uint8_t lexerFlags, bool strictMode);
    // The chunk after the back quote or after the `}` of a substitution.
    TokenKind scanTemplateChunk(Token&, RawTextMode);
    // Rescans from just after the `/` (prefix 0) or `/=` (prefix `=`) that
    // readToken gave as Divide or DivideAssign.
    TokenKind scanRegularExpression(Token&, UChar prefixChar = 0);

    // Moves to `offset` characters from the start of the provider's text,
    // clearing the error state.
    void repositionAt(uint32_t offset);
    uint32_t offset() const { return static_cast<uint32_t>(m_position - m_textStart); }

    bool hasError() const { return m_hasError; }
    const String& errorText() const { return m_errorText; }
    bool lineBreakBeforeToken() const { return m_lineBreakBeforeToken; }
    void setLineBreakBeforeToken(bool value) { m_lineBreakBeforeToken = value; }
    bool atStartOfLine() const { return m_atStartOfLine; }
    CharacterType currentChar() const { return m_currentChar; }
    const String& sourceURLValue() const { return m_sourceURLValue; }
    const String& sourceMappingURLValue() const { return m_sourceMappingURLValue; }
    bool reparsingFunction() const { return m_reparsingFunction; }
    void setReparsingFunction(bool value) { m_reparsingFunction = value; }
    bool builtinNamesAllowed() const { return m_builtinNamesAllowed; }

    // Line starts are recorded only after this: the table starts with the
    // first line's start and grows only when a new line is reached for the
    // first time.
    void startRecordingLineStarts(uint32_t firstLineStart);
    bool recordingLineStarts() const { return m_recordingLineStarts; }
    const Vector<uint32_t>& lineStartOffsets() const { return m_lineStartOffsets; }

    // Exposed for the string and template scanners' tests.
    UnicodeEscapeValue readUnicodeEscape();

private:
    struct CommentResult {
        TokenKind kind;
        bool returnsToken;
    };

    ALWAYS_INLINE void shift();
    ALWAYS_INLINE void setPosition(const CharacterType*);
    ALWAYS_INLINE CharacterType peek(unsigned distance) const;
    ALWAYS_INLINE bool atEnd() const { return m_position >= m_rangeEnd; }

    // Width hooks.
    static ALWAYS_INLINE bool isLatin1Character(CharacterType);
    static ALWAYS_INLINE bool isLineOrParagraphSeparator(CharacterType);
    static ALWAYS_INLINE bool isWhiteSpace(CharacterType);
    static ALWAYS_INLINE bool isLineTerminator(CharacterType);
    static ALWAYS_INLINE bool isIdentifierPartOrEscapeStart(CharacterType);
    static ALWAYS_INLINE bool isIdentifierPartCharacter(CharacterType);
    static bool isIdentifierStart(UChar32);
    static bool isIdentifierPart(UChar32);
    bool identifierStartsAt(const CharacterType*) const;
    UChar32 codePointAt(const CharacterType*) const;
    const CharacterType* findStringStop(const CharacterType* from, CharacterType quote) const;
    const CharacterType* findLineEnd(const CharacterType* from) const;
    const CharacterType* findDirectiveValueEnd(const CharacterType* from) const;
    const CharacterType* skipASCIIIdentifierParts(const CharacterType* from) const;
    void appendToChars8(const CharacterType* start, const CharacterType* end);
    const Identifier& makeIdentifier(std::span<const CharacterType>);
    const Identifier& makeIdentifier16(std::span<const UChar>);
    const Identifier& makeIdentifier8(std::span<const LChar>);
    const Identifier& makeLatin1Identifier(std::span<const CharacterType>);
    static const CharacterType* sourceCharacters(StringView);
    static String stringFromSource(std::span<const CharacterType>);
    uint8_t classifyAboveLatin1(const CharacterType*) const;
    static ALWAYS_INLINE bool isIdentifierEscapeStart(CharacterType);

    void skipWhiteSpace();
    void skipLineTerminator();
    CommentResult scanSingleLineCommentBody(Token&, bool allowDirectives);
    void scanDirective();

    TokenKind lexWord(Token&, uint8_t lexerFlags, bool strictMode, bool isPrivateName, bool isBuiltinName);
    bool matchKeywordFastPath(Token&, uint8_t lexerFlags, bool strictMode, TokenKind&);
    TokenKind scanIdentifierSlowPath(Token&, uint8_t lexerFlags, bool strictMode, const CharacterType* wordStart);
    TokenKind skipIdentifierSlowPath(Token&, const CharacterType* wordStart);
    template<bool build>
    TokenKind scanEscapedIdentifier(Token&, uint8_t lexerFlags, bool strictMode, const CharacterType* wordStart);
    template<bool build>
    TokenKind identifierEscapeStep(Token&, bool atFirstChar, const CharacterType*& runStart);

    StringScanResult scanString(Token&, bool strictMode, bool buildValue);
    StringScanResult scanStringSlowPath(TokenData&, bool strictMode);
    StringScanResult validateStringSlowPath(TokenData&, bool strictMode);
    template<bool build>
    StringScanResult scanStringSlowPathImpl(TokenData&, bool strictMode);
    void recordCodePoint16(UChar32);

    TokenKind scanNumber(Token&, bool strictMode);
    TokenKind scanDecimal(Token&, bool leadingZero);
    TokenKind scanDecimalRest(Token&, bool leadingZero, bool& isDouble, bool& isBigInt);
    TokenKind scanRadixInteger(Token&, unsigned bitsPerDigit);
    TokenKind scanLegacyOctal(Token&);
    TokenKind numberFailure(ASCIILiteral message, TokenKind kind);
    TokenKind finishPlainNumber(Token&, double);
    bool readDecimalDigitsIntoBuffer(bool leadingZero);

    TokenKind fail(TokenKind, String&& message);
    TokenKind failInvalidCharacter(UChar);

    VM* m_vm;
    IdentifierArena* m_identifierArena { nullptr };
    const SourceCode* m_sourceRange { nullptr };
    const CharacterType* m_position { nullptr };
    const CharacterType* m_textStart { nullptr };
    const CharacterType* m_rangeEnd { nullptr };
    String m_errorText;
    CharacterType m_currentChar { 0 };
    bool m_lineBreakBeforeToken { false };
    bool m_atStartOfLine { true };
    bool m_builtinNamesAllowed { false };
    Vector<LChar> m_chars8;
    Vector<UChar> m_chars16;
    Vector<UChar> m_rawTemplateChars16;
    bool m_reparsingFunction { false };
    bool m_hasError { false };
    String m_sourceURLValue;
    String m_sourceMappingURLValue;
    LexerScriptKind m_scriptKind;
    uint32_t m_rangeStartOffset { 0 };
    const CharacterType* m_rangeBegin { nullptr };
    Vector<uint32_t> m_lineStartOffsets;
    bool m_recordingLineStarts { false };
};

extern template class Lexer<LChar>;
extern template class Lexer<UChar>;

// The value of a long hexadecimal, octal or binary digit string (radix 2,
// 8 or 16), rounded once to the nearest double, ties to even.
double parseLongInteger(std::span<const LChar> digits, unsigned radix);

} // namespace ZVN
