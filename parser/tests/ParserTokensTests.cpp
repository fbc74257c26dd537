#include "builtins/BuiltinNames.h"
#include "ktl/text/AtomStringImpl.h"
#include "ktl/text/StringHasher.h"
#include "parser/ParserTokens.h"
#include "runtime/tests/ObjectModelTestSupport.h"

#include <cstring>
#include <set>

namespace ZVN {
namespace {

TEST(ParserTokens, FixedValuesAndPrecedenceFields)
{
    struct Case {
        TokenKind kind;
        TokenKind value;
        unsigned precedenceWithIn;
        unsigned precedenceWithoutIn;
    };
    const Case cases[] = {
        { Coalesce, 0x4400, 1, 1 },
        { Or, 0x8800, 2, 2 },
        { And, 0xcc00, 3, 3 },
        { BitOr, 0x11000, 4, 4 },
        { BitXor, 0x15400, 5, 5 },
        { BitAnd, 0x19800, 6, 6 },
        { StrictNotEqual, 0x1dc03, 7, 7 },
        { GreaterEqual, 0x22003, 8, 8 },
        { InstanceofKeyword, 0x22204, 8, 8 },
        // No binary operator where `in` is not allowed.
        { InKeyword, 0x20205, 8, 0 },
        { UnsignedRightShift, 0x26402, 9, 9 },
        { Plus, 0x2a900, 10, 10 },
        { Minus, 0x2a901, 10, 10 },
        { Modulo, 0x2ec02, 11, 11 },
        { Exponent, 0x433000, 12, 12 },
        { ExponentAssign, 0x1e, 0, 0 },
        { PlusPlusAfterLineBreak, 0x102, 0, 0 },
        { MinusMinusAfterLineBreak, 0x103, 0, 0 },
        { TypeofKeyword, 0x306, 0, 0 },
        { DeleteKeyword, 0x308, 0, 0 },
        { AwaitKeyword, 0x222, 0, 0 },
        { QuestionDot, 0x27, 0, 0 },
        { InvalidIdentifierUnicodeError, 0x100012, 0, 0 },
        { UnterminatedRegExpLiteralError, 0x30000e, 0, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind, c.value) << std::hex << c.value;
        EXPECT_EQ((c.kind & binaryPrecedenceMaskWithIn) >> binaryPrecedenceShiftWithIn, c.precedenceWithIn) << std::hex << c.value;
        EXPECT_EQ((c.kind & binaryPrecedenceMaskWithoutIn) >> binaryPrecedenceShiftWithoutIn, c.precedenceWithoutIn) << std::hex << c.value;
    }
    // Only `**` is right-associative; the assignments form one range.
    EXPECT_TRUE(Exponent & RightAssociativeFlag);
    EXPECT_FALSE(ExponentAssign & RightAssociativeFlag);
    EXPECT_TRUE(isAssignmentOperator(Assign) && isAssignmentOperator(AndAssign) && isAssignmentOperator(ExponentAssign));
    EXPECT_FALSE(isAssignmentOperator(EndOfInput) || isAssignmentOperator(Ellipsis));
    EXPECT_TRUE((Plus & UnaryOperatorFlag) && (Minus & UnaryOperatorFlag) && (VoidKeyword & UnaryOperatorFlag));
    EXPECT_TRUE(UnterminatedStringLiteralError & UnterminatedErrorTokenFlag);
    EXPECT_FALSE(InvalidStringLiteralError & UnterminatedErrorTokenFlag);
    EXPECT_EQ(sizeof(Token), 40u);
}

class KeywordTableTest : public ObjectModelTest { };

TEST_F(KeywordTableTest, EveryWordIsFoundThroughItsHashAndNothingElseIs)
{
    std::set<std::string> texts;
    for (const KeywordEntry& row : keywordTable) {
        ASSERT_EQ(strlen(row.text) + 1, row.lengthPlusOne);
        texts.insert(row.text);
        std::span<const LChar> characters(reinterpret_cast<const LChar*>(row.text), row.length());
        unsigned hash = KTL::StringHasher::computeHash8Bit(characters);
        EXPECT_EQ(lookUpKeyword(characters, hash), &row) << row.text;
        std::vector<UChar> wide(characters.begin(), characters.end());
        EXPECT_EQ(lookUpKeyword(std::span<const UChar>(wide), hash), &row) << row.text;
        // The atom of the word carries the same hash.
        EXPECT_EQ(lookUpKeyword(Identifier::fromString(vm(), row.text)), &row) << row.text;
    }
    EXPECT_EQ(texts.size(), keywordCount);

    // Every row hangs off the home slot of its hash; overflow slots are used
    // only along chains.
    unsigned reachable = 0;
    for (unsigned home = 0; home < keywordHomeSlots; ++home) {
        for (int slot = home; slot >= 0 && keywordIndex[slot].row >= 0; slot = keywordIndex[slot].next) {
            const KeywordEntry& row = keywordTable[keywordIndex[slot].row];
            EXPECT_EQ(KTL::StringHasher::computeHash8Bit(row.text, row.length()) & (keywordHomeSlots - 1), home) << row.text;
            ++reachable;
        }
    }
    EXPECT_EQ(reachable, keywordCount);

    for (const char* word : { "async", "of", "get", "set", "target", "meta", "iff", "i", "Static", "undefined", "using", "enums", "" })
        EXPECT_EQ(lookUpKeyword(Identifier::fromString(vm(), word)), nullptr) << word;
    EXPECT_EQ(lookUpKeyword(Identifier()), nullptr);
}

TEST_F(KeywordTableTest, KindsOfTheReservedWords)
{
    auto kindOf = [&](const char* word) {
        const KeywordEntry* row = lookUpKeyword(Identifier::fromString(vm(), word));
        return row ? row->kind : EndOfInput;
    };
    EXPECT_EQ(kindOf("enum"), ReservedWord);
    for (const char* word : { "implements", "interface", "package", "private", "protected", "public", "static" })
        EXPECT_EQ(kindOf(word), StrictReservedWord) << word;
    EXPECT_EQ(kindOf("in"), InKeyword);
    EXPECT_EQ(kindOf("instanceof"), InstanceofKeyword);
    EXPECT_EQ(kindOf("typeof"), TypeofKeyword);
    EXPECT_EQ(kindOf("await"), AwaitKeyword);
    EXPECT_EQ(kindOf("let"), LetKeyword);
}

TEST_F(KeywordTableTest, APrivateNameIsNeverAKeyword)
{
    // The builtin private name spelled "delete" is a symbol.
    SymbolStringImpl* privateDelete = vm().propertyNames->builtinNames->findPrivateName(std::span<const LChar>(reinterpret_cast<const LChar*>("delete"), 6));
    ASSERT_NE(privateDelete, nullptr);
    EXPECT_EQ(lookUpKeyword(Identifier::fromUid(*privateDelete)), nullptr);
}

} // namespace
} // namespace ZVN
