#pragma once

// The vocabulary the lexer hands to the parser: token kinds, whose bits also
// carry the unary, keyword, error and right-associativity flags and two 4-bit
// binary precedences (one where `in` is an operator, one where it is not);
// the record one lexer request fills; the flags a request passes; and the
// keyword table. The parser tests the raw values, so every value here is
// fixed and the same for 8-bit and 16-bit source.

#include "ktl/text/CharacterTypes.h"

#include <cstdint>
#include <span>

namespace ZVN {

class Identifier;

using TokenKind = uint32_t;

constexpr TokenKind UnaryOperatorFlag = 0x100;
constexpr TokenKind KeywordFlag = 0x200;
constexpr TokenKind ErrorTokenFlag = 0x100000;
constexpr TokenKind UnterminatedErrorTokenFlag = 0x200000;
constexpr TokenKind RightAssociativeFlag = 0x400000;

// The precedence fields: masked with the first where `in` is not an
// operator, with the second where it is.
constexpr uint32_t binaryPrecedenceMaskWithoutIn = 0x3c00;
constexpr uint32_t binaryPrecedenceMaskWithIn = 0x3c000;
constexpr unsigned binaryPrecedenceShiftWithoutIn = 10;
constexpr unsigned binaryPrecedenceShiftWithIn = 14;

constexpr TokenKind binaryOperator(unsigned precedence, unsigned index) { return (precedence << binaryPrecedenceShiftWithoutIn) | (precedence << binaryPrecedenceShiftWithIn) | index; }

enum : TokenKind {
    OpenBrace = 0x00,
    CloseBrace,
    OpenParen,
    CloseParen,
    OpenBracket,
    CloseBracket,
    Comma,
    Question,
    BackQuote,
    IntegerLiteral,
    DoubleLiteral,
    BigIntLiteral,
    IdentifierName,
    PrivateIdentifier,
    StringLiteral,
    TemplateChunk,
    RegExpLiteral,
    Semicolon,
    Colon,
    Dot,
    EndOfInput,
    Assign,
    PlusAssign,
    MinusAssign,
    MultiplyAssign,
    DivideAssign,
    LeftShiftAssign,
    RightShiftAssign,
    UnsignedRightShiftAssign,
    ModuloAssign,
    ExponentAssign,
    BitAndAssign,
    BitXorAssign,
    BitOrAssign,
    CoalesceAssign,
    OrAssign,
    AndAssign,
    Ellipsis,
    Arrow,
    QuestionDot,

    NullKeyword = KeywordFlag,
    TrueKeyword,
    FalseKeyword,
    BreakKeyword,
    CaseKeyword,
    DefaultKeyword,
    ForKeyword,
    NewKeyword,
    VarKeyword,
    ConstKeyword,
    ContinueKeyword,
    FunctionKeyword,
    ReturnKeyword,
    IfKeyword,
    ThisKeyword,
    DoKeyword,
    WhileKeyword,
    SwitchKeyword,
    WithKeyword,
    ReservedWord,
    StrictReservedWord,
    ThrowKeyword,
    TryKeyword,
    CatchKeyword,
    FinallyKeyword,
    DebuggerKeyword,
    ElseKeyword,
    ImportKeyword,
    ExportKeyword,
    ClassKeyword,
    ExtendsKeyword,
    SuperKeyword,
    LetKeyword,
    YieldKeyword,
    AwaitKeyword,

    PlusPlus = UnaryOperatorFlag,
    MinusMinus,
    PlusPlusAfterLineBreak,
    MinusMinusAfterLineBreak,
    Not,
    BitNot,
    TypeofKeyword = UnaryOperatorFlag | KeywordFlag | 6,
    VoidKeyword,
    DeleteKeyword,

    Coalesce = binaryOperator(1, 0),
    Or = binaryOperator(2, 0),
    And = binaryOperator(3, 0),
    BitOr = binaryOperator(4, 0),
    BitXor = binaryOperator(5, 0),
    BitAnd = binaryOperator(6, 0),
    Equal = binaryOperator(7, 0),
    NotEqual,
    StrictEqual,
    StrictNotEqual,
    Less = binaryOperator(8, 0),
    Greater,
    LessEqual,
    GreaterEqual,
    InstanceofKeyword = binaryOperator(8, 4) | KeywordFlag,
    // Precedence 8 only where `in` is an operator: inside a for-in head it
    // is no binary operator.
    InKeyword = (8u << binaryPrecedenceShiftWithIn) | KeywordFlag | 5,
    LeftShift = binaryOperator(9, 0),
    RightShift,
    UnsignedRightShift,
    Plus = binaryOperator(10, 0) | UnaryOperatorFlag,
    Minus,
    Multiply = binaryOperator(11, 0),
    Divide,
    Modulo,
    Exponent = binaryOperator(12, 0) | RightAssociativeFlag,

