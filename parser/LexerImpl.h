#pragma once

// The lexer's definitions, included by the two source files that
// instantiate it for 8-bit and 16-bit text.

#include "builtins/BuiltinNames.h"
#include "ktl/core/Assertions.h"
#include "ktl/number/NumberParsing.h"
#include "ktl/text/StringConcatenate.h"
#include "ktl/text/StringImpl.h"
#include "ktl/text/unicode/Unicode.h"
#include "ktl/text/unicode/UnicodeProperties.h"
#include "parser/Lexer.h"
#include "parser/ParserArena.h"
#include "parser/ParserArenaInlines.h"
#include "parser/SourceCode.h"
#include "runtime/options/Options.h"
#include "runtime/vm/CommonIdentifiers.h"
#include "runtime/vm/VM.h"

#include <array>
#include <cmath>
#include <emmintrin.h>
#include <type_traits>

namespace ZVN {

using KTL::isLeadSurrogate;
using KTL::isSurrogate;
using KTL::isTrailSurrogate;

namespace LexerDetail {

// The class of every Latin-1 character; the main loop jumps on it.
enum CharacterClass : uint8_t {
    IdentifierStartChar = 0,
    ZeroChar,
    DigitChar,
    OtherIdentifierPartChar,
    BackslashChar,
    InvalidChar,
    LineTerminatorChar,
    ExclamationChar,
    OpenParenChar,
    CloseParenChar,
    OpenBracketChar,
    CloseBracketChar,
    CommaChar,
    ColonChar,
    QuestionChar,
    TildeChar,
    QuoteChar,
    BackQuoteChar,
    DotChar,
    SlashChar,
    SemicolonChar,
    OpenBraceChar,
    CloseBraceChar,
    PlusChar,
    MinusChar,
    AsteriskChar,
    PercentChar,
    AmpersandChar,
    CaretChar,
    VerticalBarChar,
    LessChar,
    GreaterChar,
    EqualChar,
    WhiteSpaceChar,
    HashChar,
    AtChar,
};

constexpr std::array<uint8_t, 256> buildCharacterTypes()
{
    std::array<uint8_t, 256> types {};
    for (unsigned c = 0; c < 256; ++c)
        types[c] = InvalidChar;
    for (unsigned c = 'A'; c <= 'Z'; ++c)
        types[c] = IdentifierStartChar;
    for (unsigned c = 'a'; c <= 'z'; ++c)
        types[c] = IdentifierStartChar;
    types['$'] = IdentifierStartChar;
    types['_'] = IdentifierStartChar;
    types[0xAA] = IdentifierStartChar;
    types[0xB5] = IdentifierStartChar;
    types[0xBA] = IdentifierStartChar;
    for (unsigned c = 0xC0; c <= 0xFF; ++c) {
        if (c != 0xD7 && c != 0xF7)
            types[c] = IdentifierStartChar;
    }
    types['0'] = ZeroChar;
    for (unsigned c = '1'; c <= '9'; ++c)
        types[c] = DigitChar;
    types[0xB7] = OtherIdentifierPartChar;
    types['\\'] = BackslashChar;
    types['\n'] = LineTerminatorChar;
    types['\r'] = LineTerminatorChar;
    types['!'] = ExclamationChar;
    types['('] = OpenParenChar;
    types[')'] = CloseParenChar;
    types['['] = OpenBracketChar;
    types[']'] = CloseBracketChar;
    types[','] = CommaChar;
    types[':'] = ColonChar;
    types['?'] = QuestionChar;
    types['~'] = TildeChar;
    types['"'] = QuoteChar;
    types['\''] = QuoteChar;
    types['`'] = BackQuoteChar;
    types['.'] = DotChar;
    types['/'] = SlashChar;
    types[';'] = SemicolonChar;
    types['{'] = OpenBraceChar;
    types['}'] = CloseBraceChar;
    types['+'] = PlusChar;
    types['-'] = MinusChar;
    types['*'] = AsteriskChar;
    types['%'] = PercentChar;
    types['&'] = AmpersandChar;
    types['^'] = CaretChar;
    types['|'] = VerticalBarChar;
    types['<'] = LessChar;
    types['>'] = GreaterChar;
    types['='] = EqualChar;
    types['\t'] = WhiteSpaceChar;
    types[0x0B] = WhiteSpaceChar;
    types[0x0C] = WhiteSpaceChar;
    types[' '] = WhiteSpaceChar;
    types[0xA0] = WhiteSpaceChar;
    types['#'] = HashChar;
    types['@'] = AtChar;
    return types;
}

inline constexpr std::array<uint8_t, 256> characterTypes = buildCharacterTypes();

// The 8-bit white-space test: a 256-bit set.
constexpr std::array<uint64_t, 4> buildWhiteSpaceSet()
{
    std::array<uint64_t, 4> set {};
    for (unsigned c : { 0x09u, 0x0Bu, 0x0Cu, 0x20u, 0xA0u })
        set[c / 64] |= uint64_t(1) << (c % 64);
    return set;
}

inline constexpr std::array<uint64_t, 4> whiteSpaceSet = buildWhiteSpaceSet();

// The character a backslash stands for, or 0 when the escape is no
// single-character escape.
constexpr std::array<uint8_t, 128> buildSingleCharacterEscapes()
{
    std::array<uint8_t, 128> table {};
    for (unsigned c = 0x20; c < 0x7F; ++c)
        table[c] = static_cast<uint8_t>(c);
    for (unsigned c = '0'; c <= '9'; ++c)
        table[c] = 0;
    table['u'] = 0;
    table['x'] = 0;
    table['b'] = 0x08;
    table['f'] = 0x0C;
    table['n'] = 0x0A;
    table['r'] = 0x0D;
    table['t'] = 0x09;
    table['v'] = 0x0B;
    return table;
}

inline constexpr std::array<uint8_t, 128> singleCharacterEscape = buildSingleCharacterEscapes();

constexpr bool isDecimalDigit(UChar32 c) { return c >= '0' && c <= '9'; }
constexpr bool isOctalDigit(UChar32 c) { return c >= '0' && c <= '7'; }
constexpr bool isBinaryDigit(UChar32 c) { return c == '0' || c == '1'; }
constexpr bool isHexDigit(UChar32 c) { return isDecimalDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr unsigned hexValue(UChar32 c) { return isDecimalDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

constexpr bool isLatin1IdentifierPart(unsigned c) { return c < 256 && characterTypes[c] <= OtherIdentifierPartChar; }

ALWAYS_INLINE __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// The first character from `from` that the vector test (a movemask of 16
// bytes) or the scalar test marks, or `end`. Whole blocks first; then the
// last block of the range, overlapping what was searched, when the search
// covered at least one block; otherwise one character at a time. Nothing
// outside [from, end) is read.
template<typename CharacterType, typename VectorTest, typename ScalarTest>
ALWAYS_INLINE const CharacterType* vectorFind(const CharacterType* from, const CharacterType* end, const VectorTest& vectorTest, const ScalarTest& scalarTest)
{
    constexpr ptrdiff_t unitsPerBlock = 16 / sizeof(CharacterType);
    const CharacterType* p = from;
    if (end - p >= unitsPerBlock) {
        do {
            if (unsigned mask = vectorTest(load(p)))
                return p + __builtin_ctz(mask) / sizeof(CharacterType);
            p += unitsPerBlock;
        } while (end - p >= unitsPerBlock);
        if (p < end) {
            const CharacterType* last = end - unitsPerBlock;
            if (unsigned mask = vectorTest(load(last)))
                return last + __builtin_ctz(mask) / sizeof(CharacterType);
        }
        return end;
    }
    for (; p < end; ++p) {
        if (scalarTest(*p))
            return p;
    }
    return end;
}

} // namespace LexerDetail

using namespace LexerDetail;

// Width hooks.

template<typename CharacterType>
ALWAYS_INLINE bool Lexer<CharacterType>::isLatin1Character(CharacterType c)
{
    if constexpr (is8Bit)
        return true;
    else
        return c < 0x100;
}

template<typename CharacterType>
ALWAYS_INLINE bool Lexer<CharacterType>::isLineOrParagraphSeparator(CharacterType c)
{
    if constexpr (is8Bit)
        return false;
    else
        return (c & ~1) == 0x2028;
}

template<typename CharacterType>
ALWAYS_INLINE bool Lexer<CharacterType>::isWhiteSpace(CharacterType c)
{
    if constexpr (is8Bit)
        return whiteSpaceSet[c / 64] & (uint64_t(1) << (c % 64));
    else {
        if (c < 0x100)
            return whiteSpaceSet[c / 64] & (uint64_t(1) << (c % 64));
        return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
    }
}

template<typename CharacterType>
ALWAYS_INLINE bool Lexer<CharacterType>::isLineTerminator(CharacterType c)
{
    if constexpr (is8Bit)
        return c == '\n' || c == '\r';
    else
        return c == '\n' || c == '\r' || (c & ~1) == 0x2028;
}

template<typename CharacterType>
bool Lexer<CharacterType>::isIdentifierStart(UChar32 c)
{
    if (c < 0x100)
        return characterTypes[c] == IdentifierStartChar;
    return KTL::Unicode::hasIDStartProperty(c);
}

template<typename CharacterType>
bool Lexer<CharacterType>::isIdentifierPart(UChar32 c)
{
    if (c < 0x100)
        return characterTypes[c] <= OtherIdentifierPartChar;
    return KTL::Unicode::hasIDContinueProperty(c) || c == 0x200C || c == 0x200D;
}

// A character the word scan steps over: below 0x100 by class, above it
// (16-bit text) an identifier part that is no surrogate.
template<typename CharacterType>
ALWAYS_INLINE bool Lexer<CharacterType>::isIdentifierPartCharacter(CharacterType c)
{
    if constexpr (is8Bit)
        return characterTypes[c] <= OtherIdentifierPartChar;
    else {
        if (c < 0x100)
            return characterTypes[c] <= OtherIdentifierPartChar;
        return !isSurrogate(c) && isIdentifierPart(c);
    }
}

// Whether a word goes on after this character: an identifier part, a
// backslash or (16-bit text) a surrogate that may start one.
template<typename CharacterType>
ALWAYS_INLINE bool Lexer<CharacterType>::isIdentifierPartOrEscapeStart(CharacterType c)
{
    if constexpr (is8Bit)
        return characterTypes[c] <= BackslashChar;
    else {
        if (c < 0x100)
            return characterTypes[c] <= BackslashChar;
        return isSurrogate(c) || isIdentifierPart(c);
    }
}

template<typename CharacterType>
UChar32 Lexer<CharacterType>::codePointAt(const CharacterType* p) const
{
    UChar32 c = *p;
    if constexpr (!is8Bit) {
        if (isLeadSurrogate(c) && m_rangeEnd - p >= 2 && isTrailSurrogate(p[1]))
            return (c << 10) + p[1] - ((0xD800 << 10) + 0xDC00 - 0x10000);
    }
    return c;
}

template<typename CharacterType>
bool Lexer<CharacterType>::identifierStartsAt(const CharacterType* p) const
{
    if (p >= m_rangeEnd)
        return false;
    if (isLatin1Character(*p))
        return characterTypes[*p] == IdentifierStartChar;
    return isIdentifierStart(codePointAt(p));
}

template<typename CharacterType>
const CharacterType* Lexer<CharacterType>::findStringStop(const CharacterType* from, CharacterType quote) const
{
    if constexpr (is8Bit) {
        __m128i quotes = _mm_set1_epi8(static_cast<char>(quote));
        __m128i backslashes = _mm_set1_epi8('\\');
        __m128i controlLimit = _mm_set1_epi8(0x0D);
        __m128i zero = _mm_setzero_si128();
        return vectorFind(
            from, m_rangeEnd,
            [&](__m128i v) {
                __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(v, quotes), _mm_cmpeq_epi8(v, backslashes));
                stops = _mm_or_si128(stops, _mm_cmpeq_epi8(_mm_subs_epu8(v, controlLimit), zero));
                return static_cast<unsigned>(_mm_movemask_epi8(stops));
            },
            [&](CharacterType c) { return c == quote || c == '\\' || c < 0x0E; });
    } else {
        __m128i quotes = _mm_set1_epi16(static_cast<short>(quote));
        __m128i backslashes = _mm_set1_epi16('\\');
        __m128i bias = _mm_set1_epi16(0x0E);
        __m128i limit = _mm_set1_epi16(0xF1);
        __m128i zero = _mm_setzero_si128();
        return vectorFind(
            from, m_rangeEnd,
            [&](__m128i v) {
                __m128i stops = _mm_or_si128(_mm_cmpeq_epi16(v, quotes), _mm_cmpeq_epi16(v, backslashes));
                // Below 0x0E or at least 0x100: (c - 0x0E) as unsigned 16 bits is at least 0xF2.
                __m128i inside = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(v, bias), limit), zero);
                stops = _mm_or_si128(stops, _mm_andnot_si128(inside, _mm_cmpeq_epi16(zero, zero)));
                return static_cast<unsigned>(_mm_movemask_epi8(stops));
            },
            [&](CharacterType c) { return c == quote || c == '\\' || c < 0x0E || c >= 0x100; });
    }
}