    ErrorToken = ErrorTokenFlag,
    UnterminatedIdentifierEscapeError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 0,
    InvalidIdentifierEscapeError = ErrorTokenFlag | 1,
    UnterminatedIdentifierUnicodeEscapeError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 2,
    InvalidIdentifierUnicodeEscapeError = ErrorTokenFlag | 3,
    UnterminatedMultilineCommentError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 4,
    UnterminatedNumericLiteralError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 5,
    UnterminatedOctalNumberError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 6,
    InvalidNumericLiteralError = ErrorTokenFlag | 7,
    UnterminatedStringLiteralError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 8,
    InvalidStringLiteralError = ErrorTokenFlag | 9,
    InvalidPrivateNameError = ErrorTokenFlag | 10,
    UnterminatedHexNumberError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 11,
    UnterminatedBinaryNumberError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 12,
    UnterminatedTemplateLiteralError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 13,
    UnterminatedRegExpLiteralError = ErrorTokenFlag | UnterminatedErrorTokenFlag | 14,
    InvalidTemplateLiteralError = ErrorTokenFlag | 15,
    EscapedKeywordError = ErrorTokenFlag | 16,
    InvalidUnicodeEncodingError = ErrorTokenFlag | 17,
    InvalidIdentifierUnicodeError = ErrorTokenFlag | 18,
};

constexpr bool isAssignmentOperator(TokenKind kind) { return kind >= Assign && kind <= AndAssign; }

// Offsets in characters of the source's width from the start of the
// provider's whole text; the end is one past the token's last character.
struct TokenSpan {
    uint32_t startOffset { 0 };
    uint32_t endOffset { 0 };
};

// What a token carries, by kind. Identifier pointers point into the parse's
// identifier arena or at the VM's common identifiers; null when no value
// was built.
union TokenData {
    struct {
        const Identifier* identifier;
        bool escaped;
    } name; // IdentifierName, PrivateIdentifier, keywords
    const Identifier* string; // StringLiteral
    double number; // IntegerLiteral, DoubleLiteral
    struct {
        const Identifier* digits;
        uint8_t radix;
    } bigInt; // BigIntLiteral: the digits without prefix, separators or `n`
    struct {
        const Identifier* cooked;
        const Identifier* raw;
        bool isLastChunk;
    } templateChunk; // TemplateChunk
    struct {
        const Identifier* pattern;
        const Identifier* flags;
    } regExp; // RegExpLiteral
};
static_assert(sizeof(TokenData) == 24);

// The one record the parser passes with every request: during a request it
// still holds the previous token's kind.
struct Token {
    TokenKind kind { EndOfInput };
    TokenData data {};
    TokenSpan span;
};

enum LexerFlags : uint8_t {
    NoReservedWords = 0x1,
    NoStringValues = 0x2,
    // Only together with NoReservedWords; private names build theirs anyway.
    NoIdentifierValues = 0x4,
};

// One row per reserved word.
struct KeywordEntry {
    const char* text;
    uint32_t lengthPlusOne;
    uint32_t reserved0;
    TokenKind kind;
    uint32_t reserved1;

    constexpr unsigned length() const { return lengthPlusOne - 1; }
};

constexpr unsigned keywordCount = 46;
constexpr unsigned keywordHomeSlots = 128;
constexpr unsigned keywordIndexSlots = 133;

// The rows, and the hash index over them: 128 home slots addressed by the
// low seven bits of the word's string hash, then overflow slots.
struct KeywordIndexSlot {
    int16_t row;
    int16_t next;
};
extern const KeywordEntry keywordTable[keywordCount];
extern const KeywordIndexSlot keywordIndex[keywordIndexSlots];

// The row of the word with this text and string hash, or null.
const KeywordEntry* lookUpKeyword(std::span<const LChar>, unsigned hash);
const KeywordEntry* lookUpKeyword(std::span<const UChar>, unsigned hash);
// The same for an identifier; a symbol (a private name) is never a keyword.
const KeywordEntry* lookUpKeyword(const Identifier&);

} // namespace ZVN