template<typename CharacterType>
const CharacterType* Lexer<CharacterType>::findLineEnd(const CharacterType* from) const
{
    if constexpr (is8Bit) {
        __m128i lineFeeds = _mm_set1_epi8('\n');
        __m128i carriageReturns = _mm_set1_epi8('\r');
        return vectorFind(
            from, m_rangeEnd,
            [&](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lineFeeds), _mm_cmpeq_epi8(v, carriageReturns)))); },
            [](CharacterType c) { return c == '\n' || c == '\r'; });
    } else {
        __m128i lineFeeds = _mm_set1_epi16('\n');
        __m128i carriageReturns = _mm_set1_epi16('\r');
        __m128i separators = _mm_set1_epi16(0x2028);
        __m128i lowBitCleared = _mm_set1_epi16(static_cast<short>(0xFFFE));
        return vectorFind(
            from, m_rangeEnd,
            [&](__m128i v) {
                __m128i stops = _mm_or_si128(_mm_cmpeq_epi16(v, lineFeeds), _mm_cmpeq_epi16(v, carriageReturns));
                stops = _mm_or_si128(stops, _mm_cmpeq_epi16(_mm_and_si128(v, lowBitCleared), separators));
                return static_cast<unsigned>(_mm_movemask_epi8(stops));
            },
            [](CharacterType c) { return isLineTerminator(c); });
    }
}

template<typename CharacterType>
const CharacterType* Lexer<CharacterType>::findDirectiveValueEnd(const CharacterType* from) const
{
    auto stops = [](CharacterType c) { return isWhiteSpace(c) || isLineTerminator(c) || c == '"' || c == '\''; };
    if constexpr (is8Bit) {
        // TAB, LF, VT, FF and CR are 9-13; then space, NBSP and the quotes.
        __m128i nine = _mm_set1_epi8(9);
        __m128i four = _mm_set1_epi8(4);
        __m128i zero = _mm_setzero_si128();
        __m128i spaces = _mm_set1_epi8(' ');
        __m128i noBreakSpaces = _mm_set1_epi8(static_cast<char>(0xA0));
        __m128i doubleQuotes = _mm_set1_epi8('"');
        __m128i singleQuotes = _mm_set1_epi8('\'');
        return vectorFind(
            from, m_rangeEnd,
            [&](__m128i v) {
                __m128i found = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, nine), four), zero);
                found = _mm_or_si128(found, _mm_cmpeq_epi8(v, spaces));
                found = _mm_or_si128(found, _mm_cmpeq_epi8(v, noBreakSpaces));
                found = _mm_or_si128(found, _mm_cmpeq_epi8(v, doubleQuotes));
                found = _mm_or_si128(found, _mm_cmpeq_epi8(v, singleQuotes));
                return static_cast<unsigned>(_mm_movemask_epi8(found));
            },
            stops);
    } else {
        const CharacterType* p = from;
        while (p < m_rangeEnd && !stops(*p))
            ++p;
        return p;
    }
}

// 8-bit text: the ASCII identifier parts 16 at a time while a whole block
// remains; the caller finishes by class.
template<typename CharacterType>
const CharacterType* Lexer<CharacterType>::skipASCIIIdentifierParts(const CharacterType* from) const
{
    if constexpr (is8Bit) {
        const CharacterType* p = from;
        __m128i lowerA = _mm_set1_epi8('a');
        __m128i letterSpan = _mm_set1_epi8(25);
        __m128i digitZero = _mm_set1_epi8('0');
        __m128i digitSpan = _mm_set1_epi8(9);
        __m128i caseBit = _mm_set1_epi8(0x20);
        __m128i dollars = _mm_set1_epi8('$');
        __m128i underscores = _mm_set1_epi8('_');
        while (m_rangeEnd - p >= 16) {
            __m128i v = load(p);
            __m128i letter = _mm_sub_epi8(_mm_or_si128(v, caseBit), lowerA);
            __m128i parts = _mm_cmpeq_epi8(_mm_min_epu8(letter, letterSpan), letter);
            __m128i digit = _mm_sub_epi8(v, digitZero);
            parts = _mm_or_si128(parts, _mm_cmpeq_epi8(_mm_min_epu8(digit, digitSpan), digit));
            parts = _mm_or_si128(parts, _mm_or_si128(_mm_cmpeq_epi8(v, dollars), _mm_cmpeq_epi8(v, underscores)));
            unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(parts)) & 0xFFFF;
            if (others)
                return p + __builtin_ctz(others);
            p += 16;
        }
        return p;
    } else
        return from;
}

template<typename CharacterType>
const CharacterType* Lexer<CharacterType>::sourceCharacters(StringView text)
{
    static constexpr CharacterType noCharacters[1] = { 0 };
    if (text.isEmpty()) {
        // The shared empty text is 8-bit; either width reads it as nothing.
        return noCharacters;
    }
    RELEASE_ASSERT(text.is8Bit() == is8Bit);
    if constexpr (is8Bit)
        return text.characters8();
    else
        return text.characters16();
}

template<typename CharacterType>
String Lexer<CharacterType>::stringFromSource(std::span<const CharacterType> characters)
{
    if constexpr (is8Bit)
        return StringImpl::create(characters);
    else
        return StringImpl::createLatin1IfPossible(characters);
}

// The class of a token's first character above 0xFF (16-bit text).
template<typename CharacterType>
uint8_t Lexer<CharacterType>::classifyAboveLatin1(const CharacterType* p) const
{
    if constexpr (is8Bit)
        return InvalidChar;
    else {
        if (isLineOrParagraphSeparator(*p))
            return LineTerminatorChar;
        if (isIdentifierStart(codePointAt(p)))
            return IdentifierStartChar;
        return InvalidChar;
    }
}

// A backslash, or in 16-bit text a surrogate: the escaped-identifier scanner
// takes the word over.
template<typename CharacterType>
ALWAYS_INLINE bool Lexer<CharacterType>::isIdentifierEscapeStart(CharacterType c)
{
    if constexpr (is8Bit)
        return c == '\\';
    else
        return c == '\\' || isSurrogate(c);
}

// An escape-free string's value: straight from the source in 8-bit text (no
// copy), narrowed through the 8-bit scratch in 16-bit text.
template<typename CharacterType>
const Identifier& Lexer<CharacterType>::makeLatin1Identifier(std::span<const CharacterType> characters)
{
    if constexpr (is8Bit)
        return makeIdentifier(characters);
    else {
        appendToChars8(characters.data(), characters.data() + characters.size());
        const Identifier& identifier = makeIdentifier8(m_chars8.span());
        m_chars8.clear();
        return identifier;
    }
}

template<typename CharacterType>
void Lexer<CharacterType>::appendToChars8(const CharacterType* start, const CharacterType* end)
{
    // In 16-bit text only runs of characters below 0x100 come here.
    m_chars8.append(start, end - start);
}

template<typename CharacterType>
const Identifier& Lexer<CharacterType>::makeIdentifier(std::span<const CharacterType> characters)
{
    return m_identifierArena->makeIdentifier(*m_vm, characters);
}

template<typename CharacterType>
const Identifier& Lexer<CharacterType>::makeIdentifier16(std::span<const UChar> characters)
{
    return m_identifierArena->makeIdentifier(*m_vm, characters);
}

template<typename CharacterType>
const Identifier& Lexer<CharacterType>::makeIdentifier8(std::span<const LChar> characters)
{
    return m_identifierArena->makeIdentifier(*m_vm, characters);
}

// Set-up and positions.

template<typename CharacterType>
Lexer<CharacterType>::Lexer(VM& vm, LexerScriptKind scriptKind, bool builtinMode)
    : m_vm(&vm)
    , m_builtinNamesAllowed(builtinMode || Options::exposePrivateIdentifiers())
    , m_scriptKind(scriptKind)
{
}

template<typename CharacterType>
Lexer<CharacterType>::~Lexer() = default;

template<typename CharacterType>
void Lexer<CharacterType>::attachSource(const SourceCode& source, ParserArena& arena)
{
    m_identifierArena = &arena.identifierArena();
    StringView text = source.provider()->source();
    m_textStart = sourceCharacters(text);
    uint32_t length = text.length();
    uint32_t start = std::min(source.startOffset(), length);
    uint32_t end = std::max(start, std::min(source.endOffset(), length));
    m_sourceRange = &source;
    m_rangeStartOffset = start;
    m_rangeBegin = m_textStart + start;
    m_position = m_rangeBegin;
    m_rangeEnd = m_textStart + end;
    m_hasError = false;
    m_atStartOfLine = true;
    m_errorText = String();
    m_sourceURLValue = String();
    m_sourceMappingURLValue = String();
    m_chars8 = Vector<LChar>();
    m_chars8.reserveCapacity(32);
    m_chars16 = Vector<UChar>();
    m_chars16.reserveCapacity(32);
    m_rawTemplateChars16 = Vector<UChar>();
    m_rawTemplateChars16.reserveCapacity(32);
    m_currentChar = m_position < m_rangeEnd ? *m_position : 0;
}

template<typename CharacterType>
void Lexer<CharacterType>::startRecordingLineStarts(uint32_t firstLineStart)
{
    m_recordingLineStarts = true;
    m_lineStartOffsets.clear();
    m_lineStartOffsets.append(firstLineStart);
}

template<typename CharacterType>
ALWAYS_INLINE void Lexer<CharacterType>::shift()
{
    ++m_position;
    m_currentChar = m_position < m_rangeEnd ? *m_position : 0;
}

template<typename CharacterType>
ALWAYS_INLINE void Lexer<CharacterType>::setPosition(const CharacterType* position)
{
    m_position = position;
    m_currentChar = m_position < m_rangeEnd ? *m_position : 0;
}

template<typename CharacterType>
ALWAYS_INLINE CharacterType Lexer<CharacterType>::peek(unsigned distance) const
{
    return m_rangeEnd - m_position > static_cast<ptrdiff_t>(distance) ? m_position[distance] : 0;
}

template<typename CharacterType>
void Lexer<CharacterType>::repositionAt(uint32_t offset)
{
    m_hasError = false;
    m_errorText = String();
    m_chars8.clear();
    m_chars16.clear();
    setPosition(m_textStart + offset);
}

template<typename CharacterType>
void Lexer<CharacterType>::skipWhiteSpace()
{
    while (isWhiteSpace(m_currentChar))
        shift();
}

template<typename CharacterType>
void Lexer<CharacterType>::skipLineTerminator()
{
    CharacterType previous = m_currentChar;
    shift();
    if (previous == '\r' && m_currentChar == '\n')
        shift();
    if (m_recordingLineStarts) {
        uint32_t lineStart = offset();
        if (m_lineStartOffsets.isEmpty() || lineStart > m_lineStartOffsets.last())
            m_lineStartOffsets.append(lineStart);
    }
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::fail(TokenKind kind, String&& message)
{
    m_errorText = std::move(message);
    m_hasError = true;
    return kind;
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::failInvalidCharacter(UChar character)
{
    static const char hexDigits[] = "0123456789abcdef";
    char text[] = "Invalid character '\\u0000'";
    for (unsigned i = 0; i < 4; ++i)
        text[21 + i] = hexDigits[(character >> (12 - 4 * i)) & 0xF];
    return fail(ErrorToken, String(std::span<const LChar>(reinterpret_cast<const LChar*>(text), sizeof(text) - 1)));
}

// Comments and directives.

template<typename CharacterType>
void Lexer<CharacterType>::scanDirective()
{
    // At `#` or `@` followed by white space.
    shift();
    shift();
    static constexpr char source[] = "source";
    for (unsigned i = 0; i < 6; ++i) {
        if (m_currentChar != static_cast<CharacterType>(source[i]))
            return;
        shift();
    }
    auto follows = [&](const char* text, unsigned length) {
        if (m_rangeEnd - m_position < static_cast<ptrdiff_t>(length))
            return false;
        for (unsigned i = 0; i < length; ++i) {
            if (m_position[i] != static_cast<CharacterType>(text[i]))
                return false;
        }
        return true;
    };
    String* target;
    if (follows("URL=", 4)) {
        setPosition(m_position + 4);
        target = &m_sourceURLValue;
    } else if (follows("MappingURL=", 11)) {
        setPosition(m_position + 11);
        target = &m_sourceMappingURLValue;
    } else
        return;
    skipWhiteSpace();
    const CharacterType* valueStart = m_position;
    setPosition(findDirectiveValueEnd(m_position));
    const CharacterType* valueEnd = m_position;
    skipWhiteSpace();
    if (!atEnd() && !isLineTerminator(m_currentChar)) {
        *target = String();
        return;
    }
    *target = stringFromSource(std::span<const CharacterType>(valueStart, valueEnd - valueStart));
}

template<typename CharacterType>
typename Lexer<CharacterType>::CommentResult Lexer<CharacterType>::scanSingleLineCommentBody(Token& token, bool allowDirectives)
{
    if (allowDirectives && (m_currentChar == '#' || m_currentChar == '@') && isWhiteSpace(peek(1)))
        scanDirective();
    uint32_t textOffset = offset();
    setPosition(findLineEnd(m_position));
    if (atEnd()) {
        token.span.endOffset = textOffset;
        return { EndOfInput, true };
    }
    skipLineTerminator();
    m_lineBreakBeforeToken = true;
    m_atStartOfLine = true;
    TokenKind previous = token.kind;
    if (previous == BreakKeyword || previous == ContinueKeyword || previous == ReturnKeyword || previous == ThrowKeyword) {
        token.span.endOffset = textOffset;
        return { Semicolon, true };
    }
    return { EndOfInput, false };
}

// The main loop.

template<typename CharacterType>
TokenKind Lexer<CharacterType>::readToken(Token& token, uint8_t lexerFlags, bool strictMode)
{
    TokenKind kind;
start:
    skipWhiteSpace();
    token.span.startOffset = offset();
    CharacterType c = m_currentChar;
    uint8_t characterClass = LIKELY(isLatin1Character(c)) ? characterTypes[c] : classifyAboveLatin1(m_position);

    switch (characterClass) {
    case LineTerminatorChar:
        skipLineTerminator();
        m_atStartOfLine = true;
        m_lineBreakBeforeToken = true;
        goto start;
    case InvalidChar:
        if (!c) {
            if (atEnd()) {
                token.span.endOffset = offset();
                return EndOfInput;
            }
            shift();
            kind = fail(ErrorToken, String("Invalid character: '\\0'"_s));
            goto returnError;
        }
        [[fallthrough]];
    case OtherIdentifierPartChar:
        shift();
        kind = failInvalidCharacter(c);
        goto returnError;
    case WhiteSpaceChar:
        // Skipped above; unreachable.
        shift();
        goto start;
    case ExclamationChar:
        shift();
        if (m_currentChar == '=') {
            shift();
            if (m_currentChar == '=') {
                shift();
                kind = StrictNotEqual;
            } else
                kind = NotEqual;
        } else
            kind = Not;
        break;
    case OpenParenChar:
        shift();
        kind = OpenParen;
        break;
    case CloseParenChar:
        shift();
        kind = CloseParen;
        break;
    case OpenBracketChar:
        shift();
        kind = OpenBracket;
        break;
    case CloseBracketChar:
        shift();
        kind = CloseBracket;
        break;
    case CommaChar:
        shift();
        kind = Comma;
        break;
    case ColonChar:
        shift();
        kind = Colon;
        break;
    case SemicolonChar:
        shift();
        kind = Semicolon;
        break;
    case OpenBraceChar:
        shift();
        kind = OpenBrace;
        break;
    case CloseBraceChar:
        shift();
        kind = CloseBrace;
        break;
    case TildeChar:
        shift();
        kind = BitNot;
        break;
    case BackQuoteChar:
        shift();
        kind = BackQuote;
        break;
    case QuestionChar:
        shift();
        if (m_currentChar == '?') {
            shift();
            if (m_currentChar == '=') {
                shift();
                kind = CoalesceAssign;
            } else
                kind = Coalesce;
        } else if (m_currentChar == '.' && !isDecimalDigit(peek(1))) {
            shift();
            kind = QuestionDot;
        } else
            kind = Question;
        break;
    case DotChar:
        if (isDecimalDigit(peek(1))) {
            kind = scanNumber(token, strictMode);
            if (kind & ErrorTokenFlag)
                goto returnError;
            break;
        }
        shift();
        if (m_currentChar == '.' && peek(1) == '.') {
            shift();
            shift();
            kind = Ellipsis;
        } else
            kind = Dot;
        break;
    case EqualChar:
        shift();
        if (m_currentChar == '>') {
            shift();
            kind = Arrow;
        } else if (m_currentChar == '=') {
            shift();
            if (m_currentChar == '=') {
                shift();
                kind = StrictEqual;
            } else
                kind = Equal;
        } else
            kind = Assign;
        break;
    case LessChar:
        shift();
        if (m_currentChar == '!' && peek(1) == '-' && peek(2) == '-' && m_scriptKind == LexerScriptKind::Classic) {
            // <!-- starts a line comment in classic scripts.
            CommentResult result = scanSingleLineCommentBody(token, false);
            if (result.returnsToken)
                return result.kind;
            goto start;
        }
        if (m_currentChar == '<') {
            shift();
            if (m_currentChar == '=') {
                shift();
                kind = LeftShiftAssign;
            } else
                kind = LeftShift;
        } else if (m_currentChar == '=') {
            shift();
            kind = LessEqual;
        } else
            kind = Less;
        break;
    case GreaterChar:
        shift();
        if (m_currentChar == '>') {
            shift();
            if (m_currentChar == '>') {
                shift();
                if (m_currentChar == '=') {
                    shift();
                    kind = UnsignedRightShiftAssign;
                } else
                    kind = UnsignedRightShift;
            } else if (m_currentChar == '=') {
                shift();
                kind = RightShiftAssign;
            } else
                kind = RightShift;
        } else if (m_currentChar == '=') {
            shift();
            kind = GreaterEqual;
        } else
            kind = Greater;
        break;
    case PlusChar:
        shift();
        if (m_currentChar == '+') {
            shift();
            kind = m_lineBreakBeforeToken ? PlusPlusAfterLineBreak : PlusPlus;
        } else if (m_currentChar == '=') {
            shift();
            kind = PlusAssign;
        } else
            kind = Plus;
        break;
    case MinusChar:
        shift();
        if (m_currentChar == '-') {
            shift();
            if (m_currentChar == '>' && m_scriptKind == LexerScriptKind::Classic && (m_atStartOfLine || m_lineBreakBeforeToken)) {
                // --> at the start of a line starts a line comment in classic scripts.
                shift();
                CommentResult result = scanSingleLineCommentBody(token, false);
                if (result.returnsToken)
                    return result.kind;
                goto start;
            }
            kind = m_lineBreakBeforeToken ? MinusMinusAfterLineBreak : MinusMinus;
        } else if (m_currentChar == '=') {
            shift();
            kind = MinusAssign;
        } else
            kind = Minus;
        break;
    case AsteriskChar:
        shift();
        if (m_currentChar == '*') {
            shift();
            if (m_currentChar == '=') {
                shift();
                kind = ExponentAssign;
            } else
                kind = Exponent;
        } else if (m_currentChar == '=') {
            shift();
            kind = MultiplyAssign;
        } else
            kind = Multiply;
        break;
    case SlashChar:
        shift();
        if (m_currentChar == '/') {
            shift();
            CommentResult result = scanSingleLineCommentBody(token, true);
            if (result.returnsToken)
                return result.kind;
            goto start;
        }
        if (m_currentChar == '*') {
            shift();
            for (;;) {
                CharacterType inComment = m_currentChar;
                if (inComment == '*' && peek(1) == '/') {
                    shift();
                    shift();
                    goto start;
                }
                if (isLineTerminator(inComment)) {
                    skipLineTerminator();
                    m_lineBreakBeforeToken = true;
                    continue;
                }
                if (atEnd()) {
                    kind = fail(UnterminatedMultilineCommentError, String("Multiline comment was not closed properly"_s));
                    goto returnError;
                }
                shift();
            }
        }
        if (m_currentChar == '=') {
            shift();
            kind = DivideAssign;
        } else
            kind = Divide;
        break;
    case PercentChar:
        shift();
        if (m_currentChar == '=') {
            shift();
            kind = ModuloAssign;
        } else
            kind = Modulo;
        break;
    case AmpersandChar:
        shift();
        if (m_currentChar == '&') {
            shift();
            if (m_currentChar == '=') {
                shift();
                kind = AndAssign;
            } else
                kind = And;
        } else if (m_currentChar == '=') {
            shift();
            kind = BitAndAssign;
        } else
            kind = BitAnd;
        break;
    case CaretChar:
        shift();
        if (m_currentChar == '=') {
            shift();
            kind = BitXorAssign;
        } else
            kind = BitXor;
        break;
    case VerticalBarChar:
        shift();
        if (m_currentChar == '|') {
            shift();
            if (m_currentChar == '=') {
                shift();
                kind = OrAssign;
            } else
                kind = Or;
        } else if (m_currentChar == '=') {
            shift();
            kind = BitOrAssign;
        } else
            kind = BitOr;
        break;
    case HashChar:
        if (m_position == m_textStart && peek(1) == '!') {
            // A hashbang line at the very start of the provider's text.
            shift();
            shift();
            CommentResult result = scanSingleLineCommentBody(token, false);
            if (result.returnsToken)
                return result.kind;
            goto start;
        }
        if (identifierStartsAt(m_position + 1) || peek(1) == '\\') {
            kind = lexWord(token, lexerFlags & ~NoIdentifierValues, strictMode, true, false);
            if (kind & ErrorTokenFlag)
                goto returnError;
            break;
        }
        shift();
        kind = fail(ErrorToken, String("Invalid character: '#'"_s));
        goto returnError;
    case AtChar:
        if (m_builtinNamesAllowed) {
            kind = lexWord(token, lexerFlags, strictMode, false, true);
            if (kind & ErrorTokenFlag)
                goto returnError;
            break;
        }
        shift();
        kind = fail(ErrorToken, String("Invalid character: '@'"_s));
        goto returnError;
    case QuoteChar: {
        StringScanResult result = scanString(token, strictMode, !(lexerFlags & NoStringValues));
        if (result == StringScanResult::Ok) {
            shift();
            kind = StringLiteral;
            break;
        }
        m_hasError = true;
        kind = result == StringScanResult::Unterminated ? UnterminatedStringLiteralError : InvalidStringLiteralError;
        goto returnError;
    }
    case ZeroChar:
    case DigitChar:
        kind = scanNumber(token, strictMode);
        if (kind & ErrorTokenFlag)
            goto returnError;
        break;
    case IdentifierStartChar:
    case BackslashChar:
        kind = lexWord(token, lexerFlags, strictMode, false, false);
        if (kind & ErrorTokenFlag)
            goto returnError;
        break;
    default:
        RELEASE_ASSERT_NOT_REACHED();
    }

    m_atStartOfLine = false;
    token.span.endOffset = offset();
    return kind;

returnError:
    m_hasError = true;
    token.span.endOffset = offset();
    return kind;
}

// Words and keywords.

namespace LexerDetail {

struct FastKeyword {
    const char* text;
    uint8_t length;
    TokenKind kind;
    Identifier CommonIdentifiers::*name;
};

#define ZVN_FAST_KEYWORD(text, kind, member)                     \
    {                                                            \
        text, sizeof(text) - 1, kind, &CommonIdentifiers::member \
    }

// By first letter; the words of one letter are tried in turn.
inline const FastKeyword fastKeywords[] = {
    ZVN_FAST_KEYWORD("await", AwaitKeyword, keywordAwait),
    ZVN_FAST_KEYWORD("break", BreakKeyword, keywordBreak),
    ZVN_FAST_KEYWORD("case", CaseKeyword, keywordCase),
    ZVN_FAST_KEYWORD("catch", CatchKeyword, keywordCatch),
    ZVN_FAST_KEYWORD("class", ClassKeyword, keywordClass),
    ZVN_FAST_KEYWORD("const", ConstKeyword, keywordConst),
    ZVN_FAST_KEYWORD("continue", ContinueKeyword, keywordContinue),
    ZVN_FAST_KEYWORD("debugger", DebuggerKeyword, keywordDebugger),
    ZVN_FAST_KEYWORD("default", DefaultKeyword, keywordDefault),
    ZVN_FAST_KEYWORD("delete", DeleteKeyword, keywordDelete),
    ZVN_FAST_KEYWORD("do", DoKeyword, keywordDo),
    ZVN_FAST_KEYWORD("else", ElseKeyword, keywordElse),
    ZVN_FAST_KEYWORD("enum", ReservedWord, keywordEnum),
    ZVN_FAST_KEYWORD("export", ExportKeyword, keywordExport),
    ZVN_FAST_KEYWORD("extends", ExtendsKeyword, keywordExtends),
    ZVN_FAST_KEYWORD("false", FalseKeyword, keywordFalse),
    ZVN_FAST_KEYWORD("finally", FinallyKeyword, keywordFinally),
    ZVN_FAST_KEYWORD("for", ForKeyword, keywordFor),
    ZVN_FAST_KEYWORD("function", FunctionKeyword, keywordFunction),
    ZVN_FAST_KEYWORD("if", IfKeyword, keywordIf),
    ZVN_FAST_KEYWORD("implements", StrictReservedWord, keywordImplements),
    ZVN_FAST_KEYWORD("import", ImportKeyword, keywordImport),
    ZVN_FAST_KEYWORD("in", InKeyword, keywordIn),
    ZVN_FAST_KEYWORD("instanceof", InstanceofKeyword, keywordInstanceof),
    ZVN_FAST_KEYWORD("interface", StrictReservedWord, keywordInterface),
    ZVN_FAST_KEYWORD("let", LetKeyword, keywordLet),
    ZVN_FAST_KEYWORD("new", NewKeyword, keywordNew),
    ZVN_FAST_KEYWORD("null", NullKeyword, keywordNull),
    ZVN_FAST_KEYWORD("package", StrictReservedWord, keywordPackage),
    ZVN_FAST_KEYWORD("private", StrictReservedWord, keywordPrivate),
    ZVN_FAST_KEYWORD("protected", StrictReservedWord, keywordProtected),
    ZVN_FAST_KEYWORD("public", StrictReservedWord, keywordPublic),
    ZVN_FAST_KEYWORD("return", ReturnKeyword, keywordReturn),
    ZVN_FAST_KEYWORD("static", StrictReservedWord, keywordStatic),
    ZVN_FAST_KEYWORD("super", SuperKeyword, keywordSuper),
    ZVN_FAST_KEYWORD("switch", SwitchKeyword, keywordSwitch),
    ZVN_FAST_KEYWORD("this", ThisKeyword, keywordThis),
    ZVN_FAST_KEYWORD("throw", ThrowKeyword, keywordThrow),
    ZVN_FAST_KEYWORD("true", TrueKeyword, keywordTrue),
    ZVN_FAST_KEYWORD("try", TryKeyword, keywordTry),
    ZVN_FAST_KEYWORD("typeof", TypeofKeyword, keywordTypeof),
    ZVN_FAST_KEYWORD("var", VarKeyword, keywordVar),
    ZVN_FAST_KEYWORD("void", VoidKeyword, keywordVoid),
    ZVN_FAST_KEYWORD("while", WhileKeyword, keywordWhile),
    ZVN_FAST_KEYWORD("with", WithKeyword, keywordWith),
    ZVN_FAST_KEYWORD("yield", YieldKeyword, keywordYield),
};

#undef ZVN_FAST_KEYWORD

constexpr unsigned fastKeywordCount = sizeof(fastKeywords) / sizeof(fastKeywords[0]);
static_assert(fastKeywordCount == keywordCount);

// For each lower-case letter, the first entry of the run of words starting
// with it and the run's length.
struct FastKeywordRun {
    uint8_t first;
    uint8_t count;
};

inline const std::array<FastKeywordRun, 26> fastKeywordRuns = [] {
    std::array<FastKeywordRun, 26> runs {};
    for (unsigned i = 0; i < fastKeywordCount; ++i) {
        FastKeywordRun& run = runs[fastKeywords[i].text[0] - 'a'];
        if (!run.count)
            run.first = static_cast<uint8_t>(i);
        ++run.count;
    }
    return runs;
}();

} // namespace LexerDetail

template<typename CharacterType>
bool Lexer<CharacterType>::matchKeywordFastPath(Token& token, uint8_t lexerFlags, bool strictMode, TokenKind& kind)
{
    // At least 11 characters remain: every keyword and its follower are in
    // the range.
    CharacterType first = m_currentChar;
    if (first < 'a' || first > 'z')
        return false;
    const FastKeywordRun& run = fastKeywordRuns[first - 'a'];
    for (unsigned i = run.first; i < run.first + run.count; ++i) {
        const FastKeyword& keyword = fastKeywords[i];
        unsigned length = keyword.length;
        unsigned j = 1;
        while (j < length && m_position[j] == static_cast<CharacterType>(keyword.text[j]))
            ++j;
        if (j != length)
            continue;
        CharacterType follower = m_position[length];
        if (isLatin1Character(follower)) {
            // A longer word of the same letter may still match ("in", "instanceof").
            if (isIdentifierPartOrEscapeStart(follower))
                continue;
        } else if (!isWhiteSpace(follower) && !isLineTerminator(follower)) {
            // Above 0xFF only white space or a line terminator may follow;
            // anything else is decided by the general path.
            return false;
        }
        setPosition(m_position + length);
        token.data.name.identifier = (lexerFlags & NoIdentifierValues) ? nullptr : &(m_vm->propertyNames.get()->*keyword.name);
        kind = keyword.kind;
        if (kind == StrictReservedWord && !strictMode)
            kind = IdentifierName;
        return true;
    }
    return false;
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::lexWord(Token& token, uint8_t lexerFlags, bool strictMode, bool isPrivateName, bool isBuiltinName)
{
    token.data.name.escaped = false;
    const CharacterType* wordStart = m_position;
    ptrdiff_t remaining = m_rangeEnd - m_position;
    CharacterType first = m_currentChar;

    if (!isPrivateName && !isBuiltinName && isLatin1Character(first) && characterTypes[first] == IdentifierStartChar) {
        // One-character names come from the arena's per-character cache.
        if (!isIdentifierPartOrEscapeStart(peek(1))) {
            shift();
            token.data.name.identifier = (lexerFlags & NoIdentifierValues) ? nullptr : &makeIdentifier(std::span<const CharacterType>(wordStart, 1));
            return IdentifierName;
        }
        if (remaining >= 11 && !(lexerFlags & NoReservedWords)) {
            TokenKind kind;
            if (matchKeywordFastPath(token, lexerFlags, strictMode, kind))
                return kind;
        }
    }

    bool isWellKnownSymbolName = false;
    if (isBuiltinName) {
        shift();
        if (m_currentChar == '@') {
            shift();
            isWellKnownSymbolName = true;
        }
    } else if (isPrivateName)
        shift();
    const CharacterType* nameStart = m_position;

    setPosition(skipASCIIIdentifierParts(m_position));
    while (isIdentifierPartCharacter(m_currentChar))
        shift();

    if (isIdentifierEscapeStart(m_currentChar) && !isBuiltinName) {
        if ((lexerFlags & NoIdentifierValues) && !isPrivateName)
            return skipIdentifierSlowPath(token, wordStart);
        return scanIdentifierSlowPath(token, lexerFlags, strictMode, wordStart);
    }

    if (isBuiltinName) {
        // Builtin names serve both widths; an unknown name (the empty one
        // included) is an error, so no request returns a zero-width name.
        std::span<const CharacterType> name(nameStart, m_position - nameStart);
        const BuiltinNames& names = *m_vm->propertyNames->builtinNames;
        SymbolStringImpl* symbol = isWellKnownSymbolName ? names.findWellKnownSymbol(name) : names.findPrivateName(name);
        if (!symbol)
            return InvalidPrivateNameError;
        token.data.name.identifier = &m_identifierArena->makeIdentifierForUid(*symbol);
        return IdentifierName;
    }

    if ((lexerFlags & NoIdentifierValues) && !isPrivateName) {
        token.data.name.identifier = nullptr;
        return IdentifierName;
    }
    const Identifier& identifier = makeIdentifier(std::span<const CharacterType>(wordStart, m_position - wordStart));
    token.data.name.identifier = &identifier;
    if (isPrivateName)
        return PrivateIdentifier;
    if (remaining < 11 && !(lexerFlags & NoReservedWords)) {
        if (const KeywordEntry* keyword = lookUpKeyword(identifier)) {
            if (keyword->kind == StrictReservedWord && !strictMode)
                return IdentifierName;
            return keyword->kind;
        }
    }
    return IdentifierName;
}

template<typename CharacterType>
template<bool build>
TokenKind Lexer<CharacterType>::identifierEscapeStep(Token& token, bool atFirstChar, const CharacterType*& runStart)
{
    m_chars16.append(runStart, m_position - runStart);
    if (m_currentChar == '\\') {
        token.data.name.escaped = true;
        shift();
        if (atEnd())
            return UnterminatedIdentifierEscapeError;
        if (m_currentChar != 'u')
            return InvalidIdentifierEscapeError;
        shift();
        UnicodeEscapeValue value = readUnicodeEscape();
        if (value == IncompleteUnicodeEscape)
            return UnterminatedIdentifierUnicodeEscapeError;
        if (value == InvalidUnicodeEscape)
            return InvalidIdentifierUnicodeEscapeError;
        if (!(atFirstChar ? isIdentifierStart(value) : isIdentifierPart(value)))
            return InvalidIdentifierUnicodeEscapeError;
        if constexpr (build)
            recordCodePoint16(value);
    } else {
        // 16-bit text: a surrogate.
        UChar32 lead = m_currentChar;
        if (!isLeadSurrogate(lead) || m_rangeEnd - m_position < 2 || !isTrailSurrogate(m_position[1]))
            return InvalidUnicodeEncodingError;
        UChar32 codePoint = codePointAt(m_position);
        if (!(atFirstChar ? isIdentifierStart(codePoint) : isIdentifierPart(codePoint)))
            return InvalidIdentifierUnicodeError;
        m_chars16.append(static_cast<UChar>(m_position[0]));
        m_chars16.append(static_cast<UChar>(m_position[1]));
        shift();
        shift();
    }
    runStart = m_position;
    return IdentifierName;
}

template<typename CharacterType>
template<bool build>
TokenKind Lexer<CharacterType>::scanEscapedIdentifier(Token& token, uint8_t lexerFlags, bool strictMode, const CharacterType* wordStart)
{
    bool isPrivateName = *wordStart == '#';
    TokenKind kind = isPrivateName ? PrivateIdentifier : IdentifierName;
    const CharacterType* runStart = wordStart;
    bool atFirstChar = m_position == wordStart + (isPrivateName ? 1 : 0);
    for (;;) {
        TokenKind step = identifierEscapeStep<build>(token, atFirstChar, runStart);
        if (step & ErrorTokenFlag)
            return step;
        atFirstChar = false;
        while (isIdentifierPartCharacter(m_currentChar))
            shift();
        if (!isIdentifierEscapeStart(m_currentChar))
            break;
    }
    if constexpr (!build) {
        token.data.name.identifier = nullptr;
        m_chars16.clear();
        return kind;
    } else {
        m_chars16.append(runStart, m_position - runStart);
        const Identifier& identifier = makeIdentifier16(m_chars16.span());
        m_chars16.clear();
        token.data.name.identifier = &identifier;
        if (!(lexerFlags & NoReservedWords)) {
            if (const KeywordEntry* keyword = lookUpKeyword(identifier)) {
                if (keyword->kind != StrictReservedWord || strictMode)
                    return EscapedKeywordError;
            }
        }
        return kind;
    }
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::scanIdentifierSlowPath(Token& token, uint8_t lexerFlags, bool strictMode, const CharacterType* wordStart)
{
    return scanEscapedIdentifier<true>(token, lexerFlags, strictMode, wordStart);
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::skipIdentifierSlowPath(Token& token, const CharacterType* wordStart)
{
    return scanEscapedIdentifier<false>(token, NoReservedWords, false, wordStart);
}

// Strings.

template<typename CharacterType>
UnicodeEscapeValue Lexer<CharacterType>::readUnicodeEscape()
{
    if (m_currentChar == '{') {
        shift();
        UnicodeEscapeValue value = 0;
        while (isHexDigit(m_currentChar)) {
            if (value * 16 > 0x10FFFF) {
                while (isHexDigit(m_currentChar))
                    shift();
                return atEnd() ? IncompleteUnicodeEscape : InvalidUnicodeEscape;
            }
            value = value * 16 + hexValue(m_currentChar);
            shift();
            if (m_currentChar == '}') {
                shift();
                return value;
            }
        }
        return !m_currentChar && atEnd() ? IncompleteUnicodeEscape : InvalidUnicodeEscape;
    }
    if (isHexDigit(m_currentChar) && isHexDigit(peek(1)) && isHexDigit(peek(2)) && isHexDigit(peek(3))) {
        UnicodeEscapeValue value = (hexValue(m_currentChar) << 12) | (hexValue(peek(1)) << 8) | (hexValue(peek(2)) << 4) | hexValue(peek(3));
        setPosition(m_position + 4);
        return value;
    }
    const CharacterType* first = m_position;
    while (isHexDigit(m_currentChar))
        shift();
    return m_rangeEnd - first <= 4 ? IncompleteUnicodeEscape : InvalidUnicodeEscape;
}

template<typename CharacterType>
void Lexer<CharacterType>::recordCodePoint16(UChar32 codePoint)
{
    if (codePoint <= 0xFFFF) {
        m_chars16.append(static_cast<UChar>(codePoint));
        return;
    }
    m_chars16.append(static_cast<UChar>((codePoint >> 10) + 0xD7C0));
    m_chars16.append(static_cast<UChar>((codePoint & 0x3FF) | 0xDC00));
}

template<typename CharacterType>
StringScanResult Lexer<CharacterType>::scanString(Token& token, bool strictMode, bool buildValue)
{
    CharacterType quote = m_currentChar;
    uint32_t quoteOffset = offset();
    shift();
    const CharacterType* runStart = m_position;
    bool escaped = false;
    for (;;) {
        setPosition(findStringStop(m_position, quote));
        if (atEnd())
            break;
        CharacterType c = m_currentChar;
        if (c == quote) {
            if (!buildValue) {
                token.data.string = nullptr;
                return StringScanResult::Ok;
            }
            if (!escaped) {
                token.data.string = &makeLatin1Identifier(std::span<const CharacterType>(runStart, m_position - runStart));
                return StringScanResult::Ok;
            }
            appendToChars8(runStart, m_position);
            token.data.string = &makeIdentifier8(m_chars8.span());
            m_chars8.clear();
            return StringScanResult::Ok;
        }
        if (c != '\\')
            break;
        if (buildValue)
            appendToChars8(runStart, m_position);
        escaped = true;
        shift();
        c = m_currentChar;
        if (c < 0x80 && singleCharacterEscape[c]) {
            if (buildValue)
                m_chars8.append(singleCharacterEscape[c]);
            shift();
        } else if (isLineTerminator(c) && !atEnd())
            skipLineTerminator();
        else if (c == 'x' && isHexDigit(peek(1)) && isHexDigit(peek(2))) {
            if (buildValue)
                m_chars8.append(static_cast<LChar>(hexValue(peek(1)) * 16 + hexValue(peek(2))));
            setPosition(m_position + 3);
        } else if (c == 'x') {
            shift();
            if (isHexDigit(m_currentChar))
                shift();
            m_chars8.clear();
            m_errorText = String("\\x can only be followed by a hex character sequence"_s);
            return atEnd() ? StringScanResult::Unterminated : StringScanResult::Invalid;
        } else
            break;
        runStart = m_position;
    }
    // A rare escape, a control character, a character above 0xFF or the
    // end: the slow path scans again from the opening quote.
    repositionAt(quoteOffset);
    if (buildValue)
        return scanStringSlowPath(token.data, strictMode);
    return validateStringSlowPath(token.data, strictMode);
}

template<typename CharacterType>
StringScanResult Lexer<CharacterType>::scanStringSlowPath(TokenData& data, bool strictMode)
{
    return scanStringSlowPathImpl<true>(data, strictMode);
}

template<typename CharacterType>
StringScanResult Lexer<CharacterType>::validateStringSlowPath(TokenData& data, bool strictMode)
{
    return scanStringSlowPathImpl<false>(data, strictMode);
}

template<typename CharacterType>
template<bool build>
StringScanResult Lexer<CharacterType>::scanStringSlowPathImpl(TokenData& data, bool strictMode)
{
    CharacterType quote = m_currentChar;
    shift();
    const CharacterType* runStart = m_position;
    auto appendRun = [&] {
        if constexpr (build)
            m_chars16.append(runStart, m_position - runStart);
    };
    auto append = [&](UChar c) {
        if constexpr (build)
            m_chars16.append(c);
    };
    auto failure = [&](ASCIILiteral message) {
        m_errorText = String(message);
        return !m_currentChar && atEnd() ? StringScanResult::Unterminated : StringScanResult::Invalid;
    };
    while (m_currentChar != quote) {
        CharacterType c = m_currentChar;
        if (c == '\\') {
            appendRun();
            shift();
            c = m_currentChar;
            if (atEnd()) {
                m_errorText = String("Unterminated string constant"_s);
                return StringScanResult::Unterminated;
            }
            if (c < 0x80 && singleCharacterEscape[c]) {
                append(singleCharacterEscape[c]);
                shift();
            } else if (isLineTerminator(c))
                skipLineTerminator();
            else if (c == 'u') {
                shift();
                UnicodeEscapeValue value = readUnicodeEscape();
                if (value >= IncompleteUnicodeEscape)
                    return failure("\\u can only be followed by a Unicode character sequence"_s);
                if constexpr (build)
                    recordCodePoint16(value);
            } else if (c == 'x') {
                shift();
                if (isHexDigit(m_currentChar) && isHexDigit(peek(1))) {
                    append(static_cast<UChar>(hexValue(m_currentChar) * 16 + hexValue(peek(1))));
                    shift();
                    shift();
                } else {
                    if (isHexDigit(m_currentChar))
                        shift();
                    return failure("\\x can only be followed by a hex character sequence"_s);
                }
            } else if (strictMode && isDecimalDigit(c)) {
                shift();
                if (c == '0' && !isDecimalDigit(m_currentChar))
                    append(0);
                else {
                    if (c == '0')
                        shift();
                    return failure("The only valid numeric escape in strict mode is '\\0'"_s);
                }
            } else if (!strictMode && isOctalDigit(c)) {
                // A legacy octal escape of up to three digits, at most \377.
                unsigned value = c - '0';
                shift();
                if (isOctalDigit(m_currentChar)) {
                    value = value * 8 + (m_currentChar - '0');
                    shift();
                    if (c <= '3' && isOctalDigit(m_currentChar)) {
                        value = value * 8 + (m_currentChar - '0');
                        shift();
                    }
                }
                append(static_cast<UChar>(value));
            } else {
                append(c);
                shift();
            }
            runStart = m_position;
            continue;
        }
        if (c == '\n' || c == '\r') {
            m_errorText = String("Unexpected EOF"_s);
            return StringScanResult::Invalid;
        }
        if (!c && atEnd()) {
            m_errorText = String("Unexpected EOF"_s);
            return StringScanResult::Unterminated;
        }
        if (isLineOrParagraphSeparator(c)) {
            // Part of the value, and a new line for positions.
            skipLineTerminator();
            continue;
        }
        shift();
    }
    if constexpr (build) {
        appendRun();
        data.string = &makeIdentifier16(m_chars16.span());
    } else
        data.string = nullptr;
    m_chars16.clear();
    return StringScanResult::Ok;
}

// Numbers.

double parseLongInteger(std::span<const LChar> digits, unsigned radix);

template<typename CharacterType>
TokenKind Lexer<CharacterType>::numberFailure(ASCIILiteral message, TokenKind kind)
{
    m_chars8.clear();
    return fail(kind, String(message));
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::finishPlainNumber(Token& token, double value)
{
    token.data.number = value;
    m_chars8.clear();
    // A whole number below 2^63 that is not -0 survives the trip through a
    // signed 64-bit integer.
    bool isInteger = value >= -9223372036854775808.0 && value < 9223372036854775808.0 && value == std::trunc(value) && !(value == 0 && std::signbit(value));
    return isInteger ? IntegerLiteral : DoubleLiteral;
}

// Reads decimal digits and separators into the buffer: a `_` must be
// followed by a digit, and in a literal with a leading zero it ends the
// literal. False when a separator ended the digits.
template<typename CharacterType>
bool Lexer<CharacterType>::readDecimalDigitsIntoBuffer(bool leadingZero)
{
    for (;;) {
        if (isDecimalDigit(m_currentChar)) {
            m_chars8.append(static_cast<LChar>(m_currentChar));
            shift();
        } else if (m_currentChar == '_' && !leadingZero && isDecimalDigit(peek(1)))
            shift();
        else
            return m_currentChar != '_';
    }
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::scanDecimalRest(Token& token, bool leadingZero, bool& isDouble, bool& isBigInt)
{
    readDecimalDigitsIntoBuffer(leadingZero);
    if (m_currentChar == 'n' && !leadingZero) {
        shift();
        isBigInt = true;
        return BigIntLiteral;
    }
    if (m_currentChar == '.') {
        shift();
        isDouble = true;
        if (isDecimalDigit(m_currentChar)) {
            m_chars8.append('.');
            if (!readDecimalDigitsIntoBuffer(false))
                return numberFailure("Non-number found after decimal point"_s, !m_currentChar && atEnd() ? UnterminatedNumericLiteralError : InvalidNumericLiteralError);
        }
    }
    if ((m_currentChar | 0x20) == 'e') {
        isDouble = true;
        m_chars8.append('e');
        shift();
        if (m_currentChar == '+' || m_currentChar == '-') {
            m_chars8.append(static_cast<LChar>(m_currentChar));
            shift();
        }
        if (!isDecimalDigit(m_currentChar))
            return numberFailure("Non-number found after exponent indicator"_s, !m_currentChar && atEnd() ? UnterminatedNumericLiteralError : InvalidNumericLiteralError);
        readDecimalDigitsIntoBuffer(false);
    }
    return IntegerLiteral;
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::scanDecimal(Token& token, bool leadingZero)
{
    TokenKind kind;
    if (!leadingZero) {
        // Up to 15 digits in a register, finished here when nothing follows.
        const CharacterType* p = m_position;
        const CharacterType* limit = m_rangeEnd - p > 15 ? p + 15 : m_rangeEnd;
        uint64_t value = 0;
        while (p < limit && isDecimalDigit(*p))
            value = value * 10 + (*p++ - '0');
        if (p < m_rangeEnd) {
            CharacterType next = *p;
            if (!isDecimalDigit(next) && next != '.' && next != '\\' && !identifierStartsAt(p)) {
                setPosition(p);
                token.data.number = static_cast<double>(value);
                return IntegerLiteral;
            }
        }

        // Up to ten digits with separators in 32 bits.
        LChar digits[10];
        unsigned count = 0;
        uint32_t accumulator = 0;
        while (count < 10) {
            if (isDecimalDigit(m_currentChar)) {
                digits[count++] = static_cast<LChar>(m_currentChar);
                accumulator = accumulator * 10 + (m_currentChar - '0');
                shift();
            } else if (m_currentChar == '_' && isDecimalDigit(peek(1)))
                shift();
            else
                break;
        }
        CharacterType next = m_currentChar;
        if (count < 10 && next != 'e' && next != 'E' && next != '.' && next != 'n') {
            kind = finishPlainNumber(token, accumulator);
            goto identifierCheck;
        }
        m_chars8.append(digits, count);
    }
    {
        bool isDouble = false;
        bool isBigInt = false;
        kind = scanDecimalRest(token, leadingZero, isDouble, isBigInt);
        if (kind & ErrorTokenFlag)
            return kind;
        if (isBigInt) {
            token.data.bigInt.digits = &makeIdentifier8(m_chars8.span());
            token.data.bigInt.radix = 10;
            m_chars8.clear();
            kind = BigIntLiteral;
        } else {
            size_t parsedLength = 0;
            double value = parseDouble(m_chars8.span(), parsedLength);
            kind = finishPlainNumber(token, value);
            if (isDouble)
                kind = DoubleLiteral;
        }
    }
identifierCheck:
    if (identifierStartsAt(m_position))
        return numberFailure("No identifiers allowed directly after numeric literal"_s, InvalidNumericLiteralError);
    return kind;
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::scanRadixInteger(Token& token, unsigned bitsPerDigit)
{
    ASCIILiteral noDigits;
    ASCIILiteral identifierFollows;
    TokenKind errorKind;
    unsigned registerDigits;
    auto isDigit = [bitsPerDigit](UChar32 c) { return bitsPerDigit == 4 ? isHexDigit(c) : bitsPerDigit == 3 ? isOctalDigit(c)
                                                                                                            : isBinaryDigit(c); };
    switch (bitsPerDigit) {
    case 4:
        noDigits = "No hexadecimal digits after '0x'"_s;
        identifierFollows = "No space between hexadecimal literal and identifier"_s;
        errorKind = UnterminatedHexNumberError;
        registerDigits = 8;
        break;
    case 3:
        noDigits = "No octal digits after '0o'"_s;
        identifierFollows = "No space between octal literal and identifier"_s;
        errorKind = UnterminatedOctalNumberError;
        registerDigits = 10;
        break;
    default:
        noDigits = "No binary digits after '0b'"_s;
        identifierFollows = "No space between binary literal and identifier"_s;
        errorKind = UnterminatedBinaryNumberError;
        registerDigits = 32;
        break;
    }
    unsigned radix = 1u << bitsPerDigit;
    shift();
    shift();
    if (!isDigit(m_currentChar))
        return numberFailure(noDigits, errorKind);

    LChar digits[32];
    unsigned count = 0;
    uint32_t accumulator = 0;
    while (count < registerDigits) {
        if (isDigit(m_currentChar)) {
            digits[count++] = static_cast<LChar>(m_currentChar);
            accumulator = (accumulator << bitsPerDigit) | hexValue(m_currentChar);
            shift();
        } else if (m_currentChar == '_' && isDigit(peek(1)))
            shift();
        else
            break;
    }

    TokenKind kind;
    bool toBuffer;
    if (bitsPerDigit == 4)
        toBuffer = count == registerDigits || m_currentChar == 'n';
    else
        toBuffer = count == registerDigits || isDecimalDigit(m_currentChar) || m_currentChar == '_' || m_currentChar == 'n';
    if (!toBuffer) {
        if (m_currentChar == '_') {
            // A separator with no digit after it: the literal ends there.
            kind = finishPlainNumber(token, 0);
        } else
            kind = finishPlainNumber(token, accumulator);
    } else {
        if (bitsPerDigit == 4) {
            // Hexadecimal digits are written back from the accumulator.
            static const char hexDigits[] = "0123456789abcdef";
            for (unsigned i = 0; i < 8; ++i)
                m_chars8.append(static_cast<LChar>(hexDigits[(accumulator >> (28 - 4 * i)) & 0xF]));
        } else
            m_chars8.append(digits, count);
        bool abandoned = false;
        for (;;) {
            if (isDigit(m_currentChar)) {
                m_chars8.append(static_cast<LChar>(m_currentChar));
                shift();
            } else if (m_currentChar == '_' && isDigit(peek(1)))
                shift();
            else
                break;
        }
        if (m_currentChar == 'n') {
            shift();
            token.data.bigInt.digits = &makeIdentifier8(m_chars8.span());
            token.data.bigInt.radix = static_cast<uint8_t>(radix);
            m_chars8.clear();
            kind = BigIntLiteral;
        } else {
            if (m_currentChar == '_' || (bitsPerDigit != 4 && isDecimalDigit(m_currentChar)))
                abandoned = true;
            kind = finishPlainNumber(token, abandoned ? 0 : parseLongInteger(m_chars8.span(), radix));
        }
    }
    if (identifierStartsAt(m_position))
        return numberFailure(identifierFollows, errorKind);
    return kind;
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::scanLegacyOctal(Token& token)
{
    // At the leading `0`, followed by an octal digit.
    m_chars8.append('0');
    shift();
    LChar digits[10];
    unsigned count = 0;
    uint32_t accumulator = 0;
    while (count < 10 && isOctalDigit(m_currentChar)) {
        digits[count++] = static_cast<LChar>(m_currentChar);
        accumulator = accumulator * 8 + (m_currentChar - '0');
        shift();
    }
    m_chars8.append(digits, count);
    while (isOctalDigit(m_currentChar)) {
        m_chars8.append(static_cast<LChar>(m_currentChar));
        shift();
    }
    TokenKind kind;
    if (m_currentChar == '8' || m_currentChar == '9') {
        // Not octal after all: a decimal with a leading zero ("0778" is 778).
        bool isDouble = false;
        bool isBigInt = false;
        kind = scanDecimalRest(token, true, isDouble, isBigInt);
        if (kind & ErrorTokenFlag)
            return kind;
        size_t parsedLength = 0;
        kind = finishPlainNumber(token, parseDouble(m_chars8.span(), parsedLength));
        if (isDouble)
            kind = DoubleLiteral;
    } else
        kind = finishPlainNumber(token, m_chars8.size() > 11 ? parseLongInteger(m_chars8.span(), 8) : accumulator);
    if (identifierStartsAt(m_position))
        return numberFailure("No identifiers allowed directly after numeric literal"_s, InvalidNumericLiteralError);
    return kind;
}

template<typename CharacterType>
TokenKind Lexer<CharacterType>::scanNumber(Token& token, bool strictMode)
{
    CharacterType c = m_currentChar;
    if (c == '.') {
        m_chars8.append('.');
        shift();
        if (!readDecimalDigitsIntoBuffer(false))
            return numberFailure("Non-number found after decimal point"_s, InvalidNumericLiteralError);
        if ((m_currentChar | 0x20) == 'e') {
            m_chars8.append('e');
            shift();
            if (m_currentChar == '+' || m_currentChar == '-') {
                m_chars8.append(static_cast<LChar>(m_currentChar));
                shift();
            }
            if (!isDecimalDigit(m_currentChar))
                return numberFailure("Non-number found after exponent indicator"_s, !m_currentChar && atEnd() ? UnterminatedNumericLiteralError : InvalidNumericLiteralError);
            readDecimalDigitsIntoBuffer(false);
        }
        size_t parsedLength = 0;
        token.data.number = parseDouble(m_chars8.span(), parsedLength);
        m_chars8.clear();
        if (identifierStartsAt(m_position))
            return numberFailure("No identifiers allowed directly after numeric literal"_s, InvalidNumericLiteralError);
        return DoubleLiteral;
    }
    if (c != '0')
        return scanDecimal(token, false);

    CharacterType next = peek(1);
    switch (next | 0x20) {
    case 'x':
        return scanRadixInteger(token, 4);
    case 'o':
        return scanRadixInteger(token, 3);
    case 'b':
        return scanRadixInteger(token, 1);
    default:
        break;
    }
    if (next == '_') {
        shift();
        return numberFailure("Numeric literals may not begin with 0_"_s, UnterminatedOctalNumberError);
    }
    if (isDecimalDigit(next)) {
        if (strictMode) {
            shift();
            return numberFailure("Decimal integer literals with a leading zero are forbidden in strict mode"_s, UnterminatedOctalNumberError);
        }
        if (isOctalDigit(next))
            return scanLegacyOctal(token);
        m_chars8.append('0');
        shift();
        return scanDecimal(token, true);
    }
    if (next != '.' && next != '\\' && !identifierStartsAt(m_position + 1)) {
        shift();
        token.data.number = 0;
        return IntegerLiteral;
    }
    m_chars8.append('0');
    shift();
    bool isDouble = false;
    bool isBigInt = false;
    TokenKind kind = scanDecimalRest(token, false, isDouble, isBigInt);
    if (kind & ErrorTokenFlag)
        return kind;
    if (isBigInt) {
        token.data.bigInt.digits = &makeIdentifier8(m_chars8.span());
        token.data.bigInt.radix = 10;
        m_chars8.clear();
        kind = BigIntLiteral;
    } else {
        size_t parsedLength = 0;
        kind = finishPlainNumber(token, parseDouble(m_chars8.span(), parsedLength));
        if (isDouble)
            kind = DoubleLiteral;
    }
    if (identifierStartsAt(m_position))
        return numberFailure("No identifiers allowed directly after numeric literal"_s, InvalidNumericLiteralError);
    return kind;
}

// Templates.

template<typename CharacterType>
TokenKind Lexer<CharacterType>::scanTemplateChunk(Token& token, RawTextMode rawTextMode)
{
    bool buildRaw = rawTextMode == RawTextMode::KeepRawText;
    bool cookingFailed = false;
    bool isLastChunk = true;
    const CharacterType* cookedStart = m_position;
    const CharacterType* rawStart = m_position;
    auto failure = [&](TokenKind kind) {
        m_hasError = true;
        m_atStartOfLine = false;
        token.span.endOffset = offset();
        return kind;
    };

    for (;;) {
        CharacterType c = m_currentChar;
        if (c == '`')
            break;
        if (c == '$' && peek(1) == '{') {
            isLastChunk = false;
            break;
        }
        if (c == '\\') {
            m_chars16.append(cookedStart, m_position - cookedStart);
            shift();
            c = m_currentChar;
            ASCIILiteral escapeFailure;
            if (atEnd()) {
                m_errorText = String("Unterminated string constant"_s);
                return failure(UnterminatedTemplateLiteralError);
            }
            if (c < 0x80 && singleCharacterEscape[c]) {
                m_chars16.append(singleCharacterEscape[c]);
                shift();
            } else if (c == '\n' || isLineOrParagraphSeparator(c))
                skipLineTerminator();
            else if (c == '\r') {
                if (buildRaw) {
                    m_rawTemplateChars16.append(rawStart, m_position - rawStart);
                    m_rawTemplateChars16.append('\n');
                }
                skipLineTerminator();
                rawStart = m_position;
            } else if (c == 'u') {
                shift();
                UnicodeEscapeValue value = readUnicodeEscape();
                if (value >= IncompleteUnicodeEscape)
                    escapeFailure = "\\u can only be followed by a Unicode character sequence"_s;
                else
                    recordCodePoint16(value);
            } else if (c == 'x') {
                shift();
                if (isHexDigit(m_currentChar) && isHexDigit(peek(1))) {
                    m_chars16.append(static_cast<UChar>(hexValue(m_currentChar) * 16 + hexValue(peek(1))));
                    shift();
                    shift();
                } else {
                    if (isHexDigit(m_currentChar))
                        shift();
                    escapeFailure = "\\x can only be followed by a hex character sequence"_s;
                }
            } else if (isDecimalDigit(c)) {
                // As in strict code, whatever the surrounding code.
                shift();
                if (c == '0' && !isDecimalDigit(m_currentChar))
                    m_chars16.append(0);
                else {
                    if (c == '0')
                        shift();
                    escapeFailure = "The only valid numeric escape in strict mode is '\\0'"_s;
                }
            } else {
                m_chars16.append(c);
                shift();
            }
            if (!escapeFailure.isNull()) {
                m_errorText = String(escapeFailure);
                bool incomplete = !m_currentChar && atEnd();
                if (incomplete)
                    return failure(UnterminatedTemplateLiteralError);
                if (!buildRaw)
                    return failure(InvalidTemplateLiteralError);
                // A tagged template goes on with an undefined cooked value.
                cookingFailed = true;
            }
            cookedStart = m_position;
            continue;
        }
        if (static_cast<uint32_t>(c - 0x0E) & 0x2000) {
            if (c == '\n' || isLineOrParagraphSeparator(c)) {
                skipLineTerminator();
                continue;
            }
            if (c == '\r') {
                // CR and CR LF become LF in both values.
                m_chars16.append(cookedStart, m_position - cookedStart);
                m_chars16.append('\n');
                if (buildRaw) {
                    m_rawTemplateChars16.append(rawStart, m_position - rawStart);
                    m_rawTemplateChars16.append('\n');
                }
                skipLineTerminator();
                cookedStart = m_position;
                rawStart = m_position;
                continue;
            }
            if (!c && atEnd()) {
                m_errorText = String("Unexpected EOF"_s);
                return failure(UnterminatedTemplateLiteralError);
            }
        }
        shift();
    }

    m_chars16.append(cookedStart, m_position - cookedStart);
    if (buildRaw)
        m_rawTemplateChars16.append(rawStart, m_position - rawStart);
    token.data.templateChunk.cooked = cookingFailed ? nullptr : &makeIdentifier16(m_chars16.span());
    token.data.templateChunk.raw = buildRaw ? &makeIdentifier16(m_rawTemplateChars16.span()) : nullptr;
    token.data.templateChunk.isLastChunk = isLastChunk;
    m_chars16.clear();
    m_rawTemplateChars16.clear();
    shift();
    if (!isLastChunk)
        shift();
    m_atStartOfLine = false;
    token.span.endOffset = offset();
    return TemplateChunk;
}

// Regular-expression literals.

template<typename CharacterType>
TokenKind Lexer<CharacterType>::scanRegularExpression(Token& token, UChar prefixChar)
{
    if (prefixChar)
        m_chars16.append(prefixChar);
    bool afterBackslash = false;
    bool inClass = false;
    for (;;) {
        CharacterType c = m_currentChar;
        if (isLineTerminator(c) || (!c && atEnd())) {
            m_chars16.clear();
            token.span.endOffset = offset();
            m_hasError = true;
            StringView source = m_sourceRange->provider()->sourceSlice(token.span.startOffset, token.span.endOffset);
            m_errorText = makeQuotedSourceMessage("Unterminated regular expression literal '", source, StringView("'"_s), StringImpl::maxLength16Bit);
            return UnterminatedRegExpLiteralError;
        }
        shift();
        if (c == '/' && !afterBackslash && !inClass)
            break;
        m_chars16.append(c);
        if (afterBackslash)
            afterBackslash = false;
        else if (c == '\\')
            afterBackslash = true;
        else if (c == '[')
            inClass = true;
        else if (c == ']')
            inClass = false;
    }

    const Identifier* pattern;
    if (KTL::Unicode::isLatin1(m_chars16.span())) {
        m_chars8.append(m_chars16.data(), m_chars16.size());
        pattern = &makeIdentifier8(m_chars8.span());
        m_chars8.clear();
    } else
        pattern = &makeIdentifier16(m_chars16.span());
    m_chars16.clear();

    for (;;) {
        CharacterType c = m_currentChar;
        if (isLatin1Character(c)) {
            if (characterTypes[c] > OtherIdentifierPartChar)
                break;
            m_chars8.append(static_cast<LChar>(c));
            shift();
            continue;
        }
        if (isWhiteSpace(c) || isLineTerminator(c))
            break;
        // A flag character outside Latin-1.
        m_chars8.clear();
        token.span.endOffset = offset();
        m_hasError = true;
        String offending;
        UChar32 codePoint = codePointAt(m_position);
        if (codePoint > 0xFFFF)
            offending = String::fromCodePoint(codePoint);
        else if (isSurrogate(c))
            offending = String("invalid unicode character"_s);
        else
            offending = String::fromCodePoint(c);
        StringView source = m_sourceRange->provider()->sourceSlice(token.span.startOffset, token.span.endOffset);
        m_errorText = makeQuotedSourceMessage("Invalid non-latin character in RexExp literal's flags '", source, makeString(offending, "'"_s), StringImpl::maxLength16Bit);
        return InvalidIdentifierUnicodeError;
    }
    const Identifier& flags = makeIdentifier8(m_chars8.span());
    m_chars8.clear();
    token.data.regExp.pattern = pattern;
    token.data.regExp.flags = &flags;
    m_atStartOfLine = false;
    token.span.endOffset = offset();
    return RegExpLiteral;
}

} // namespace ZVN
